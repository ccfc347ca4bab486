#include "app/file_list.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/text.h"

namespace app {

const char* fileListEntry(const FileList& list, int i) {
  const int size = std::clamp(list.entrySize, 1, kFileEntrySizeWithExtension);
  const int index = std::clamp(i, 0, kFileListEntries - 1);
  return list.entries + static_cast<std::size_t>(index) * static_cast<std::size_t>(size);
}

void setFileListEntry(FileList& list, int i, std::string_view text) {
  if (i < 0 || i >= kFileListEntries) return;
  const int size = std::clamp(list.entrySize, 1, kFileEntrySizeWithExtension);
  char* entry = list.entries + static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memset(entry, 0, static_cast<std::size_t>(size));
  if (n > 0) std::memcpy(entry, text.data(), n);
}

int listFiles(std::string_view pattern, FileList& list, int withExtension) {
  list.entrySize = withExtension ? kFileEntrySizeWithExtension : kFileEntrySize;
  list.count = 0;
  std::memset(list.entries, 0, sizeof list.entries);
  const std::string wanted(pattern.empty() ? pattern : pattern.substr(1));
  const std::string glob(pattern);

  std::vector<std::string> names;
  DIR* dir = opendir(".");
  if (dir == nullptr) return 0;
  while (const dirent* d = readdir(dir)) {
    const std::string_view name(d->d_name);
    // DOS matches wildcards without regard to letter case.
    if (fnmatch(glob.c_str(), d->d_name, FNM_CASEFOLD) != 0) continue;
    if (name.size() < 4 || wanted.size() != 4 ||
        !text::equalsIgnoreCase(name.substr(name.size() - 4), wanted)) {
      continue;
    }
    struct stat st;
    if (stat(d->d_name, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string entry = text::lowerCase(name);
    const std::size_t dot = entry.find('.');
    // A second '.' would make the cut name another file's ("a.b.hdr" read as "a.hdr").
    if (dot == 0 || entry.find('.', dot + 1) != std::string::npos) continue;
    if (!withExtension) entry.resize(dot);
    if (entry.size() > static_cast<std::size_t>(list.entrySize - 1)) continue;
    names.push_back(std::move(entry));
  }
  closedir(dir);

  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return text::compareBytes(a, b) < 0;
  });
  const int count = static_cast<int>(std::min<std::size_t>(names.size(), kFileListNames));
  for (int i = 0; i < count; ++i) setFileListEntry(list, i, names[static_cast<std::size_t>(i)]);
  list.count = count;
  return count;
}

}  // namespace app
