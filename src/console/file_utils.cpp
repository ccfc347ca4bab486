#include "console/file_utils.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/text.h"

namespace console {

namespace {

// The name of an entry of folder that equals base ignoring letter case; "" when none.
std::string findIgnoringCase(const std::string& folder, std::string_view base) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    if (text::equalsIgnoreCase(entry->d_name, base)) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Names found by a folder search, lower-case name to the name on disk: a label set
// copied from DOS is looked up again and again (every job, every record), and a
// search reads the whole folder. Each entry is tried before a new search; one whose
// file is gone is searched afresh.
struct CaseEntry {
  std::string lower;
  std::string found;
};
inline constexpr std::size_t kCaseEntries = 32;
CaseEntry gCaseEntries[kCaseEntries];
std::size_t gNextCaseEntry = 0;

const std::string* cachedName(const std::string& lower) {
  for (CaseEntry& e : gCaseEntries) {
    if (!e.lower.empty() && e.lower == lower) return &e.found;
  }
  return nullptr;
}

void rememberName(const std::string& lower, const std::string& found) {
  for (CaseEntry& e : gCaseEntries) {
    if (e.lower == lower) {
      e.found = found;
      return;
    }
  }
  gCaseEntries[gNextCaseEntry] = CaseEntry{lower, found};
  gNextCaseEntry = (gNextCaseEntry + 1) % kCaseEntries;
}

}  // namespace

std::string hostFileName(std::string_view name) {
  std::string out = text::lowerCase(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  // Label sets copied from DOS and Windows machines often keep upper-case names, and
  // names there are found whatever their letter case. When the lower-case name does
  // not exist, an existing file whose name differs only in letter case is used.
  struct stat info {};
  if (out.empty() || ::stat(out.c_str(), &info) == 0) return out;
  if (const std::string* cached = cachedName(out)) {
    if (::stat(cached->c_str(), &info) == 0) return *cached;
  }
  const std::size_t slash = out.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : out.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
  if (base.empty()) return out;
  const std::string found = findIgnoringCase(folder, base);
  if (found.empty()) return out;
  rememberName(out, folder + found);
  return folder + found;
}

std::FILE* openFileReporting(std::string_view name, const char* mode) {
  const std::string lower = text::lowerCase(name);
  std::FILE* file = nullptr;
  // A longer name would be cut into another file's name: refused instead.
  if (name.size() <= kFileNameLimit && name.find('\0') == std::string_view::npos) {
    file = std::fopen(hostFileName(name).c_str(), mode);
  }
  if (file == nullptr) {
    teletype("\nError opening file (" + lower + ")\n");
    waitAnyKey();
  }
  return file;
}

std::FILE* openFileDefaultExtension(std::string_view name, std::string_view extension,
                                    const char* mode) {
  if (name.find('.') != std::string_view::npos) return openFileReporting(name, mode);
  std::string full(name);
  full += ".";
  full += extension;
  if (full.size() > 255) full.resize(255);
  return openFileReporting(full, mode);
}

int closeFileReporting(std::FILE* file) {
  if (file == nullptr) return 1;
  const int result = std::fclose(file);
  if (result != 0) {
    teletype("\nFailure closing file, return code = " + std::to_string(result));
    waitAnyKey();
  }
  return result;
}

const char* makeTempFileName() {
  static const char kName[] = "TXXXXXXX.TMP";
  return kName;
}

int fileExists(std::string_view name) {
  if (name.empty() || name.back() == '\\' || name.back() == '/') return 0;
  if (name.find('\0') != std::string_view::npos) return 0;
  const std::string host = hostFileName(name);
  struct stat info {};
  if (::stat(host.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return 0;
  return ::access(host.c_str(), R_OK) == 0 ? 1 : 0;
}

}  // namespace console
