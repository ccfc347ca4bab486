#include "app/watch_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/settings_file.h"
#include "batch/command_file.h"
#include "batch/xml_request.h"
#include "console/clock.h"
#include "console/console.h"
#include "console/file_utils.h"
#include "console/service_signals.h"
#include "console/settings.h"
#include "output/printer_output.h"
#include "render/job_state.h"
#include "server/print_server.h"
#include "sources/database.h"
#include "sources/serial_numbers.h"

namespace app {

namespace {

// Names held in memory at most; files beyond them wait in DIR and are found by a
// later look at the folder, so that memory stays bounded however many arrive.
constexpr std::size_t kMaxQueued = 4096;
// A name that is taken in a sub-folder gets ".2", ".3", ... up to this.
constexpr int kMaxNameSuffix = 9999;
// The first error message kept for the status line, as long as a message can be.
constexpr std::size_t kFirstErrorLimit = 299;

// The longest name taken as it is: its log (".log") and a ".9999" must fit beside it
// within the longest name a folder holds.
constexpr std::size_t kLongestName = NAME_MAX - 4 - 5;
// The service's lock in the watched folder (a name starting with '.' is never taken).
constexpr const char* kLockName = ".quillbox-watch.lock";
// The names the service takes when quillbox.ini has no "Watch Files" line (letter
// case ignored).
constexpr const char* kDefaultWatchFiles[] = {"*.cmd", "*.xml"};

constexpr const char* kProcessing = "processing";
constexpr const char* kDone = "done";
constexpr const char* kFailed = "failed";

// --- notes on standard error -------------------------------------------------

void note(const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string errnoText() {
  return std::strerror(errno);
}

std::string timeStamp() {
  const std::tm t = console::currentLocalTime();
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// --- folders ------------------------------------------------------------------

using Folders = HeldFolder;

std::string inFolder(const std::string& folder, std::string_view name) {
  return folder + "/" + std::string(name);
}

// 1 when path is a folder that the service may use; otherwise says why and 0. Whoever
// may write into a folder of the service can make it print and advance serial
// numbers (or swap the file in hand), so a folder that any user may write to is
// refused, with or without its sticky bit.
int checkFolder(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    note("/WATCH: " + path + ": " + errnoText());
    return 0;
  }
  if (!S_ISDIR(info.st_mode)) {
    note("/WATCH: " + path + " is not a folder");
    return 0;
  }
  if ((info.st_mode & S_IWOTH) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    note("/WATCH: refused: any user may write to " + path + " (mode " + mode +
         "), and whoever writes there prints and advances serial numbers; take that right "
         "away (chmod o-w) and give the calling program a group of its own");
    return 0;
  }
  if (::access(path.c_str(), R_OK | W_OK | X_OK) != 0) {
    note("/WATCH: " + path + ": " + errnoText());
    return 0;
  }
  return 1;
}

// Makes the sub-folder when it is missing (group may enter and read: the calling
// program reads the logs); then checks it as the watched folder.
int prepareFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0770) != 0 && errno != EEXIST) {
    note("/WATCH: " + path + ": " + errnoText());
    return 0;
  }
  return checkFolder(path);
}

bool pathExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Moves from into the folder under name, or under name.2, name.3, ... when a file of
// that name (or its log) is already there: nothing is ever overwritten. Returns the
// name used, or "" when the move failed (errno tells why).
std::string moveInto(const std::string& from, const std::string& folder, const std::string& name) {
  for (int n = 1; n <= kMaxNameSuffix; ++n) {
    const std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
    const std::string to = inFolder(folder, candidate);
    if (pathExists(to + ".log")) continue;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return candidate;
    }
    if (errno != EEXIST) return std::string();
  }
  errno = EEXIST;
  return std::string();
}

// 1 when another process still has the file open for writing. A read lease is
// granted only while nobody writes the file; where the kernel does not say (a file
// of another owner, without the right to take leases), the file counts as closed.
bool stillBeingWritten(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool writing = false;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
  } else {
    writing = errno == EAGAIN;
  }
  ::close(fd);
  return writing;
}

// The folder is the service's own: an exclusive lock on a file in it, held while the
// service runs (the kernel drops it with the process, however it ends). Returns the
// lock's descriptor, or -1 after saying why.
int lockFolder(const std::string& folder) {
  const std::string path = inFolder(folder, kLockName);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (fd < 0) {
    note("/WATCH: " + path + ": " + errnoText());
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      note("/WATCH: refused: another print service watches " + folder);
    } else {
      note("/WATCH: " + path + ": " + errnoText());
    }
    ::close(fd);
    return -1;
  }
  return fd;
}

