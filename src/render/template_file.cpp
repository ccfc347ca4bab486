#include "render/template_file.h"

#include <cstdio>
#include <cstdlib>

#include "console/file_utils.h"
#include "render/template_codes.h"

namespace render {

namespace {

inline constexpr std::size_t kHeaderCapacity = 255;

int16_t acrossOfHeader(std::string_view header) {
  const std::size_t colon = header.rfind(':');
  if (colon == std::string_view::npos) return 1;
  const std::string number(header.substr(colon + 1));
  return static_cast<int16_t>(std::atoi(number.c_str()));
}

}  // namespace

std::string templateFileName(std::string_view labelName) {
  const std::size_t dot = labelName.rfind('.');
  std::string name(dot == std::string_view::npos ? labelName : labelName.substr(0, dot));
  name += ".tpt";
  return name;
}

int readTemplate(std::string_view labelName, std::vector<uint8_t>& bytes) {
  bytes.clear();
  std::FILE* f = console::openFileReporting(templateFileName(labelName), "rb");
  if (f == nullptr) return 0;
  uint8_t chunk[8192];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  console::closeFileReporting(f);
  return 1;
}

std::vector<TemplateSection> scanTemplateSections(const std::vector<uint8_t>& bytes,
                                                  int maxSections) {
  std::vector<TemplateSection> sections;
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    if (bytes[i] != tplSection) {
      ++i;
      continue;
    }
    // A header: byte 1, its text, byte 1.
    std::string header;
    std::size_t j = i + 1;
    while (j < size && bytes[j] != tplSection) {
      if (header.size() < kHeaderCapacity) header.push_back(static_cast<char>(bytes[j]));
      ++j;
    }
    const std::size_t start = j < size ? j + 1 : size;
    std::size_t end = start;
    while (end < size && bytes[end] != tplSection) ++end;
    if (static_cast<int>(sections.size()) < maxSections) {
      TemplateSection s;
      s.acrossNumber = acrossOfHeader(header);
      s.start = static_cast<int32_t>(start);
      s.length = static_cast<int32_t>(end - start);
      sections.push_back(s);
    }
    i = end;
  }
  return sections;
}

int findSection(const std::vector<TemplateSection>& sections, int across) {
  if (sections.empty()) return -1;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (sections[i].acrossNumber == across) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace render
