#include "console/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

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
// file is gone is searched afresh. Jobs that run side by side in threads share the
// names: the table is used under its lock.
struct CaseEntry {
  std::string lower;
  std::string found;
};
inline constexpr std::size_t kCaseEntries = 32;
CaseEntry gCaseEntries[kCaseEntries];
std::size_t gNextCaseEntry = 0;
std::mutex gCaseEntriesLock;

// The name on disk remembered for the lower-case name; false when none is.
bool cachedName(const std::string& lower, std::string& found) {
  const std::lock_guard<std::mutex> hold(gCaseEntriesLock);
  for (const CaseEntry& e : gCaseEntries) {
    if (!e.lower.empty() && e.lower == lower) {
      found = e.found;
      return true;
    }
  }
  return false;
}

void rememberName(const std::string& lower, const std::string& found) {
  const std::lock_guard<std::mutex> hold(gCaseEntriesLock);
  for (CaseEntry& e : gCaseEntries) {
    if (e.lower == lower) {
      e.found = found;
      return;
    }
  }
  gCaseEntries[gNextCaseEntry] = CaseEntry{lower, found};
  gNextCaseEntry = (gNextCaseEntry + 1) % kCaseEntries;
}

FileOpenState gFileOpen;

// -1: the kernel's openat2 has not been tried yet; 0: it has none; 1: it has.
// Jobs in threads may both try it first: the answer is kept atomically.
std::atomic<int> gHaveOpenat2{-1};

// The confined open by the kernel: RESOLVE_BENEATH keeps every step of the
// resolution (links included) below the current directory. -1 with ENOSYS when
// the kernel has no openat2.
int openBeneath(const std::string& host, int flags, mode_t mode) {
  struct open_how how {};
  how.flags = static_cast<unsigned long long>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, host.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
}

// The confined open without openat2: the name is walked one part at a time from the
// current directory, every part opened below the one before with O_NOFOLLOW, and
// ".." followed only while it stays inside. A link anywhere on the way is refused.
int openByWalk(const std::string& host, int flags, mode_t mode) {
  if (host.empty() || host[0] == '/') {
    errno = host.empty() ? ENOENT : EXDEV;
    return -1;
  }
  int dir = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  int depth = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t slash = host.find('/', at);
    const std::string part =
        host.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    const bool last =
        slash == std::string::npos || host.find_first_not_of('/', slash) == std::string::npos;
    if (part == "..") --depth;
    if (depth < 0) {
      ::close(dir);
      errno = EXDEV;
      return -1;
    }
    if (part != ".." && !part.empty() && part != ".") ++depth;
    const std::string step = part.empty() ? std::string(".") : part;
    int next = -1;
    if (last && slash == std::string::npos) {
      next = ::openat(dir, step.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    } else {
      next = ::openat(dir, step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next >= 0 && last) {
        // A name ending in '/' names a folder: opened as the caller asks.
        const int folder = ::openat(next, ".", flags | O_CLOEXEC, mode);
        ::close(next);
        next = folder;
      }
    }
    int cause = errno;
    if (next < 0 && (cause == ELOOP || cause == ENOTDIR)) {
      // A link where a part stood: refused, wherever it leads.
      struct stat info {};
      if (::fstatat(dir, step.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        cause = EXDEV;
      }
    }
    ::close(dir);
    if (next < 0) {
      errno = cause;
      return -1;
    }
    if (last) return next;
    dir = next;
    at = slash + 1;
  }
}

}  // namespace

FileOpenState& fileOpenState() {
  return gFileOpen;
}

void resetFileOpenState() {
  gFileOpen = FileOpenState{};
}

int openHostFile(const std::string& host, int flags, mode_t mode) {
  if (!gFileOpen.confined) return ::open(host.c_str(), flags | O_CLOEXEC, mode);
  if (host.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (host[0] == '/') {
    errno = EXDEV;
    return -1;
  }
  if (gHaveOpenat2 != 0 && !gFileOpen.walkOnly) {
    const int fd = openBeneath(host, flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != ENOSYS) {
      gHaveOpenat2 = 1;
      return fd;
    }
    gHaveOpenat2 = 0;
  }
  return openByWalk(host, flags, mode);
}

std::string printableName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 32 || byte == 127) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int openHostFolderOf(const std::string& host, std::string& base) {
  const std::size_t slash = host.rfind('/');
  base = slash == std::string::npos ? host : host.substr(slash + 1);
  std::string folder = slash == std::string::npos ? std::string(".") : host.substr(0, slash);
  if (folder.empty()) folder = "/";
  const int fd = openHostFile(folder, O_RDONLY | O_DIRECTORY);
  // A folder that may be entered but not listed still takes files by name.
  if (fd < 0 && errno == EACCES) return openHostFile(folder, O_PATH | O_DIRECTORY);
  return fd;
}