// 1 when the service's user is the owner or the group is one of the service's.
bool ownedByService(const struct stat& info) {
  if (info.st_uid == ::geteuid() || info.st_gid == ::getegid()) return true;
  gid_t groups[NGROUPS_MAX];
  const int n = ::getgroups(NGROUPS_MAX, groups);
  for (int i = 0; i < n; ++i) {
    if (groups[i] == info.st_gid) return true;
  }
  return false;
}

// Why the open file in hand is not read ("" when it is taken): only a plain file with
// one link that the service's user or group owns. A further link, or a file of
// someone else, may stand for any file that the service can read.
std::string refusalOf(int fd, const std::string& shown) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return "Not a plain file: " + shown;
  if (info.st_nlink != 1) {
    return "Not taken: " + shown + " has " + std::to_string(info.st_nlink) +
           " links (a hard link may stand for any file)";
  }
  if (!ownedByService(info)) {
    return "Not taken: " + shown + " belongs to neither the service's user nor its groups";
  }
  return std::string();
}

// --- the queue of arrivals ------------------------------------------------------

bool takeableName(std::string_view name) {
  return !name.empty() && name[0] != '.';
}

bool matchesPattern(const std::string& pattern, const std::string& name) {
  return ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

// 1 when the name is one the service takes: it matches a pattern of patterns ("Watch
// Files", blank-separated), or of kDefaultWatchFiles when quillbox.ini sets none.
bool watchedName(std::string_view patterns, const std::string& name) {
  if (patterns.empty()) {
    for (const char* pattern : kDefaultWatchFiles) {
      if (matchesPattern(pattern, name)) return true;
    }
    return false;
  }
  std::size_t at = 0;
  while (at < patterns.size()) {
    const std::size_t end = std::min(patterns.find_first_of(" \t", at), patterns.size());
    if (end > at && matchesPattern(std::string(patterns.substr(at, end - at)), name)) return true;
    at = end + 1;
  }
  return false;
}

std::string watchedPatterns(std::string_view patterns) {
  if (!patterns.empty()) return std::string(patterns);
  std::string all;
  for (const char* pattern : kDefaultWatchFiles)
    all += (all.empty() ? "" : " ") + std::string(pattern);
  return all;
}

struct Arrivals {
  std::string patterns;  // "Watch Files" as quillbox.ini was read last
  std::deque<std::string> names;
  std::unordered_set<std::string> queued;
  // Files that do not match the patterns, named once on standard error and left in DIR.
  std::unordered_set<std::string> leftAlone;
  bool lookAgain = false;  // files may wait in DIR that no name in the queue stands for

  void leaveAlone(const std::string& name) {
    if (leftAlone.count(name) != 0) return;
    if (leftAlone.size() >= kMaxQueued) leftAlone.clear();  // memory stays bounded
    leftAlone.insert(name);
    // Shown escaped: a name may hold line ends that would forge a status line.
    note("/WATCH: " + console::printableName(name) +
         " left alone: not a command file (Watch Files = " +
         console::printableName(watchedPatterns(patterns)) + ")");
  }

  void add(const std::string& name) {
    if (!takeableName(name) || queued.count(name) != 0) return;
    if (!watchedName(patterns, name)) {
      leaveAlone(name);
      return;
    }
    if (names.size() >= kMaxQueued) {
      lookAgain = true;
      return;
    }
    queued.insert(name);
    names.push_back(name);
  }

  std::string take() {
    std::string name = std::move(names.front());
    names.pop_front();
    queued.erase(name);
    return name;
  }
};

struct FoundFile {
  struct timespec changed;
  std::string name;
};

bool arrivedEarlier(const FoundFile& a, const FoundFile& b) {
  if (a.changed.tv_sec != b.changed.tv_sec) return a.changed.tv_sec < b.changed.tv_sec;
  if (a.changed.tv_nsec != b.changed.tv_nsec) return a.changed.tv_nsec < b.changed.tv_nsec;
  return a.name < b.name;
}

// Adds the plain files waiting in the folder, in the order they arrived: by the time
// of their last change (writing or renaming sets it), then by name. Only as many as
// the queue holds are kept; when more wait, the folder is looked at again later.
void lookAtFolder(const std::string& folder, Arrivals& arrivals) {
  const std::size_t room = kMaxQueued - std::min(kMaxQueued, arrivals.names.size());
  std::vector<FoundFile> oldest;  // a heap whose top is the newest kept
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) {
    note("/WATCH: " + folder + ": " + errnoText());
    return;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!takeableName(name) || arrivals.queued.count(name) != 0) continue;
    struct stat info {};
    if (::fstatat(::dirfd(d), e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) continue;
    if (!watchedName(arrivals.patterns, name)) {
      arrivals.leaveAlone(name);
      continue;
    }
    oldest.push_back(FoundFile{info.st_ctim, name});
    std::push_heap(oldest.begin(), oldest.end(), arrivedEarlier);
    if (oldest.size() > room) {
      std::pop_heap(oldest.begin(), oldest.end(), arrivedEarlier);
      oldest.pop_back();
      arrivals.lookAgain = true;
    }
  }
  ::closedir(d);
  std::sort(oldest.begin(), oldest.end(), arrivedEarlier);
  for (const FoundFile& f : oldest) arrivals.add(f.name);
}

