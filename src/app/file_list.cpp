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
  const int size = std::clamp(list.entrySize, 1, kWidestFileEntry);
  const int index = std::clamp(i, 0, kFileListEntries - 1);
  return list.entries + static_cast<std::size_t>(index) * static_cast<std::size_t>(size);
}

void setFileListEntry(FileList& list, int i, std::string_view text) {
  if (i < 0 || i >= kFileListEntries) return;
  const int size = std::clamp(list.entrySize, 1, kWidestFileEntry);
  char* entry = list.entries + static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memset(entry, 0, static_cast<std::size_t>(size));
  if (n > 0) std::memcpy(entry, text.data(), n);
}

namespace {

// One matching file: the name its entry shows, and its name on the card.
struct MatchedFile {
  std::string entry;
  std::string onCard;
};

bool byteOrder(const std::string& a, const std::string& b) {
  return text::compareBytes(a, b) < 0;
}

// The plain files of the current directory that match the pattern, sorted by their
// entries. Names that the cut at the first '.' would turn into another file's name go
// to twoDots; hidden names (starting with '.', such as a download still being
// written) are passed over.
std::vector<MatchedFile> matchingFiles(std::string_view pattern, int withExtension,
                                       std::vector<std::string>& twoDots) {
  const std::string wanted(pattern.empty() ? pattern : pattern.substr(1));
  const std::string glob(pattern);
  std::vector<MatchedFile> found;
  DIR* dir = opendir(".");
  if (dir == nullptr) return found;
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
    if (dot == 0) continue;
    // A second '.' would make the cut name another file's ("a.b.hdr" read as "a.hdr").
    if (entry.find('.', dot + 1) != std::string::npos) {
      twoDots.emplace_back(name);
      continue;
    }
    if (!withExtension) entry.resize(dot);
    found.push_back(MatchedFile{std::move(entry), std::string(name)});
  }
  closedir(dir);
  std::sort(found.begin(), found.end(),
            [](const MatchedFile& a, const MatchedFile& b) { return byteOrder(a.entry, b.entry); });
  return found;
}

// Fills the table with the names that fit its entries, at most 499; the others go
// to notListed.
int fillList(const std::vector<MatchedFile>& found, FileList& list,
             std::vector<std::string>& notListed) {
  int count = 0;
  for (const MatchedFile& f : found) {
    if (f.entry.size() > static_cast<std::size_t>(list.entrySize - 1) || count >= kFileListNames) {
      notListed.push_back(f.onCard);
      continue;
    }
    setFileListEntry(list, count++, f.entry);
  }
  list.count = count;
  return count;
}

}  // namespace

int listFiles(std::string_view pattern, FileList& list, int withExtension) {
  list.entrySize = withExtension ? kFileEntrySizeWithExtension : kFileEntrySize;
  list.count = 0;
  std::memset(list.entries, 0, sizeof list.entries);
  std::vector<std::string> left;
  return fillList(matchingFiles(pattern, withExtension, left), list, left);
}

int listFilesToFit(std::string_view pattern, FileList& list, std::vector<std::string>& notListed) {
  notListed.clear();
  list.count = 0;
  std::memset(list.entries, 0, sizeof list.entries);
  const std::vector<MatchedFile> found = matchingFiles(pattern, 0, notListed);
  std::size_t longest = 0;
  for (const MatchedFile& f : found) {
    if (f.entry.size() < static_cast<std::size_t>(kWidestFileEntry)) {
      longest = std::max(longest, f.entry.size());
    }
  }
  list.entrySize =
      std::max(kFileEntrySize, static_cast<int>(longest) + 1);  // at most kWidestFileEntry
  const int count = fillList(found, list, notListed);
  std::sort(notListed.begin(), notListed.end(), byteOrder);
  return count;
}

}  // namespace app