namespace {
std::string outsideNameText(std::string_view name) {
  return "\nRefused: " + printableName(text::lowerCase(name)) + " lies outside the label set\n";
}
}  // namespace

void reportOutsideName(std::string_view name) {
  teletype(outsideNameText(name));
}

std::string hostFileName(std::string_view name) {
  std::string out = text::lowerCase(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  // Label sets copied from DOS and Windows machines often keep upper-case names, and
  // names there are found whatever their letter case. When the lower-case name does
  // not exist, an existing file whose name differs only in letter case is used.
  struct stat info {};
  if (out.empty() || ::stat(out.c_str(), &info) == 0) return out;
  std::string cached;
  if (cachedName(out, cached) && ::stat(cached.c_str(), &info) == 0) return cached;
  const std::size_t slash = out.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : out.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
  if (base.empty()) return out;
  const std::string found = findIgnoringCase(folder, base);
  if (found.empty()) return out;
  rememberName(out, folder + found);
  return folder + found;
}

namespace {

// The open(2) flags of an fopen mode ("r", "rb", "r+b", "w", "wb", "a", ...).
int openFlagsOfMode(const char* mode) {
  const bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'w':
      return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a':
      return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default:
      return plus ? O_RDWR : O_RDONLY;
  }
}

std::FILE* openConfinedStream(const std::string& host, const char* mode) {
  const int fd = openHostFile(host, openFlagsOfMode(mode), 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace

std::FILE* openFileReporting(std::string_view name, const char* mode) {
  return openFileReporting(name, mode, displaySink());
}

std::FILE* openFileReporting(std::string_view name, const char* mode, MessageSink& messages) {
  const std::string lower = text::lowerCase(name);
  std::FILE* file = nullptr;
  // A longer name would be cut into another file's name: refused instead.
  if (name.size() <= kFileNameLimit && name.find('\0') == std::string_view::npos) {
    const std::string host = hostFileName(name);
    if (!gFileOpen.confined) {
      file = std::fopen(host.c_str(), mode);
    } else {
      file = openConfinedStream(host, mode);
      if (file == nullptr && errno == EXDEV) {
        messages.report(outsideNameText(name));
        return nullptr;
      }
    }
  }
  if (file == nullptr) messages.report("\nError opening file (" + lower + ")\n");
  return file;
}

std::FILE* openFileDefaultExtension(std::string_view name, std::string_view extension,
                                    const char* mode) {
  return openFileDefaultExtension(name, extension, mode, displaySink());
}

std::FILE* openFileDefaultExtension(std::string_view name, std::string_view extension,
                                    const char* mode, MessageSink& messages) {
  if (name.find('.') != std::string_view::npos) return openFileReporting(name, mode, messages);
  std::string full(name);
  full += ".";
  full += extension;
  if (full.size() > 255) full.resize(255);
  return openFileReporting(full, mode, messages);
}

int closeFileReporting(std::FILE* file) {
  return closeFileReporting(file, displaySink());
}

int closeFileReporting(std::FILE* file, MessageSink& messages) {
  if (file == nullptr) return 1;
  const int result = std::fclose(file);
  if (result != 0)
    messages.report("\nFailure closing file, return code = " + std::to_string(result));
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
  if (gFileOpen.confined) {
    // The confined open itself tells whether the name may be read.
    const int fd = openHostFile(host, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      if (errno == EXDEV) reportOutsideName(name);
      return 0;
    }
    struct stat info {};
    const bool folder = ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode);
    ::close(fd);
    return folder ? 0 : 1;
  }
  struct stat info {};
  if (::stat(host.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return 0;
  return ::access(host.c_str(), R_OK) == 0 ? 1 : 0;
}

FileIdentity fileIdentity(std::string_view name) {
  FileIdentity id;
  const std::string host = hostFileName(name);
  struct stat info {};
  if (!host.empty() && ::stat(host.c_str(), &info) == 0) {
    id.exists = true;
    id.device = static_cast<unsigned long long>(info.st_dev);
    id.inode = static_cast<unsigned long long>(info.st_ino);
  }
  // The folder resolved (it may hold links), the last part as it is written.
  const std::size_t slash = host.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".") : host.substr(0, slash);
  if (folder.empty()) folder = "/";
  const std::string base = slash == std::string::npos ? host : host.substr(slash + 1);
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) != nullptr) {
    id.path = resolved;
  } else if (!folder.empty() && folder[0] == '/') {
    id.path = folder;
  } else if (::getcwd(resolved, sizeof resolved) != nullptr) {
    id.path = std::string(resolved) + "/" + folder;
  } else {
    id.path = folder;
  }
  if (id.path.empty() || id.path.back() != '/') id.path += '/';
  id.path += base;
  return id;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return a.device == b.device && a.inode == b.inode;
  return a.path == b.path;
}

}  // namespace console