// Takes the folder's events: files closed after writing and files renamed into it.
// folderGone is set when the folder itself was removed or moved away.
void takeEvents(int inotifyFd, Arrivals& arrivals, bool& folderGone) {
  alignas(struct inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
      struct inotify_event event {};
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      if ((event.mask & IN_Q_OVERFLOW) != 0) arrivals.lookAgain = true;
      if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) folderGone = true;
      if ((event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0 && (event.mask & IN_ISDIR) == 0 &&
          event.len > 0) {
        arrivals.add(std::string(name, ::strnlen(name, event.len)));
      }
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
}

// --- the log of one file ----------------------------------------------------------

// The run's log while it runs: its teletype text goes into the file, and the first
// error report is kept for the status line.
struct RunLog {
  std::FILE* file = nullptr;
  bool lineOpen = false;  // the text written last did not end with a line end
  bool sawError = false;
  std::string firstError;
  std::string printerCause;  // the first "Printer Not Ready: TARGET: CAUSE" of the run
  int64_t labelsMark = 0;    // labelsSent when the job in hand began
  int failedMark = 0;        // failedJobs() then
  bool keepText = false;     // beside a print server: text keeps what the log holds
  std::string text;
};

// The start of the line that tells one job's labels in a log ("job: 3 labels of ship
// delivered; serial numbers shipser 1001 to 1003").
constexpr std::string_view kJobLine = "job: ";

RunLog* gRunLog = nullptr;

void writeLog(RunLog& log, const std::string& text) {
  if (text.empty()) return;
  if (log.keepText) log.text += text;
  log.lineOpen = text.back() != '\n';
  if (log.file == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), log.file);
  std::fflush(log.file);
}

// A piece of the run's teletype text into its log.
void logTeletype(RunLog& log, std::string_view text) {
  writeLog(log, console::teletypeUtf8(text));
  int number = 0;
  if (!isErrorReport(text, number)) return;
  if (text.substr(0, output::kPrinterNotReadyLead.size()) == output::kPrinterNotReadyLead) {
    // Its job fails when nobody retries: the job's failure names it.
    if (log.printerCause.empty()) {
      log.printerCause = console::teletypeUtf8(text.substr(output::kPrinterNotReadyLead.size()));
      while (!log.printerCause.empty() && log.printerCause.back() == '\n')
        log.printerCause.pop_back();
      if (log.printerCause.size() > kFirstErrorLimit) log.printerCause.resize(kFirstErrorLimit);
    }
    return;
  }
  if (!log.sawError) {
    std::string first = console::teletypeUtf8(text);
    const std::size_t start = first.find_first_not_of("\n\t ");
    first.erase(0, start == std::string::npos ? first.size() : start);
    while (!first.empty() && (first.back() == '\n' || first.back() == ' ')) first.pop_back();
    std::replace(first.begin(), first.end(), '\n', ' ');
    if (first.size() > kFirstErrorLimit) first.resize(kFirstErrorLimit);
    log.firstError = first;
  }
  log.sawError = true;
}

// The teletype sink during a run.
void takeTeletype(std::string_view text) {
  if (gRunLog != nullptr) logTeletype(*gRunLog, text);
}

// A job's line into the log, on a line of its own.
void logJobLine(RunLog& log, std::string_view line) {
  writeLog(log, (log.lineOpen ? "\n" : "") + std::string(line) + "\n");
}

