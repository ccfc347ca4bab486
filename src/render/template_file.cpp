#include "render/template_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/file_utils.h"
#include "console/keyboard.h"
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

void reportReadFailure(TemplateFile& tpt, const char* cause) {
  if (tpt.readFailed) return;
  tpt.readFailed = 1;
  console::MessageSink& messages = tpt.messages != nullptr ? *tpt.messages : console::displaySink();
  messages.report("\nError reading file (" + tpt.name + "): " + cause + "\n");
}

// Offset of the first byte b at or after from; the size when there is none.
int64_t findByte(TemplateFile& tpt, int64_t from, uint8_t b) {
  while (from < tpt.size) {
    if (templateByte(tpt, from) < 0) return tpt.size;
    const int64_t offset = from - tpt.windowStart;
    const uint8_t* begin = tpt.window.data() + offset;
    const std::size_t n = static_cast<std::size_t>(tpt.windowLength - offset);
    if (const void* hit = std::memchr(begin, b, n)) {
      return from + (static_cast<const uint8_t*>(hit) - begin);
    }
    from += static_cast<int64_t>(n);
  }
  return tpt.size;
}

// The name part of a command that names a field: part 0, part 2 for a graphic.
std::string_view commandPart(std::string_view text, int index) {
  for (int i = 0; i < index; ++i) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return {};
    text.remove_prefix(colon + 1);
  }
  return text.substr(0, text.find(':'));
}

void noteCommand(TemplateFile& tpt, uint8_t closing, std::string_view text) {
  std::string_view name;
  switch (closing) {
    case tplFieldValue:
    case tplValueLength:
    case tplCheckCharacter:
    case tplPosition:
      name = commandPart(text, 0);
      break;
    case tplGraphic:
      name = commandPart(text, 2);
      break;
    default:
      return;
  }
  std::vector<std::string>& names = tpt.commandFieldNames;
  auto add = [&](std::string_view n) {
    for (const std::string& have : names) {
      if (have == n) return;
    }
    names.emplace_back(n);
  };
  add(name);
  // "_HR1" names the printed form of the barcode field between its first character
  // and that suffix.
  if (closing == tplFieldValue && name.size() > 5) add(name.substr(1, name.size() - 5));
}

// Reads the commands from position as a pass of the walk reads them (up to the next
// byte 1 that is not escaped, or the end of the file), noting the field names they
// give. Restart marks inside a command text are gathered into marks: a later pass
// that starts there reads that text as commands of its own.
void scanCommands(TemplateFile& tpt, int64_t position, std::vector<int64_t>* marks) {
  const int64_t end = tpt.size;
  std::string text;
  while (position < end) {
    const int b = templateByte(tpt, position++);
    if (b < 0 || b == tplSection) return;
    if (b == tplEscape) {
      // The escaped byte is sent, whatever it is.
      int next = templateByte(tpt, position);
      while (position < end && (next == tplLineFeed || next == tplReturn)) {
        next = templateByte(tpt, ++position);
      }
      ++position;
      continue;
    }
    if (!isCommandDelimiter(static_cast<uint8_t>(b))) continue;
    text.clear();
    for (;;) {
      if (position >= end) return;
      const int c = templateByte(tpt, position++);
      if (c < 0 || c == tplSection) return;
      if (c == tplLineFeed || c == tplReturn || c == tplIgnored) continue;
      if (c == tplRestart) {
        if (marks != nullptr) marks->push_back(position);
        continue;
      }
      if (isCommandDelimiter(static_cast<uint8_t>(c))) {
        noteCommand(tpt, static_cast<uint8_t>(c), text);
        break;
      }
      text.push_back(static_cast<char>(c));
      // Past the command capacity the walk fails the job there.
      if (text.size() > 101) return;
    }
  }
}

