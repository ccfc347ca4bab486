#include "server/job_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "server/descriptor_io.h"

namespace server {

namespace {

constexpr const char* kBootIdFile = "/proc/sys/kernel/random/boot_id";
constexpr const char* kQueuePrefix = "queue-";
// A boot id is 36 characters; a line of the journal is at most 20 digits.
constexpr std::size_t kLineLimit = 64;

// The first line of a small file ("" when it cannot be read).
std::string firstLine(const std::string& path) {
  std::string line;
  if (std::FILE* f = std::fopen(path.c_str(), "rbe")) {
    char buffer[kLineLimit];
    if (std::fgets(buffer, sizeof buffer, f) != nullptr) line = buffer;
    std::fclose(f);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

std::string bootFile(const std::string& spool) {
  return journalFolder(spool) + "/boot";
}

bool isQueueJournal(const char* name) {
  return std::strncmp(name, kQueuePrefix, std::strlen(kQueuePrefix)) == 0;
}

// Calls take(path) for each queue journal of the spool.
template <typename Take>
void eachQueueJournal(const std::string& spool, Take take) {
  const std::string folder = journalFolder(spool);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (isQueueJournal(entry->d_name)) take(folder + "/" + entry->d_name);
  }
  ::closedir(dir);
}

void syncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string journalFolder(const std::string& spool) {
  return spool + "/journal";
}

int prepareJournal(const std::string& spool, std::string& why) {
  const std::string folder = journalFolder(spool);
  if (::mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST) {
    why = folder + ": " + std::strerror(errno);
    return 0;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    why = folder + " is not a folder";
    return 0;
  }
  return 1;
}

int journalSurvived(const std::string& spool) {
  const std::string now = firstLine(kBootIdFile);
  return !now.empty() && firstLine(bootFile(spool)) == now ? 1 : 0;
}

std::set<int64_t> startedJobs(const std::string& spool, const std::set<int64_t>& among) {
  std::set<int64_t> started;
  if (among.empty()) return started;
  eachQueueJournal(spool, [&](const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (f == nullptr) return;
    // Line by line: a journal may be long, only the jobs asked about are kept.
    char line[kLineLimit];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      char* end = nullptr;
      errno = 0;
      const long long id = std::strtoll(line, &end, 10);
      if (errno == 0 && end != line && *end == '\n' && among.count(id) != 0) started.insert(id);
    }
    std::fclose(f);
  });
  return started;
}

void beginJournals(const std::string& spool) {
  eachQueueJournal(spool, [](const std::string& path) { ::unlink(path.c_str()); });
  const std::string boot = bootFile(spool);
  const std::string fresh = boot + ".new";
  const std::string id = firstLine(kBootIdFile) + "\n";
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
  if (fd < 0) {
    ::unlink(boot.c_str());
    return;
  }
  const bool written = writeAll(fd, id.data(), id.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(fresh.c_str(), boot.c_str()) != 0) {
    // Without a boot id the next start takes every job in hand as interrupted.
    ::unlink(fresh.c_str());
    ::unlink(boot.c_str());
  }
  syncPath(journalFolder(spool), O_RDONLY | O_DIRECTORY);
}

int openJournal(const std::string& path) {
  if (path.empty()) return -1;
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
}

int journalStart(int fd, int64_t id, bool fresh) {
  if (fd < 0) return 0;
  if (fresh && ::ftruncate(fd, 0) != 0) return 0;
  const std::string line = std::to_string(id) + "\n";
  // One write with O_APPEND: the whole line is in the file or none of it.
  return ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 1 : 0;
}

}  // namespace server