// After every job of the file in hand: its line in the log.
void logJob(std::string_view labelName) {
  if (gRunLog == nullptr) return;
  RunLog& log = *gRunLog;
  const int64_t labels = render::jobState().labelsSent - log.labelsMark;
  const bool failed = render::failedJobs() > log.failedMark;
  log.labelsMark = render::jobState().labelsSent;
  log.failedMark = render::failedJobs();
  logJobLine(log, jobLogLine(labelName, labels, failed));
}

// The labels that the job lines of a log count (a log's lines are read in pieces;
// only those that begin a line count).
long long labelsOfJobLines(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  long long labels = 0;
  char piece[256];
  bool lineStart = true;
  while (std::fgets(piece, sizeof piece, file) != nullptr) {
    const std::string_view text(piece);
    if (lineStart && text.substr(0, kJobLine.size()) == kJobLine)
      labels += std::strtoll(piece + kJobLine.size(), nullptr, 10);
    lineStart = !text.empty() && text.back() == '\n';
  }
  std::fclose(file);
  return labels;
}

std::FILE* createLog(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
}

// How a log says that its run ended: "done", "failed", or "" when it has no end line
// (the service ended during the run).
std::string logOutcome(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::string();
  char tail[512];
  std::size_t n = 0;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    const long from =
        size > static_cast<long>(sizeof tail) ? size - static_cast<long>(sizeof tail) : 0;
    if (std::fseek(file, from, SEEK_SET) == 0) n = std::fread(tail, 1, sizeof tail, file);
  }
  std::fclose(file);
  std::string text(tail, n);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t lineStart = text.rfind('\n');
  const std::string last = lineStart == std::string::npos ? text : text.substr(lineStart + 1);
  if (last.rfind("ended ", 0) != 0) return std::string();
  if (last.find(": done,") != std::string::npos) return kDone;
  if (last.find(": failed") != std::string::npos) return kFailed;
  return std::string();
}

// --- leftovers of a service that was killed ------------------------------------------

void appendInterrupted(const std::string& logPath) {
  // The jobs that ended before the service did are logged; the one in hand when it
  // ended may have sent more.
  const long long labels = labelsOfJobLines(logPath);
  std::FILE* file = std::fopen(logPath.c_str(), "ab");
  if (file == nullptr) return;
  const std::string line = "\nended " + timeStamp() +
                           ": failed, interrupted: the service ended before this file was "
                           "finished, after " +
                           std::to_string(labels) + (labels == 1 ? " label" : " labels") +
                           " had gone out; it is not processed again on its own\n";
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}

// Moves a file (and its log) that a service left in processing/ on: a run that had
// ended to where its log says, any other to failed/ as interrupted.
void moveLeftover(const Folders& folders, const std::string& name, bool hasFile) {
  const std::string file = inFolder(folders.processing, name);
  const std::string log = file + ".log";
  std::string outcome = logOutcome(log);
  if (outcome.empty()) {
    appendInterrupted(log);
    outcome = kFailed;
    note("interrupted " + console::printableName(name));
  }
  const std::string& folder = outcome == kDone ? folders.done : folders.failed;
  std::string finalName = name;
  if (hasFile) {
    finalName = moveInto(file, folder, name);
    if (finalName.empty()) {
      note("/WATCH: " + console::printableName(name) + " cannot be moved to " + folder + ": " +
           errnoText());
      return;
    }
  }
  if (pathExists(log) &&
      ::rename(log.c_str(), (inFolder(folder, finalName) + ".log").c_str()) != 0) {
    note("/WATCH: " + console::printableName(name) + ".log cannot be moved to " + folder + ": " +
         errnoText());
  }
}

void moveLeftovers(const Folders& folders) {
  std::vector<std::string> files;
  std::vector<std::string> logs;
  DIR* d = ::opendir(folders.processing.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const bool isLog = name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0;
    (isLog ? logs : files).push_back(name);
  }
  ::closedir(d);
  std::sort(files.begin(), files.end());
  for (const std::string& name : files) moveLeftover(folders, name, true);
  // Logs whose file had been moved on already when the service ended.
  for (const std::string& log : logs) {
    const std::string name = log.substr(0, log.size() - 4);
    if (std::binary_search(files.begin(), files.end(), name)) continue;
    moveLeftover(folders, name, false);
  }
}