void scanSections(TemplateFile& tpt) {
  int64_t i = findByte(tpt, 0, tplSection);
  while (i < tpt.size && static_cast<int>(tpt.sections.size()) < tpt.maxSections) {
    // A header: byte 1, its text, byte 1.
    const int64_t closing = findByte(tpt, i + 1, tplSection);
    std::string header;
    for (int64_t k = i + 1; k < closing && header.size() < kHeaderCapacity; ++k) {
      header.push_back(static_cast<char>(templateByte(tpt, k)));
    }
    const int64_t start = closing < tpt.size ? closing + 1 : tpt.size;
    const int64_t end = findByte(tpt, start, tplSection);
    TemplateSection s;
    s.acrossNumber = acrossOfHeader(header);
    s.start = start;
    s.length = end - start;
    tpt.sections.push_back(s);
    i = end;
  }
  for (const TemplateSection& s : tpt.sections) {
    std::vector<int64_t> marks;
    scanCommands(tpt, s.start, &marks);
    for (const int64_t mark : marks) scanCommands(tpt, mark, nullptr);
  }
}

}  // namespace

std::string templateFileName(std::string_view labelName) {
  const std::size_t dot = labelName.rfind('.');
  std::string name(dot == std::string_view::npos ? labelName : labelName.substr(0, dot));
  name += ".tpt";
  return name;
}

void releaseTemplate(TemplateFile& tpt) {
  if (tpt.file != nullptr) std::fclose(tpt.file);
  tpt = TemplateFile{};
}

int loadTemplate(TemplateFile& tpt, std::string_view labelName, int maxSections,
                 console::MessageSink& messages) {
  releaseTemplate(tpt);
  tpt.messages = &messages;
  tpt.name = text::lowerCase(templateFileName(labelName));
  tpt.labelName = labelName;
  tpt.maxSections = maxSections;
  std::FILE* f = console::openFileReporting(templateFileName(labelName), "rb", messages);
  if (f == nullptr) return 0;
  struct stat info {};
  const bool regular = ::fstat(::fileno(f), &info) == 0 && S_ISREG(info.st_mode);
  if (regular && info.st_size > kTemplateMemoryBound) {
    // Too large to hold: read through the window as the walk goes.
    tpt.file = f;
    tpt.size = info.st_size;
    tpt.window.resize(kTemplateWindow);
  } else {
    // Read whole; what is not a regular file is read up to the bound only.
    tpt.window.resize(static_cast<std::size_t>(regular ? info.st_size : 0));
    std::size_t used = 0;
    for (;;) {
      if (used == tpt.window.size()) {
        if (static_cast<int64_t>(used) > kTemplateMemoryBound) break;
        tpt.window.resize(used + kTemplateWindow);
      }
      const std::size_t n = std::fread(tpt.window.data() + used, 1, tpt.window.size() - used, f);
      if (n == 0) break;
      used += n;
    }
    const bool failed = std::ferror(f) != 0;
    const bool tooLarge = static_cast<int64_t>(used) > kTemplateMemoryBound && !regular;
    const int error = errno;
    std::fclose(f);
    if (failed || tooLarge) {
      reportReadFailure(tpt, tooLarge ? std::strerror(EFBIG) : std::strerror(error));
      return 0;
    }
    tpt.window.resize(used);
    tpt.size = static_cast<int64_t>(used);
    tpt.windowLength = tpt.size;
  }
  scanSections(tpt);
  return tpt.readFailed ? 0 : 1;
}

int templateByteFromFile(TemplateFile& tpt, int64_t position) {
  if (position < 0 || position >= tpt.size || tpt.file == nullptr || tpt.readFailed) return -1;
  const ssize_t n = ::pread(::fileno(tpt.file), tpt.window.data(), tpt.window.size(), position);
  if (n <= 0) {
    // The file ended before its size said (cut short while the job ran) or broke.
    reportReadFailure(tpt, n == 0 ? std::strerror(EIO) : std::strerror(errno));
    return -1;
  }
  tpt.windowStart = position;
  tpt.windowLength = n;
  return tpt.window[0];
}

int findSection(const std::vector<TemplateSection>& sections, int across) {
  if (sections.empty()) return -1;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (sections[i].acrossNumber == across) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace render