// --- one file ----------------------------------------------------------------------

// The end steps of a run that the program's end would otherwise take: the jobs reach
// the job file (which the next job adds to), the database
// table is closed (a changed table is read afresh by the next file), serial files
// held by reservations get their exact values and pending serial numbers reach their
// files.
void endRun() {
  output::finishJobFile(render::runOutput());
  sources::closeTable(sources::database());
  sources::endSerialReservations(sources::runSerialSession(), console::displaySink());
  sources::flushSerialCache(sources::runSerialSession(), console::displaySink());
}

// A name too long for the folder's logs goes to failed/ at once, under a shortened
// name, beside a log that names it in full and says why (and, beside a print server,
// as a failed job of its store).
void refuseLongName(const Folders& folders, const std::string& name, bool inServer) {
  const std::string shown = console::printableName(name);
  const std::string reason = "the name is " + std::to_string(name.size()) +
                             " bytes long; names of at most " + std::to_string(kLongestName) +
                             " bytes are taken";
  const std::string shortName = name.substr(0, kLongestName - 1) + "~";
  const std::string finalName = moveInto(inFolder(folders.in, name), folders.failed, shortName);
  if (finalName.empty()) {
    if (errno != ENOENT) {
      note("/WATCH: " + shown + " cannot be moved to " + folders.failed + ": " + errnoText());
    }
    return;
  }
  RunLog log;
  log.file = createLog(inFolder(folders.failed, finalName) + ".log");
  log.keepText = inServer;
  writeLog(log, "started " + timeStamp() + " " + shown + "\nRefused: " + reason + "\nended " +
                    timeStamp() + ": failed (" + reason + "), 0 labels, 0.00 s\n");
  if (log.file != nullptr) std::fclose(log.file);
  if (inServer) {
    server::setFileJobLog(server::addRefusedFileJob(folders.in, shortName, "Refused: " + reason),
                          log.text);
  }
  note(serviceStatusLine(true, shown, 0, 0.0, reason));
}

// How the run of one file ended.
struct RunEnd {
  int result = 0;
  long long labels = 0;
  bool jobFailed = false;  // a job of it failed (a printer that gave up, a job file)
  bool outOfKeys = false;
  std::string jobName;  // an XML request's _JOBNAME
  int64_t jobId = 0;    // beside a print server: the file's job in its store
};

// Runs the open file in this process, as "/CMD" would; the file is closed.
RunEnd runHere(RunLog& log, std::FILE* source, const std::string& name) {
  RunEnd end;
  const int64_t labelsBefore = render::jobState().labelsSent;
  const int failedBefore = render::failedJobs();
  log.labelsMark = labelsBefore;
  log.failedMark = failedBefore;
  gRunLog = &log;
  batch::setJobEndedHook(logJob);
  console::setTeletypeSink(takeTeletype);
  console::startRun();
  end.result = batch::processOpenPrintRequest(source, name, &end.jobName);
  endRun();
  end.outOfKeys = console::runOutOfKeys() != 0;
  console::setTeletypeSink(nullptr);
  batch::setJobEndedHook(nullptr);
  gRunLog = nullptr;
  end.labels = render::jobState().labelsSent - labelsBefore;
  end.jobFailed = render::failedJobs() > failedBefore;
  return end;
}

// Runs the open file as a job of the print server beside the service: its text and job
// lines reach the log as the run goes. 1; 0 when the server stopped before the job
// started (nothing of it printed).
int runInServer(RunLog& log, int fd, const Folders& folders, const std::string& name, RunEnd& end) {
  server::FileJob file;
  file.fd = fd;
  file.folder = folders.in;
  file.name = name;
  file.sink.text = [&log](std::string_view raw) { logTeletype(log, raw); };
  file.sink.jobLine = [&log](std::string_view line) { logJobLine(log, line); };
  server::JobOutcome outcome;
  const int ran = server::runFileJob(file, outcome, end.jobId, end.jobName);
  if (ran < 0) return 0;
  // A run that did not reach its end (a printer that never answered, a process that
  // ended) says why; its job failed.
  if (ran == 0) logTeletype(log, "\n" + outcome.firstError + "\n");
  end.result = ran != 0 ? outcome.result : 0;
  end.labels = outcome.labels;
  end.jobFailed = outcome.failedJobs > 0 || ran == 0;
  end.outOfKeys = outcome.outOfKeys;
  return 1;
}

// A file the server did not start on goes back into the folder under its name (or a
// free one beside it), its log removed: it is taken again at the next start.
void putBack(const Folders& folders, const std::string& heldPath, const std::string& logPath,
             const std::string& name) {
  ::unlink(logPath.c_str());
  if (moveInto(heldPath, folders.in, name).empty()) {
    note("/WATCH: " + console::printableName(name) + " cannot be moved back to " + folders.in +
         ": " + errnoText() + "; it stays in " + folders.processing);
  }
}

// Processes the arrived file name of the watched folder: in this process, or as a job
// of the print server when it runs beside one (inServer).
void processArrival(const Folders& folders, const std::string& name, bool inServer) {
  const std::string arrived = inFolder(folders.in, name);
  struct stat info {};
  if (::lstat(arrived.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return;
  const bool plain = S_ISREG(info.st_mode);
  // Its writer's close will bring it again.
  if (plain && stillBeingWritten(arrived)) return;
  if (name.size() > kLongestName) {
    refuseLongName(folders, name, inServer);
    return;
  }
  const std::string shown = console::printableName(name);

  const std::string held = moveInto(arrived, folders.processing, name);
  if (held.empty()) {
    if (errno != ENOENT)
      note("/WATCH: " + shown + " cannot be moved to " + folders.processing + ": " + errnoText());
    return;
  }
  const std::string heldPath = inFolder(folders.processing, held);
  const std::string logPath = heldPath + ".log";

  RunLog log;
  log.keepText = inServer;
  log.file = createLog(logPath);
  if (log.file == nullptr) note("/WATCH: " + console::printableName(logPath) + ": " + errnoText());
  writeLog(log, "started " + timeStamp() + " " + shown + "\n");

  const auto started = std::chrono::steady_clock::now();
  RunEnd run;
  // The file in hand is opened without following a link, and looked at as it is open.
  const int fd =
      plain ? ::open(heldPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
  const std::string refusal = fd >= 0 ? refusalOf(fd, shown) : std::string();
  std::string refused;  // the teletype text of a file that is not read
  if (!plain) {
    // A link or a device is never read: it could stand for any file of the service.
    refused = "\nNot a plain file: " + shown + "\n";
  } else if (fd < 0) {
    refused = "\nError opening file (" + console::printableName(heldPath) + ")\n";
  } else if (!refusal.empty()) {
    refused = "\n" + refusal + "\n";
    ::close(fd);
  } else if (inServer) {
    const int taken = runInServer(log, fd, folders, name, run);
    ::close(fd);
    if (!taken) {
      if (log.file != nullptr) std::fclose(log.file);
      putBack(folders, heldPath, logPath, name);
      return;
    }
  } else if (std::FILE* source = ::fdopen(fd, "rb")) {
    run = runHere(log, source, name);
  } else {
    ::close(fd);
    refused = "\nError opening file (" + console::printableName(heldPath) + ")\n";
  }
  if (!refused.empty()) {
    logTeletype(log, refused);
    if (inServer) run.jobId = server::addRefusedFileJob(folders.in, name, log.firstError);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // A run fails when it reported an error, stopped at one, had a job fail (a printer
  // that gave up, a job file not written) or ran out of keys.
  const bool failed = log.sawError || run.result == 0 || run.jobFailed || run.outOfKeys;
  if (failed && log.firstError.empty()) {
    log.firstError = run.outOfKeys   ? "the run waited for keys too often"
                     : run.jobFailed ? "a job failed"
                                     : "the run stopped at an error";
    if (run.jobFailed && !run.outOfKeys && !log.printerCause.empty())
      log.firstError += ": " + log.printerCause;
  }
  char figures[64];
  std::snprintf(figures, sizeof figures, ", %lld label%s, %.2f s", run.labels,
                run.labels == 1 ? "" : "s", seconds);
  std::string end = "ended " + timeStamp() + ": ";
  end += failed ? "failed (" + log.firstError + ")" : std::string("done");
  if (!run.jobName.empty()) end += ", job " + run.jobName;
  end += figures;
  writeLog(log, (log.lineOpen ? "\n" : "") + end + "\n");
  if (log.file != nullptr && std::fclose(log.file) != 0) {
    note("/WATCH: " + console::printableName(logPath) + ": " + errnoText());
  }
  // The file's job in the store keeps the same log.
  if (inServer) server::setFileJobLog(run.jobId, log.text);

  const std::string& folder = failed ? folders.failed : folders.done;
  const std::string finalName = moveInto(heldPath, folder, held);
  if (finalName.empty()) {
    note("/WATCH: " + console::printableName(held) + " cannot be moved to " + folder + ": " +
         errnoText() + "; it stays in " + folders.processing);
  } else if (pathExists(logPath) &&
             ::rename(logPath.c_str(), (inFolder(folder, finalName) + ".log").c_str()) != 0) {
    note("/WATCH: " + console::printableName(held) + ".log cannot be moved to " + folder + ": " +
         errnoText());
  }
  note(serviceStatusLine(failed, shown, run.labels, seconds, log.firstError, run.jobName));
}

// SIGHUP: quillbox.ini is read again (reloadServiceSettings), with a note.
void reloadSettings() {
  note(reloadServiceSettings()
           ? "/WATCH: quillbox.ini read again"
           : "/WATCH: quillbox.ini cannot be read; the settings stay as they were");
}

int watchFolder(const Folders& folders, int stopFd);

}  // namespace

void applyServiceSettingDefaults() {
  console::AppSettings& s = console::settings();
  if (!s.maxLabelsGiven) s.maxLabels = static_cast<int32_t>(kServiceMaxLabels);
}

// quillbox.ini is the operator's, not a dropped file's: it is read again as at the
// start, wherever a link of that name leads, from the program-start values of its keys.
int reloadServiceSettings() {
  console::FileOpenState& opens = console::fileOpenState();
  const int confined = opens.confined;
  opens.confined = 0;
  if (!console::fileExists("quillbox.ini")) {
    opens.confined = confined;
    return 0;
  }
  console::AppSettings& s = console::settings();
  const console::AppSettings kept = s;
  s = console::AppSettings{};
  s.desktopMode = kept.desktopMode;
  s.commWatchEnabled = kept.commWatchEnabled;
  s.pcPortSwitch = kept.pcPortSwitch;
  s.jobFileName = kept.jobFileName;
  readSettingsFile();
  applyServiceSettingDefaults();
  opens.confined = confined;
  return 1;
}

std::string serviceStatusLine(bool failed, std::string_view name, long long labels, double seconds,
                              std::string_view firstError, std::string_view jobName) {
  char figures[64];
  std::snprintf(figures, sizeof figures, " %lld label%s %.2f s", labels, labels == 1 ? "" : "s",
                seconds);
  std::string line = failed ? "failed " : "done ";
  line += name;
  if (!jobName.empty()) {
    line += " (job ";
    line += jobName;
    line += ")";
  }
  line += figures;
  if (failed && !firstError.empty()) {
    line += ": ";
    line += firstError;
  }
  return line;
}

int isErrorReport(std::string_view text, int& number) {
  number = 0;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == '\n' || text[i] == '\r')) ++i;
  std::size_t digits = i;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits - i < 6) {
    number = number * 10 + (text[digits] - '0');
    ++digits;
  }
  if (digits > i && text.substr(digits, 2) == ": ") return number != 7001 ? 1 : 0;
  number = 0;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > ' ') return 1;
  }
  return 0;
}

int holdWatchFolder(std::string_view dir, HeldFolder& folders) {
  if (dir.empty()) {
    note("/WATCH: folder name missing");
    return 0;
  }
  folders.in = std::string(dir);
  while (folders.in.size() > 1 && folders.in.back() == '/') folders.in.pop_back();
  folders.processing = inFolder(folders.in, kProcessing);
  folders.done = inFolder(folders.in, kDone);
  folders.failed = inFolder(folders.in, kFailed);
  if (!checkFolder(folders.in)) return 0;
  struct stat watched {};
  struct stat labelSet {};
  if (::stat(folders.in.c_str(), &watched) == 0 && ::stat(".", &labelSet) == 0 &&
      watched.st_dev == labelSet.st_dev && watched.st_ino == labelSet.st_ino) {
    // The job file, the serial-number files and the working copies are written there.
    note("/WATCH: refused: " + folders.in +
         " is the label set's own folder; watch a folder "
         "of its own");
    return 0;
  }
  // A second service on the folder would take the first one's file in hand for a
  // leftover; it is refused before it touches anything there.
  folders.lockFd = lockFolder(folders.in);
  if (folders.lockFd < 0) return 0;
  if (!prepareFolder(folders.processing) || !prepareFolder(folders.done) ||
      !prepareFolder(folders.failed)) {
    releaseWatchFolder(folders);
    return 0;
  }
  folders.inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (folders.inotifyFd < 0 || ::inotify_add_watch(folders.inotifyFd, folders.in.c_str(),
                                                   IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF |
                                                       IN_MOVE_SELF | IN_ONLYDIR) < 0) {
    note("/WATCH: " + folders.in + " cannot be watched: " + errnoText());
    releaseWatchFolder(folders);
    return 0;
  }
  return 1;
}

void releaseWatchFolder(HeldFolder& folders) {
  for (int* fd : {&folders.inotifyFd, &folders.lockFd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

int runWatchService(std::string_view dir, bool withCommandFile) {
  if (!dir.empty() && withCommandFile) {
    note("/WATCH: refused: /CMD and /WATCH cannot be given together");
    return kExitServiceRefused;
  }
  HeldFolder folders;
  if (!holdWatchFolder(dir, folders)) return kExitServiceRefused;
  int status = kExitServiceRefused;
  if (!console::installServiceSignals()) {
    note("/WATCH: the signals cannot be set up: " + errnoText());
  } else {
    console::startServiceConsole();
    applyServiceSettingDefaults();
    // Whatever a dropped file names must lie inside the label set.
    console::fileOpenState().confined = 1;
    batch::setNameCutValues(1);
    status = watchFolder(folders, -1);
  }
  releaseWatchFolder(folders);
  return status;
}

void watchBesideServer(const HeldFolder& folders, int stopFd) {
  watchFolder(folders, stopFd);
}

std::string jobLogLine(std::string_view labelName, int64_t labels, bool failed) {
  std::string line = std::string(kJobLine) + std::to_string(labels) +
                     (labels == 1 ? " label" : " labels") + " of " + std::string(labelName) +
                     " delivered";
  if (failed) line += " (the job failed)";
  const char* lead = "; serial numbers ";
  for (const sources::PrintedSerials& p : sources::lastJobSerials(sources::runSerialSession())) {
    line += lead + p.file + " " + std::string(p.first.view());
    if (p.last.view() != p.first.view()) line += " to " + std::string(p.last.view());
    lead = ", ";
  }
  return line;
}

namespace {

bool readable(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// The service's loop on a folder it holds; returns the exit status. Beside a print
// server (stopFd >= 0) each file is a job of the server, the server owns the signals
// and reads quillbox.ini again, and stopFd tells the stop; otherwise the service runs
// each file itself and takes its own signals.
int watchFolder(const Folders& folders, int stopFd) {
  const bool inServer = stopFd >= 0;
  const int inotifyFd = folders.inotifyFd;
  Arrivals arrivals;
  const auto readPatterns = [&arrivals] {
    arrivals.patterns = std::string(console::settings().watchFiles.view());
  };
  server::withServerSettings(readPatterns);
  // The watch is in place before the folder is looked at, so that no file that
  // arrives meanwhile is missed; one seen twice is taken once.
  moveLeftovers(folders);
  lookAtFolder(folders.in, arrivals);
  note("/WATCH: watching " + folders.in);
  int status = kExitServiceStopped;
  bool folderGone = false;
  for (;;) {
    if (inServer) server::withServerSettings(readPatterns);
    takeEvents(inotifyFd, arrivals, folderGone);
    if (!inServer && console::takeServiceReload()) {
      reloadSettings();
      readPatterns();
    }
    if (inServer ? readable(stopFd) : console::serviceStopRequested()) break;
    if (folderGone) {
      note("/WATCH: " + folders.in + " was removed or moved; " +
           (inServer ? "the watch ends, the server goes on" : "the service ends"));
      status = kExitServiceRefused;
      break;
    }
    if (arrivals.names.empty() && arrivals.lookAgain) {
      arrivals.lookAgain = false;
      lookAtFolder(folders.in, arrivals);
    }
    if (!arrivals.names.empty()) {
      processArrival(folders, arrivals.take(), inServer);
      continue;
    }
    // Nothing to do: sleep until the folder or a signal wakes the service.
    struct pollfd waits[2] = {{inotifyFd, POLLIN, 0},
                              {inServer ? stopFd : console::serviceWakeFd(), POLLIN, 0}};
    ::poll(waits, 2, -1);
    if (!inServer) console::drainServiceWake();
  }
  if (status == kExitServiceStopped) note("/WATCH: stopped");
  return status;
}

}  // namespace

}  // namespace app
