#include "server/print_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "batch/command_file.h"
#include "batch/token_reader.h"
#include "batch/xml_request.h"
#include "console/clock.h"
#include "console/code_page.h"
#include "console/console.h"
#include "console/messages.h"
#include "console/service_signals.h"
#include "console/settings.h"
#include "console/text.h"
#include "label/header_reader.h"
#include "label/header_values.h"
#include "label/label_model.h"
#include "output/printer_output.h"
#include "server/descriptor_io.h"
#include "server/head_deadline.h"
#include "server/job_journal.h"
#include "server/job_pictures.h"
#include "server/job_store_pg.h"
#include "server/web_console.h"
#include "transport/port_target.h"

namespace server {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Threads that serve connections: each keep-alive connection holds one while it is
// open, so there are enough for many clients at once and slow ones.
constexpr std::size_t kConnectionThreads = 512;
// Seconds a connection may stay silent (while its request arrives, or between the
// requests of a keep-alive connection) before it is closed.
constexpr time_t kReadTimeoutSeconds = 5;
constexpr time_t kKeepAliveSeconds = 5;
// Seconds between the tries of a printer that does not answer.
constexpr int kRetryStepSeconds = 2;
// Jobs listed at most by GET /jobs.
constexpr int kDefaultListLimit = 100;
constexpr int kMaxListLimit = 1000;
// A shared store's queue worker is woken when the store tells of a job to take
// (LISTEN), or when one is posted to this server; it also looks this often
// (milliseconds) in case a word was lost. The listening thread looks at its stop this
// often, and a waiting request at its job's row.
constexpr int kSharedPollMs = 2000;
constexpr int kSharedNewsMs = 250;
constexpr int kSharedWaitStepMs = 50;
// The queue of the job file (a PC without /PCPORT).
constexpr const char* kJobFileTarget = "job file";

// Upper bounds, in seconds, of the job-duration histogram.
constexpr double kDurationBuckets[] = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};
constexpr std::size_t kBucketCount = sizeof kDurationBuckets / sizeof kDurationBuckets[0];

// The characters of Windows-1252 bytes 128 to 159 (0: the byte is unused).
constexpr uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Windows-1252 bytes as UTF-8 (the unused bytes as U+FFFD).
std::string cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else if (b < 0xA0) {
      console::appendUtf8(out, kHigh[b - 0x80] != 0 ? kHigh[b - 0x80] : 0xFFFDu);
    } else {
      console::appendUtf8(out, b);
    }
  }
  return out;
}

// --- signals -----------------------------------------------------------------

// The service's signals, and a write to a client that went away is an error of that
// write, not the end of the server.
int installSignalHandlers() {
  if (!console::installServiceSignals()) return 0;
  std::signal(SIGPIPE, SIG_IGN);
  return 1;
}

void note(const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// "2027-01-03 13:45:02": the local time stamp of the run logs.
std::string logTimeStamp() {
  const std::tm t = console::currentLocalTime();
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// --- the server's state ---------------------------------------------------------

struct PrinterQueue {
  std::string target;  // the target text, or kJobFileTarget
  std::deque<int64_t> jobs;
  const char* state = "idle";
  std::thread worker;
  std::condition_variable wake;
  // The process that prints the queue's jobs (-1: none yet), and the reading of the
  // settings it was started with; only the worker touches them.
  int processFd = -1;
  uint64_t generation = 0;
  std::string processTarget;  // the named printer's target it prints to ("" for ports)
  bool poked = false;         // a shared store's queue: a job for it was just posted here
  // Ends of its jobs handed to the store and not written yet: while there are some,
  // the process's journal keeps its lines.
  std::atomic<int> endsPending{0};
  // Told (an event counter) by the store when the starts the worker handed it are on
  // the disk (-1: none could be made; the worker then waits for each start itself).
  int startsStored = -1;
};

// A file job that the service beside the server waits for (runFileJob), and what its
// run told.
struct FileJobInHand {
  const FileJob* file = nullptr;
  JobOutcome outcome;
  int ran = -1;  // runQueuedJob's result once its queue ran it
};

struct Limits {
  int64_t maxRequest = kDefaultMaxRequest;
  int32_t maxQueue = kDefaultMaxQueue;
  int32_t retrySeconds = kDefaultRetrySeconds;
  std::vector<std::string> tokens;  // empty: no token asked
};

struct Server {
  ServerHooks hooks;
  JobStore store;
  HeadWatch headWatch;
  // The kept outputs of older jobs that went (Server Keep Jobs), moved into the
  // spool's trash and removed there by a thread of their own (sweepLoop), so that the
  // queues' workers never wait for the disk to free them.
  std::mutex sweepMutex;
  std::condition_variable sweepWake;
  std::vector<std::string> sweepPaths;
  bool sweepStopping = false;
  std::thread sweeper;
  // Guards the queues, the active jobs, the limits and the metrics; and the settings,
  // which SIGHUP replaces and every job's process takes its copy of.
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<PrinterQueue>> queues;
  std::unordered_set<int64_t> active;          // queued or in hand
  std::map<int64_t, FileJobInHand*> fileJobs;  // the watched files among them
  std::condition_variable jobEnded;
  Limits limits;
  bool stopping = false;
  // A shared store's lease keeper, which runs until the jobs in hand have ended, and
  // the thread that listens for its news.
  std::thread leaseKeeper;
  std::thread newsListener;
  std::condition_variable keeperWake;
  bool keeperStopping = false;
  bool jobFileMode = false;
  bool jobFileCreated = false;      // a job of this run created the job file
  uint64_t settingsGeneration = 0;  // counts the readings of quillbox.ini (SIGHUP)
  uint64_t durationCounts[kBucketCount + 1] = {};
  double durationSum = 0;
  uint64_t durationCount = 0;
};

Server* gServer = nullptr;

// --- settings that the server reads ------------------------------------------------

// Reads the tokens of the token file: one a line, blanks around it dropped, empty
// lines skipped. A file that others may read or write is refused. 1; 0 with why.
int readTokens(const std::string& path, std::vector<std::string>& tokens, std::string& why) {
  tokens.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    why = "the token file " + path + " cannot be read: " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return 0;
  }
  if ((info.st_mode & (S_IROTH | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    why = "refused: others may read the token file " + path + " (mode " + mode +
          "); take that right away (chmod o-rw)";
    ::close(fd);
    return 0;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > (1u << 20)) break;
  }
  ::close(fd);
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    const std::size_t first = line.find_first_not_of(" \t\r");
    const std::size_t last = line.find_last_not_of(" \t\r");
    if (first != std::string::npos) tokens.push_back(line.substr(first, last - first + 1));
    at = end + 1;
  }
  if (tokens.empty()) {
    why = "the token file " + path + " holds no token";
    return 0;
  }
  return 1;
}

// The limits from the settings. 1; 0 with why (a token file refused).
int readLimits(Limits& limits, std::string& why) {
  const console::AppSettings& s = console::settings();
  limits.maxRequest = s.serverMaxRequest > 0 ? s.serverMaxRequest : kDefaultMaxRequest;
  limits.maxQueue = s.serverMaxQueue > 0 ? s.serverMaxQueue : kDefaultMaxQueue;
  limits.retrySeconds = s.portRetryTime >= 0 ? s.portRetryTime : kDefaultRetrySeconds;
  limits.tokens.clear();
  if (s.serverTokenFile.empty()) return 1;
  return readTokens(std::string(s.serverTokenFile.view()), limits.tokens, why);
}

// The spool folder: made when missing (only the server's user and group may enter),
// refused when any user may write to it.
int prepareSpool(const std::string& path, std::string& why) {
  if (::mkdir(path.c_str(), 0750) != 0 && errno != EEXIST) {
    why = path + ": " + std::strerror(errno);
    return 0;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    why = path + " is not a folder";
    return 0;
  }
  if ((info.st_mode & S_IWOTH) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    why = "refused: any user may write to the spool folder " + path + " (mode " + mode +
          "), and whoever writes there prints; take that right away (chmod o-w)";
    return 0;
  }
  return 1;
}

// 1 when every address the host stands for is a loopback address.
bool loopbackOnly(const std::string& host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  bool loopback = found != nullptr;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      if ((ntohl(in->sin_addr.s_addr) >> 24) != 127) loopback = false;
    } else if (a->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      if (!IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) loopback = false;
    } else {
      loopback = false;
    }
  }
  ::freeaddrinfo(found);
  return loopback;
}

// --- where a job prints ---------------------------------------------------------------

// The port of the label that the command file names first (0 .. 3), read from the
// "Port=" line of its header; COM1 when the file names no label or its header has no
// such line. The label is not loaded: only its header's text is looked at.
int labelPortOfCommandFile(const std::string& path) {
  const std::string label = labelOfCommandFile(path);
  if (label.empty()) return 0;
  const std::string header = batch::headerNameFromLabel(label);
  if (header.empty()) return 0;
  std::FILE* hdr = std::fopen(header.c_str(), "rb");
  if (hdr == nullptr) return 0;
  int port = 0;
  char line[512];
  while (std::fgets(line, sizeof line, hdr) != nullptr) {
    std::string_view l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r' || l.back() == ' ')) {
      l.remove_suffix(1);
    }
    const std::size_t equals = l.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = l.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    if (!text::equalsIgnoreCase(key, "Port")) continue;
    std::string_view value = l.substr(equals + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    const int found = label::portIndexOf(value);
    if (found >= 0) port = found;
    break;
  }
  std::fclose(hdr);
  return port;
}

// 1 when a network printer takes a connection now (other targets: always 1; their
// job asks them itself). Nothing is sent.
bool printerAnswers(const std::string& targetText) {
  transport::PortTarget target;
  if (!transport::parsePortTarget(targetText, target) || target.kind != transport::TargetSocket) {
    return true;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(target.tcpPort);
  if (::getaddrinfo(std::string(target.name.view()).c_str(), port.c_str(), &hints, &found) != 0) {
    return false;
  }
  bool answered = false;
  for (const addrinfo* a = found; a != nullptr && !answered; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      answered = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t length = sizeof error;
      answered = ::poll(&p, 1, transport::portTimeoutMs(console::settings())) == 1 &&
                 ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return answered;
}

// --- JSON of a job -------------------------------------------------------------------

json jobJson(const StoredJob& job) {
  json serials = json::array();
  for (const SerialRange& r : job.serials) {
    serials.push_back({{"file", r.file}, {"first", r.first}, {"last", r.last}});
  }
  json j = {{"id", job.id},
            {"state", job.state},
            {"labels", job.labels},
            {"messages", job.messages},
            {"printer", job.target},
            {"created", job.created},
            {"started", job.started.empty() ? json(nullptr) : json(job.started)},
            {"ended", job.ended.empty() ? json(nullptr) : json(job.ended)},
            {"serials", serials}};
  if (!job.printer.empty()) j["printer name"] = job.printer;
  if (!job.name.empty()) j["name"] = job.name;
  if (!job.server.empty()) j["server"] = job.server;
  if (!job.source.empty()) j["source"] = job.source;
  if (gServer != nullptr) addConsoleFields(gServer->store, job, j);
  return j;
}

void sendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace) + "\n",
                  "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& message) {
  sendJson(res, status, json{{"error", message}});
}

// --- the queues and their workers -------------------------------------------------------

void workerLoop(Server& server, PrinterQueue& queue);

// The queue of a target, made (with its worker) when it is first needed. Called with
// the server's mutex held.
PrinterQueue& queueOf(Server& server, const std::string& target) {
  auto& slot = server.queues[target];
  if (!slot) {
    slot = std::make_unique<PrinterQueue>();
    slot->target = target;
    PrinterQueue* q = slot.get();
    q->startsStored = ::eventfd(0, EFD_CLOEXEC);
    q->worker = std::thread([&server, q] { workerLoop(server, *q); });
  }
  return *slot;
}

void noteDuration(Server& server, double seconds) {
  std::size_t bucket = 0;
  while (bucket < kBucketCount && seconds > kDurationBuckets[bucket]) ++bucket;
  ++server.durationCounts[bucket];
  server.durationSum += seconds;
  ++server.durationCount;
}

// The log of a run, as the print service writes it.
std::string runLog(const StoredJob& job, const JobOutcome& outcome, const std::string& startStamp,
                   double seconds) {
  std::string log = "started " + startStamp + " job " + std::to_string(job.id) + "\n";
  log += outcome.text;
  if (!log.empty() && log.back() != '\n') log += "\n";
  char figures[64];
  std::snprintf(figures, sizeof figures, ", %lld label%s, %.2f s",
                static_cast<long long>(outcome.labels), outcome.labels == 1 ? "" : "s", seconds);
  log += "ended " + logTimeStamp() + ": ";
  log += outcome.failed ? "failed (" + outcome.firstError + ")" : std::string("done");
  log += figures;
  log += "\n";
  return log;
}

// The end of a job that never printed, with a message.
void markUnprinted(StoredJob& job, const char* state, const std::string& message) {
  job.state = state;
  job.ended = isoNow();
  if (!message.empty()) job.messages.push_back(message);
  job.log += "ended " + logTimeStamp() + ": " + state +
             (message.empty() ? "" : " (" + message + ")") + ", 0 labels, 0.00 s\n";
}

// Ends a job that never printed with a message.
void endUnprinted(Server& server, StoredJob& job, const char* state, const std::string& message) {
  markUnprinted(job, state, message);
  saveJob(server.store, job);
}

// The watched file that job id stands for (null: a posted job): its run is named as
// the file and told to the service that waits for it.
FileJobInHand* fileJobInHand(Server& server, int64_t id, JobRequest& request) {
  std::lock_guard<std::mutex> hold(server.mutex);
  const auto it = server.fileJobs.find(id);
  if (it == server.fileJobs.end()) return nullptr;
  request.name = it->second->file->name;
  request.watchedFile = true;
  request.sink = &it->second->file->sink;
  return it->second;
}

// After a restart, a watched file's job that was still queued is interrupted, as the
// service treats the file it finds in its processing/ folder: 1 when job was one.
int interruptQueuedFile(Server& server, StoredJob& job) {
  if (job.source.rfind(kWatchSource, 0) != 0) return 0;
  endUnprinted(server, job, kInterrupted,
               "interrupted: the server ended before the file's job was printed; its file "
               "is not printed again on its own");
  note("interrupted job " + std::to_string(job.id));
  return 1;
}

// A job of a queue that has started: its state is printing (or waiting for printer)
// in the store.
struct StartedJob {
  StoredJob job;
  JobRequest request;
  FileJobInHand* file = nullptr;  // the watched file it stands for (null: a posted job)
  Clock::time_point started;
  std::string startStamp;
  int32_t keepJobs = 0;
};

void completeJob(Server& server, PrinterQueue& queue, const StartedJob& s, bool idle);

// Jobs handed to a queue's process at once: the one that prints and the next ones,
// ready there when the one before them ends, so that the sync of their start is
// made while the jobs before them print. Jobs are added whenever there is room and
// no earlier ones are waiting for their starts to reach the disk, as many as there
// is room for, their starts in one sync.
// (A server killed leaves only the one printing interrupted at the next start: the
// process starts no other once the server is gone, and the journal tells which one
// had started.)
constexpr std::size_t kJobsInProcess = 8;

bool isNetworkTarget(const std::string& targetText) {
  transport::PortTarget target;
  return transport::parsePortTarget(targetText, target) && target.kind == transport::TargetSocket;
}

// A printer that does not answer is tried again every few seconds until it answers
// (true: the job is printing again) or the job's retry time is over (false: the job
// failed; or, when the server stops meanwhile, it is queued again, as nothing of it
// was sent, and prints at the next start).
bool waitForPrinter(Server& server, PrinterQueue& queue, StartedJob& s, int32_t retrySeconds) {
  StoredJob& job = s.job;
  job.state = kWaiting;
  saveJob(server.store, job);
  {
    std::lock_guard<std::mutex> hold(server.mutex);
    queue.state = kWaiting;
  }
  const auto giveUp = s.started + std::chrono::seconds(retrySeconds);
  bool answered = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(server.mutex);
      queue.wake.wait_until(
          hold, std::min(giveUp, Clock::now() + std::chrono::seconds(kRetryStepSeconds)),
          [&] { return server.stopping; });
      if (server.stopping) break;
    }
    if (printerAnswers(queue.target)) {
      answered = true;
      break;
    }
    if (Clock::now() >= giveUp) break;
  }
  if (!answered) {
    bool stopping = false;
    {
      std::lock_guard<std::mutex> hold(server.mutex);
      queue.state = "idle";
      stopping = server.stopping;
    }
    if (stopping) {
      job.state = kQueued;
      job.started.clear();
      saveJob(server.store, job);
      return false;
    }
    endUnprinted(server, job, kFailed,
                 "Printer Not Ready: " + queue.target + " did not answer for " +
                     std::to_string(retrySeconds) + " s");
    std::lock_guard<std::mutex> hold(server.mutex);
    noteDuration(server, std::chrono::duration<double>(Clock::now() - s.started).count());
    return false;
  }
  job.state = kPrinting;
  saveJob(server.store, job);
  std::lock_guard<std::mutex> hold(server.mutex);
  queue.state = kPrinting;
  return true;
}

// The job read for its start (state printing, not stored yet) with its request:
// false when it is no longer queued.
void prepareStart(Server& server, PrinterQueue& queue, StartedJob& s);

bool loadForStart(Server& server, PrinterQueue& queue, int64_t id, StartedJob& s) {
  if (!loadJob(server.store, id, s.job) || s.job.state != kQueued) return false;
  prepareStart(server, queue, s);
  return true;
}

// A job about to start (its record read): printing, with its request.
void prepareStart(Server& server, PrinterQueue& queue, StartedJob& s) {
  StoredJob& job = s.job;
  s.started = Clock::now();
  s.startStamp = logTimeStamp();
  job.state = kPrinting;
  job.started = isoNow();
  {
    std::lock_guard<std::mutex> hold(server.mutex);
    s.keepJobs = console::settings().serverKeepJobs;
  }
  JobRequest& request = s.request;
  request.id = job.id;
  request.commandFile = commandFilePath(server.store, job.id);
  // A shared store's jobs are settled by their leases, not by a journal.
  if (server.store.shared == nullptr) request.journal = journalFolder(server.store.spool);
  request.name = "job " + std::to_string(job.id);
  if (!job.printer.empty()) request.target = job.target;
  s.file = fileJobInHand(server, job.id, request);
  request.outputCopy = keptOutputPath(server.store, job.id);
  request.sendAsIs = reprintedJob(job) > 0;
  if (request.sendAsIs && queue.target != kJobFileTarget) request.reprintTarget = queue.target;
  request.mayComeBack = isNetworkTarget(queue.target);
}

// Stores the starts of the jobs together with the ends of the jobs before them
// (ended), in one sync; the ended jobs are then complete.
void storeStarts(Server& server, PrinterQueue& queue, std::vector<StartedJob>& jobs,
                 std::vector<StartedJob>& ended) {
  std::vector<const StoredJob*> writes;
  for (const StartedJob& s : ended) writes.push_back(&s.job);
  for (const StartedJob& s : jobs) writes.push_back(&s.job);
  saveJobs(server.store, writes);
  {
    std::lock_guard<std::mutex> hold(server.mutex);
    queue.state = kPrinting;
  }
  for (const StartedJob& s : ended) completeJob(server, queue, s, false);
  ended.clear();
}

// Starts a queued job: its state becomes printing (on the disk before anything of it
// is sent, so that a server killed from here on never prints it again on its own),
// together with the ends of the jobs before it (ended), which are then complete.
// With probe, its printer is looked at first and waited for when it does not answer
// (nothing is sent before it does, so a job that gives up has printed nothing);
// without, the job in hand before it has just reached the printer, and a printer that
// no longer answers sends the job back unanswered. true when the job may go to the
// queue's process; false when it ended (or is queued again) without printing.
bool startJob(Server& server, PrinterQueue& queue, int64_t id, bool probe, StartedJob& s,
              std::vector<StartedJob>& ended) {
  if (!loadForStart(server, queue, id, s)) return false;
  std::vector<StartedJob> one(1);
  one[0] = std::move(s);
  storeStarts(server, queue, one, ended);
  s = std::move(one[0]);
  int32_t retrySeconds = 0;
  {
    std::lock_guard<std::mutex> hold(server.mutex);
    retrySeconds = server.limits.retrySeconds;
  }
  return !(probe && queue.target != kJobFileTarget && !printerAnswers(queue.target) &&
           !waitForPrinter(server, queue, s, retrySeconds));
}

// 1 when the queue's process prints as the job needs: started after the last reading
// of quillbox.ini, to the same named printer's target (or to the ports). Called with
// the server's mutex held.
bool processFits(const Server& server, const PrinterQueue& queue, const JobRequest& request) {
  return queue.generation == server.settingsGeneration && queue.processTarget == request.target;
}

// Makes the queue's process fit the job, ending one that does not (the next one has
// the new settings). Only while no job is in hand there.
void fitProcess(Server& server, PrinterQueue& queue, JobRequest& request) {
  std::lock_guard<std::mutex> hold(server.mutex);
  request.jobFileCreated = server.jobFileCreated;
  if (!processFits(server, queue, request)) {
    if (queue.processFd >= 0) ::close(queue.processFd);
    queue.processFd = -1;
    queue.generation = server.settingsGeneration;
    queue.processTarget = request.target;
  }
}

// A job left the queue's hands: whoever waits for it is told. idle: no other job is
// in hand.
void jobLeft(Server& server, PrinterQueue& queue, int64_t id, bool idle = true) {
  {
    std::lock_guard<std::mutex> hold(server.mutex);
    if (idle) queue.state = "idle";
    server.active.erase(id);
  }
  server.jobEnded.notify_all();
}

// Removes what the trash holds: at first whatever an earlier run left there, then the
// kept outputs moved there, until the server stops and none is left.
void sweepLoop(Server& server) {
  std::error_code ignored;
  for (const auto& left : std::filesystem::directory_iterator(trashFolder(server.store), ignored)) {
    std::filesystem::remove_all(left.path(), ignored);
  }
  std::unique_lock<std::mutex> hold(server.sweepMutex);
  for (;;) {
    server.sweepWake.wait(hold,
                          [&server] { return server.sweepStopping || !server.sweepPaths.empty(); });
    if (server.sweepPaths.empty()) return;
    std::vector<std::string> paths;
    paths.swap(server.sweepPaths);
    hold.unlock();
    for (const std::string& path : paths) std::filesystem::remove_all(path, ignored);
    hold.lock();
  }
}

// Takes the outcome of a job that ran into its record (not stored yet), and keeps
// its output for the latest jobs only.
void endJob(Server& server, StartedJob& s, const JobOutcome& outcome) {
  StoredJob& job = s.job;
  const double seconds = std::chrono::duration<double>(Clock::now() - s.started).count();
  if (outcome.jobFileCreated) {
    std::lock_guard<std::mutex> hold(server.mutex);
    server.jobFileCreated = true;
  }
  job.state = outcome.failed ? kFailed : kDone;
  job.labels = outcome.labels;
  job.messages.insert(job.messages.end(), outcome.messages.begin(), outcome.messages.end());
  job.serials = outcome.serials;
  job.ended = isoNow();
  job.seconds = seconds;
  job.log = runLog(job, outcome, s.startStamp, seconds);
  std::vector<std::string> trashed;
  finishConsoleJob(server.store, job, s.keepJobs, &trashed);
  if (!trashed.empty()) {
    {
      std::lock_guard<std::mutex> hold(server.sweepMutex);
      server.sweepPaths.insert(server.sweepPaths.end(), trashed.begin(), trashed.end());
    }
    server.sweepWake.notify_one();
  }
  // The kept output is not synced (its job's end is not either): its size tells
  // whether it survived whole.
  struct stat info {};
  job.outputBytes =
      !s.request.outputCopy.empty() && ::stat(s.request.outputCopy.c_str(), &info) == 0
          ? static_cast<int64_t>(info.st_size)
          : -1;
}

// A job whose end is stored: counted, and whoever waits for it is told. idle: no
// other job is in hand.
void completeJob(Server& server, PrinterQueue& queue, const StartedJob& s, bool idle) {
  {
    std::lock_guard<std::mutex> hold(server.mutex);
    noteDuration(server, s.job.seconds);
  }
  jobLeft(server, queue, s.job.id, idle);
}

// Stores the end of a job on its own. It need not be synced: lost to a power cut, it
// leaves the job printing, and so interrupted at the next start, never printed again.
void storeEnd(Server& server, PrinterQueue& queue, const StartedJob& s, bool idle) {
  const int64_t id = s.job.id;
  const double seconds = s.job.seconds;
  ++queue.endsPending;
  saveJobSoon(server.store, s.job, [&server, &queue, id, seconds, idle] {
    --queue.endsPending;
    {
      std::lock_guard<std::mutex> hold(server.mutex);
      noteDuration(server, seconds);
    }
    jobLeft(server, queue, id, idle);
  });
}

void storeEnds(Server& server, PrinterQueue& queue, std::vector<StartedJob>& ended, bool idle) {
  for (const StartedJob& s : ended) storeEnd(server, queue, s, idle);
  ended.clear();
}

// A watched file's job tells its service how its run went (ran: to its end).
void tellFile(Server& server, StartedJob& s, const JobOutcome& outcome, int ran) {
  if (s.file == nullptr) return;
  std::lock_guard<std::mutex> hold(server.mutex);
  s.file->outcome = outcome;
  s.file->ran = ran;
}

// Stores how a job that could not run ended. idle: no other job is in hand.
void finishJob(Server& server, PrinterQueue& queue, StartedJob& s, const JobOutcome& outcome,
               bool idle = true) {
  tellFile(server, s, outcome, 0);
  endJob(server, s, outcome);
  storeEnd(server, queue, s, idle);
}

// Jobs that were handed to the process but never started there (skipped after an
// unanswered job, or after a job whose process ended) go back to the head of the
// queue, in their order, as queued jobs.
void requeue(Server& server, PrinterQueue& queue, std::deque<StartedJob>& jobs) {
  for (StartedJob& s : jobs) {
    s.job.state = kQueued;
    s.job.started.clear();
    saveJob(server.store, s.job);
  }
  std::lock_guard<std::mutex> hold(server.mutex);
  for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) queue.jobs.push_front(it->job.id);
  jobs.clear();
}

// Stores the starts of the jobs (state printing, synced) and returns at once: they
// wait in starting until the store tells the worker that their starts are on the disk
// (handOverStarted), and meanwhile the worker reads the ends of the jobs before them.
// Without the store's word (no event counter) the starts are stored here and now.
void startSoon(Server& server, PrinterQueue& queue, std::vector<StartedJob>& batch,
               std::vector<StartedJob>& starting) {
  if (queue.startsStored < 0) {
    std::vector<StartedJob> none;
    storeStarts(server, queue, batch, none);
  } else {
    std::vector<const StoredJob*> writes;
    for (const StartedJob& s : batch) writes.push_back(&s.job);
    const int told = queue.startsStored;
    saveJobsSoon(server.store, writes, [told] {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(told, &one, sizeof one);
    });
    std::lock_guard<std::mutex> hold(server.mutex);
    queue.state = kPrinting;
  }
  starting = std::move(batch);
}

// Waits until the starts of the jobs in starting are on the disk.
void awaitStarts(PrinterQueue& queue, const std::vector<StartedJob>& starting) {
  if (starting.empty() || queue.startsStored < 0) return;
  uint64_t count = 0;
  while (::read(queue.startsStored, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

// Jobs whose starts are on the disk go to the process, in their order; those that
// cannot go now (the process does not fit them, or is gone, or the server stops) go
// back to the head of the queue.
void handOverStarted(Server& server, PrinterQueue& queue, std::vector<StartedJob>& starting,
                     std::deque<StartedJob>& inProcess, bool& resume) {
  std::deque<StartedJob> back;
  for (StartedJob& b : starting) {
    bool fits = false;
    {
      std::lock_guard<std::mutex> hold(server.mutex);
      fits = processFits(server, queue, b.request) && !server.stopping;
    }
    JobOutcome unused;
    b.request.resume = resume;
    if (!back.empty() || !fits || !sendQueuedJob(b.request, unused, queue.processFd, false)) {
      // It goes once the jobs in hand have ended.
      back.push_back(std::move(b));
      continue;
    }
    resume = false;
    inProcess.push_back(std::move(b));
  }
  starting.clear();
  requeue(server, queue, back);
}

// Before jobs go back to the queue, the ones whose starts are being stored join
// their end (they never went to the process), so that the order stays.
void takeBackStarting(PrinterQueue& queue, std::vector<StartedJob>& starting,
                      std::deque<StartedJob>& jobs) {
  awaitStarts(queue, starting);
  for (StartedJob& s : starting) jobs.push_back(std::move(s));
  starting.clear();
}

// 1 when the starts being stored are on the disk before the end of the job in hand
// comes (both are waited for, whichever is first).
bool startsFirst(const PrinterQueue& queue) {
  pollfd p[2] = {{queue.startsStored, POLLIN, 0}, {queue.processFd, POLLIN, 0}};
  for (;;) {
    const int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    return (p[0].revents & POLLIN) != 0;
  }
}

// The worker of a queue: starts its jobs in arrival order and hands them to the
// queue's process, the next ones (their starts stored meanwhile) while the ones
// before them print, and stores how each ended.
void sharedWorkerLoop(Server& server, PrinterQueue& queue);

void workerLoop(Server& server, PrinterQueue& queue) {
  if (server.store.shared != nullptr) {
    sharedWorkerLoop(server, queue);
    return;
  }
  std::deque<StartedJob> inProcess;  // handed over, oldest first
  std::vector<StartedJob> starting;  // after them: their starts are being stored
  std::vector<StartedJob> ended;     // ran; their ends are not stored yet
  bool resume = false;               // the next job handed over resumes the process
  for (;;) {
    // Hand over what may go now.
    while (inProcess.size() < kJobsInProcess) {
      if (!inProcess.empty() || !starting.empty()) {
        // The printer has taken the job in hand: the next ones go without a look.
        if (!starting.empty()) break;
        std::vector<int64_t> ids;
        {
          std::lock_guard<std::mutex> hold(server.mutex);
          while (!server.stopping && !queue.jobs.empty() &&
                 ids.size() < kJobsInProcess - inProcess.size()) {
            ids.push_back(queue.jobs.front());
            queue.jobs.pop_front();
          }
        }
        std::vector<StartedJob> batch;
        for (const int64_t id : ids) {
          StartedJob b;
          if (loadForStart(server, queue, id, b)) {
            batch.push_back(std::move(b));
          } else {
            jobLeft(server, queue, id, false);
          }
        }
        if (batch.empty()) break;
        storeEnds(server, queue, ended, false);
        startSoon(server, queue, batch, starting);
        if (queue.startsStored < 0) handOverStarted(server, queue, starting, inProcess, resume);
        break;
      }
      int64_t id = 0;
      {
        std::unique_lock<std::mutex> hold(server.mutex);
        if (inProcess.empty() && ended.empty()) {
          queue.wake.wait(hold, [&] { return server.stopping || !queue.jobs.empty(); });
        }
        if (server.stopping || queue.jobs.empty()) break;
        id = queue.jobs.front();
        queue.jobs.pop_front();
      }
      // No job in hand: the printer is looked at first, and the process made to fit.
      StartedJob next;
      if (!startJob(server, queue, id, true, next, ended)) {
        jobLeft(server, queue, id);
        continue;
      }
      JobOutcome outcome;
      next.request.resume = resume;
      // Nothing is in hand and every end before it is written: the journal's lines
      // before it tell nothing more.
      next.request.freshJournal = queue.endsPending.load() == 0;
      fitProcess(server, queue, next.request);
      if (!sendQueuedJob(next.request, outcome, queue.processFd, true)) {
        finishJob(server, queue, next, outcome);
        continue;
      }
      resume = false;
      inProcess.push_back(std::move(next));
    }
    storeEnds(server, queue, ended, inProcess.empty() && starting.empty());
    // Jobs whose starts are on the disk go to the process as soon as they are.
    if (!starting.empty() && (inProcess.empty() || startsFirst(queue))) {
      awaitStarts(queue, starting);
      handOverStarted(server, queue, starting, inProcess, resume);
      continue;
    }
    if (inProcess.empty()) {
      std::lock_guard<std::mutex> hold(server.mutex);
      if (server.stopping) {
        if (queue.processFd >= 0) ::close(queue.processFd);
        queue.processFd = -1;
        return;
      }
      continue;
    }
    StartedJob current = std::move(inProcess.front());
    inProcess.pop_front();
    JobOutcome outcome;
    const int ran =
        readQueuedJob(server.hooks.isErrorReport, outcome, queue.processFd, current.request.sink);
    if (!ran) {
      // The process ended with this job; the ones handed over after it never started.
      takeBackStarting(queue, starting, inProcess);
      requeue(server, queue, inProcess);
    } else if (outcome.skipped) {
      // The server stops: this one and the ones after it never started.
      inProcess.push_front(std::move(current));
      takeBackStarting(queue, starting, inProcess);
      requeue(server, queue, inProcess);
      continue;
    } else if (outcome.unanswered) {
      // Nothing of it reached the printer: the jobs after it were skipped, and it goes
      // again, first, once the printer answers.
      for (std::size_t i = 0; i < inProcess.size(); ++i) {
        JobOutcome skipped;
        if (!readQueuedJob(server.hooks.isErrorReport, skipped, queue.processFd)) break;
      }
      takeBackStarting(queue, starting, inProcess);
      requeue(server, queue, inProcess);
      storeEnds(server, queue, ended, true);
      resume = true;
      int32_t retrySeconds = 0;
      {
        std::lock_guard<std::mutex> hold(server.mutex);
        retrySeconds = server.limits.retrySeconds;
      }
      if (!waitForPrinter(server, queue, current, retrySeconds)) {
        jobLeft(server, queue, current.job.id);
        continue;
      }
      current.request.resume = true;
      current.request.freshJournal = false;
      JobOutcome again;
      if (!sendQueuedJob(current.request, again, queue.processFd, true)) {
        finishJob(server, queue, current, again);
        continue;
      }
      resume = false;
      inProcess.push_front(std::move(current));
      continue;
    }
    tellFile(server, current, outcome, ran);
    endJob(server, current, outcome);
    ended.push_back(std::move(current));
  }
}

// The queue a new job goes to: the named printer's target, the job file on a PC
// without /PCPORT, else the target of its label's port.
std::string queueTargetOf(Server& server, const std::string& printer,
                          const std::string& commandFile) {
  if (!printer.empty()) {
    std::string target;
    transport::namedPrinterTarget(console::settings(), printer, target);
    return target;
  }
  if (server.jobFileMode) return kJobFileTarget;
  return transport::portTargetText(console::settings(), labelPortOfCommandFile(commandFile));
}

// Queues a job that the store holds as queued. Called with the server's mutex held.
void enqueue(Server& server, const std::string& target, int64_t id) {
  if (server.store.shared != nullptr) {
    // The shared store is the queue: the worker of the target, when this server drives
    // it, looks at once instead of at its next look.
    const auto it = server.queues.find(target);
    if (it != server.queues.end()) {
      it->second->poked = true;
      it->second->wake.notify_one();
    }
    return;
  }
  PrinterQueue& q = queueOf(server, target);
  q.jobs.push_back(id);
  server.active.insert(id);
  q.wake.notify_one();
}

// --- a shared store ------------------------------------------------------------------

// A target that this server drives, and the printer names it has there.
struct DrivenTarget {
  std::string target;
  std::vector<std::string> names;
};

// What this server prints from a shared store: its named printers (by name), and the
// jobs without a printer name of its ports' targets, or of the job file on a PC
// without /PCPORT. Called with the server's mutex held.
std::vector<DrivenTarget> drivenTargets(const Server& server) {
  std::vector<DrivenTarget> driven;
  const auto add = [&driven](const std::string& target, const std::string& name) {
    if (target.empty()) return;
    for (DrivenTarget& d : driven) {
      if (d.target == target) {
        if (!name.empty()) d.names.push_back(name);
        return;
      }
    }
    driven.push_back(DrivenTarget{target, {}});
    if (!name.empty()) driven.back().names.push_back(name);
  };
  if (server.jobFileMode) {
    add(kJobFileTarget, "");
  } else {
    for (int i = 0; i < 4; ++i) add(transport::portTargetText(console::settings(), i), "");
  }
  for (const console::NamedPrinter& p : console::settings().namedPrinters) {
    add(std::string(p.target.view()), std::string(p.name.view()));
  }
  return driven;
}

// A worker for every target this server drives (at start, and after SIGHUP for the
// new ones). Called with the server's mutex held.
void startSharedWorkers(Server& server) {
  for (const DrivenTarget& d : drivenTargets(server)) queueOf(server, d.target);
}

// Prints a job that this server's claim made printing in the shared store, on its
// own (the claim of the next one waits for its end): waits for its printer, hands it
// to the queue's process, and stores how it ended.
void printClaimedJob(Server& server, PrinterQueue& queue, StartedJob& s) {
  prepareStart(server, queue, s);
  int32_t retrySeconds = 0;
  {
    std::lock_guard<std::mutex> hold(server.mutex);
    retrySeconds = server.limits.retrySeconds;
  }
  if (queue.target != kJobFileTarget && !printerAnswers(queue.target) &&
      !waitForPrinter(server, queue, s, retrySeconds)) {
    jobLeft(server, queue, s.job.id);
    return;
  }
  fitProcess(server, queue, s.request);
  for (;;) {
    JobOutcome outcome;
    if (!sendQueuedJob(s.request, outcome, queue.processFd, true)) {
      finishJob(server, queue, s, outcome);
      return;
    }
    const int ran =
        readQueuedJob(server.hooks.isErrorReport, outcome, queue.processFd, s.request.sink);
    if (ran && outcome.skipped) {
      // The server stops: it never started, and goes back to the shared queue.
      s.job.state = kQueued;
      s.job.started.clear();
      saveJob(server.store, s.job);
      jobLeft(server, queue, s.job.id);
      return;
    }
    if (ran && outcome.unanswered) {
      // Nothing of it reached the printer: it goes again once the printer answers.
      if (!waitForPrinter(server, queue, s, retrySeconds)) {
        jobLeft(server, queue, s.job.id);
        return;
      }
      s.request.resume = true;
      continue;
    }
    tellFile(server, s, outcome, ran);
    endJob(server, s, outcome);
    storeEnd(server, queue, s, true);
    return;
  }
}

// A shared store's queue worker: takes the oldest job of its target that no server
// has in hand, prints it, and looks again; with none, looks again shortly (or when a
// job is posted to this server). A store that cannot be reached is looked at again
// in the same way: nothing is taken until it is back.
void sharedWorkerLoop(Server& server, PrinterQueue& queue) {
  for (;;) {
    std::vector<std::string> names;
    bool driven = false;
    {
      std::lock_guard<std::mutex> hold(server.mutex);
      if (server.stopping) break;
      queue.poked = false;
      for (const DrivenTarget& d : drivenTargets(server)) {
        if (d.target == queue.target) {
          names = d.names;
          driven = true;
        }
      }
    }
    StartedJob s;
    if (driven && claimJob(server.store, queue.target, names, s.job) == 1) {
      {
        std::lock_guard<std::mutex> hold(server.mutex);
        server.active.insert(s.job.id);
        queue.state = kPrinting;
      }
      printClaimedJob(server, queue, s);
      continue;
    }
    std::unique_lock<std::mutex> hold(server.mutex);
    queue.wake.wait_for(hold, std::chrono::milliseconds(kSharedPollMs),
                        [&] { return server.stopping || queue.poked; });
  }
  std::lock_guard<std::mutex> hold(server.mutex);
  if (queue.processFd >= 0) ::close(queue.processFd);
  queue.processFd = -1;
}

// Cancels a job of a shared store while it is still queued, whichever server took it
// in; 409 once a server has started it.
void cancelSharedJob(Server& server, StoredJob& job, httplib::Response& res) {
  StoredJob ended = job;
  markUnprinted(ended, kCancelled, "");
  const int cancelled = job.state == kQueued ? endQueuedJob(server.store, ended) : 0;
  if (cancelled < 0) {
    std::string why;
    sharedStoreReachable(server.store, why);
    sendError(res, 503, why.empty() ? "the job store failed" : why);
    return;
  }
  if (cancelled == 0) {
    loadJob(server.store, job.id, job);
    sendError(res, 409,
              "job " + std::to_string(job.id) + " is " + job.state +
                  ": only a queued job can be cancelled");
    return;
  }
  server.jobEnded.notify_all();
  sendJson(res, 200, jobJson(ended));
}

// Renews this server's leases a few times in each lease and turns the jobs whose
// lease ran out (on any server) into interrupted ones, until the server's jobs in
// hand have ended.
void keepSharedLeases(Server& server, int leaseSeconds) {
  const auto step = std::chrono::milliseconds(std::max(200, leaseSeconds * 1000 / 4));
  const auto interrupt = [](StoredJob& job) {
    markUnprinted(job, kInterrupted,
                  "interrupted: the server that had the job in hand (" + job.server +
                      ") did not renew its lease; it is not printed again on its own");
  };
  for (;;) {
    std::vector<std::string> names;
    std::vector<std::string> targets;
    std::vector<int64_t> inHand;
    {
      std::lock_guard<std::mutex> hold(server.mutex);
      inHand.assign(server.active.begin(), server.active.end());
      for (const DrivenTarget& d : drivenTargets(server)) {
        targets.push_back(d.target);
        names.insert(names.end(), d.names.begin(), d.names.end());
      }
    }
    std::vector<int64_t> interrupted;
    keepLeases(server.store, inHand, names, targets, interrupt, interrupted);
    for (const int64_t id : interrupted) note("interrupted job " + std::to_string(id));
    std::unique_lock<std::mutex> hold(server.mutex);
    if (server.keeperWake.wait_for(hold, step, [&] { return server.keeperStopping; })) return;
  }
}

// Wakes the queue workers whenever the shared store tells of a job that may be taken,
// until the lease keeper stops.
void listenForSharedNews(Server& server) {
  for (;;) {
    const int news = waitForSharedNews(server.store, kSharedNewsMs);
    std::lock_guard<std::mutex> hold(server.mutex);
    if (server.keeperStopping) return;
    if (news != 1) continue;
    for (auto& [target, queue] : server.queues) {
      queue->poked = true;
      queue->wake.notify_one();
    }
  }
}

// --- requests ---------------------------------------------------------------------

// After a call of the store that found nothing: when the store is a shared one that
// cannot be reached, the answer is 503 (sent here, true) rather than "no such job".
bool answeredStoreLost(Server& server, httplib::Response& res) {
  std::string why;
  if (server.store.shared == nullptr || sharedStoreReachable(server.store, why)) return false;
  sendError(res, 503, why);
  return true;
}

bool parseId(const std::string& text, int64_t& id) {
  if (text.empty() || text.size() > 18) return false;
  id = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    id = id * 10 + (c - '0');
  }
  return true;
}

// 1 when the request carries one of the tokens (or none is asked).
bool authorised(const Server& server, const httplib::Request& req) {
  if (server.limits.tokens.empty()) return true;
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  if (header.size() <= kBearer.size() || header.compare(0, kBearer.size(), kBearer) != 0) {
    return false;
  }
  const std::string_view given = std::string_view(header).substr(kBearer.size());
  bool match = false;
  for (const std::string& token : server.limits.tokens) {
    // Every byte is compared, so that the time taken tells nothing of the token.
    unsigned diff = given.size() == token.size() ? 0u : 1u;
    for (std::size_t i = 0; i < token.size(); ++i) {
      diff |= static_cast<unsigned char>(token[i]) ^
              static_cast<unsigned char>(i < given.size() ? given[i] : 0);
    }
    if (diff == 0) match = true;
  }
  return match;
}

// Waits up to seconds for the job to leave the active jobs; true when it did.
bool waitForEnd(Server& server, int64_t id, int seconds) {
  if (server.store.shared != nullptr) {
    // Any server may print it: its row says when it ended.
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      StoredJob job;
      if (loadJob(server.store, id, job) && isEndState(job.state)) return true;
      std::unique_lock<std::mutex> hold(server.mutex);
      if (server.stopping || Clock::now() >= until) return false;
      server.jobEnded.wait_for(hold, std::chrono::milliseconds(kSharedWaitStepMs));
    }
  }
  std::unique_lock<std::mutex> hold(server.mutex);
  return server.jobEnded.wait_for(hold, std::chrono::seconds(seconds), [&] {
    return server.active.count(id) == 0 || server.stopping;
  }) && server.active.count(id) == 0;
}

// The answer to a new job: 201 with the job, or with ?wait=S the job once it ended
// (200), or as it stands when it has not (202).
void answerNewJob(Server& server, const httplib::Request& req, httplib::Response& res, int64_t id) {
  res.set_header("Location", "/jobs/" + std::to_string(id));
  int status = 201;
  if (req.has_param("wait")) {
    int seconds = std::atoi(req.get_param_value("wait").c_str());
    seconds = std::clamp(seconds, 0, kMaxWaitSeconds);
    status = waitForEnd(server, id, seconds) ? 200 : 202;
  }
  StoredJob job;
  if (!loadJob(server.store, id, job)) {
    if (!answeredStoreLost(server, res)) sendError(res, 500, "the job store cannot be read");
    return;
  }
  sendJson(res, status, jobJson(job));
}

// Whether a new job may be queued now; otherwise answers (503, or 400 for an
// unknown printer is left to the job). Called with the server's mutex held.
bool queueHasRoom(Server& server) {
  if (server.store.shared != nullptr) return openJobCount(server.store) < server.limits.maxQueue;
  return static_cast<int64_t>(server.active.size()) < server.limits.maxQueue;
}

// An XML request names its job (_JOBNAME) and may name its printer (_PRINTERNAME):
// the printer is the request's when the query names none and every label of the
// request names the same one. A command file, or a request that cannot be read
// (its job reports why), changes nothing.
void requestNameAndPrinter(const std::string& spooled, std::string& name, std::string& printer) {
  std::FILE* file = std::fopen(spooled.c_str(), "rb");
  if (file == nullptr) return;
  std::string body;
  char block[8192];
  std::size_t n = 0;
  while (body.size() <= batch::kMaxRequestBytes &&
         (n = std::fread(block, 1, sizeof block, file)) > 0) {
    body.append(block, n);
    if (!batch::isXmlRequest(body)) break;
  }
  std::fclose(file);
  batch::XmlRequest request;
  std::string error;
  if (!batch::isXmlRequest(body) || !batch::readXmlRequest(body, request, error)) return;
  name = request.jobName;
  if (!printer.empty() || request.labels.empty()) return;
  for (const batch::RequestLabel& label : request.labels) {
    if (label.printerName != request.labels.front().printerName) return;
  }
  printer = request.labels.front().printerName;
}

// Stores the job as failed at once with the message: 1, or 0 when it cannot be stored.
int addFailedAtOnce(Server& server, StoredJob& job, const std::string& message) {
  job.state = kFailed;
  job.ended = job.created;
  job.messages.push_back(message);
  job.log = "ended " + logTimeStamp() + ": failed (" + message + "), 0 labels, 0.00 s\n";
  return addEndedJob(server.store, job);
}

// A request that fails before it is queued (an unknown printer, a value the label
// cannot take) is still a job of the store: it is stored as failed with its message
// and answered as a new job is.
void answerFailedAtOnce(Server& server, const httplib::Request& req, httplib::Response& res,
                        StoredJob& job, const std::string& message) {
  if (!addFailedAtOnce(server, job, message)) {
    sendError(res, 500, "the job cannot be stored");
    return;
  }
  res.set_header("Location", "/jobs/" + std::to_string(job.id));
  sendJson(res, req.has_param("wait") ? 200 : 201, jobJson(job));
}

// Takes the command file of a request into the store and queues it; answers.
void acceptJob(Server& server, const httplib::Request& req, httplib::Response& res,
               const std::string& incoming, const std::string& asked, const std::string& source) {
  StoredJob job;
  job.state = kQueued;
  job.printer = asked;
  requestNameAndPrinter(incoming, job.name, job.printer);
  const std::string& printer = job.printer;
  job.source = source;
  job.created = isoNow();
  std::string target;
  bool unknown = false;
  {
    std::lock_guard<std::mutex> hold(server.mutex);
    if (!queueHasRoom(server)) {
      ::unlink(incoming.c_str());
      sendError(res, 503,
                "the queue is full (" + std::to_string(server.limits.maxQueue) +
                    " jobs); try again later");
      return;
    }
    target = queueTargetOf(server, printer, incoming);
    unknown = !printer.empty() && target.empty();
  }
  // A shared store's job may name a printer that only another server drives.
  if (unknown && server.store.shared != nullptr) {
    unknown = !sharedPrinterDriven(server.store, printer);
  }
  if (unknown) {
    // An unknown printer fails the job, with a message that names it.
    ::unlink(incoming.c_str());
    answerFailedAtOnce(server, req, res, job, "Unknown printer: " + printer);
    return;
  }
  job.target = target;
  if (!addJob(server.store, incoming, job)) {
    std::string why;
    if (server.store.shared != nullptr && !sharedStoreReachable(server.store, why)) {
      sendError(res, 503, why);
      return;
    }
    sendError(res, 500, "the job cannot be stored");
    return;
  }
  // Its printer's queue prints one job after another: the file of its kept output is
  // made here, where requests are taken side by side.
  prepareOutputCopy(keptOutputPath(server.store, job.id));
  {
    std::lock_guard<std::mutex> hold(server.mutex);
    if (server.stopping) {
      sendError(res, 503, "the server is stopping; the job prints at its next start");
      return;
    }
    enqueue(server, target, job.id);
  }
  answerNewJob(server, req, res, job.id);
}

void postJobs(Server& server, const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& reader) {
  std::string printer = req.has_param("printer") ? req.get_param_value("printer") : "";
  std::string incoming;
  const int fd = createIncomingFile(server.store, incoming);
  if (fd < 0) {
    sendError(res, 500, std::string("the spool cannot take the job: ") + std::strerror(errno));
    return;
  }
  int64_t limit = 0;
  {
    std::lock_guard<std::mutex> hold(server.mutex);
    limit = server.limits.maxRequest;
  }
  const std::string declared = req.get_header_value("Content-Length");
  if (!declared.empty() && std::strtoll(declared.c_str(), nullptr, 10) > limit) {
    ::close(fd);
    ::unlink(incoming.c_str());
    sendError(res, 413, "the request is larger than " + std::to_string(limit) + " bytes");
    return;
  }
  // The body goes to the spool as it arrives: memory stays bounded whatever its size.
  int64_t received = 0;
  bool tooLarge = false;
  bool failed = false;
  const bool whole = reader([&](const char* data, std::size_t length) {
    received += static_cast<int64_t>(length);
    if (received > limit) {
      tooLarge = true;
      return false;
    }
    if (!writeAll(fd, data, length)) {
      failed = true;
      return false;
    }
    return true;
  });
  // A form-encoded body has been read by the library already.
  if (received == 0 && !req.body.empty() && whole) {
    if (static_cast<int64_t>(req.body.size()) > limit) {
      tooLarge = true;
    } else if (!writeAll(fd, req.body.data(), req.body.size())) {
      failed = true;
    }
  }
  // The store syncs the file with the job's row (one sync for the requests of the
  // moment).
  const bool written = !tooLarge && !failed && whole;
  ::close(fd);
  if (tooLarge) {
    ::unlink(incoming.c_str());
    sendError(res, 413, "the request is larger than " + std::to_string(limit) + " bytes");
    return;
  }
  if (!written) {
    ::unlink(incoming.c_str());
    sendError(res, whole ? 500 : 400,
              whole ? "the spool cannot take the job" : "the body is incomplete");
    return;
  }
  acceptJob(server, req, res, incoming, printer, "POST /jobs");
}

// A command-file value in quotes: the quote character is one that no value holds.
char pickQuote(const std::vector<std::string>& values) {
  for (const char q : std::string_view("\"'|~^`#")) {
    bool used = false;
    for (const std::string& v : values) {
      if (v.find(q) != std::string::npos) used = true;
    }
    if (!used) return q;
  }
  return 0;
}

void postLabelPrint(Server& server, const httplib::Request& req, httplib::Response& res,
                    const std::string& name) {
  const json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    sendError(res, 400, "the body is not a JSON object");
    return;
  }
  long long quantity = -1;
  if (body.contains("quantity")) {
    if (!body["quantity"].is_number_integer() || body["quantity"].get<long long>() < 0) {
      sendError(res, 400, "quantity is not a whole number of 0 or more");
      return;
    }
    quantity = body["quantity"].get<long long>();
  }
  std::string printer;
  if (body.contains("printer")) {
    if (!body["printer"].is_string()) {
      sendError(res, 400, "printer is not a text");
      return;
    }
    printer = body["printer"].get<std::string>();
  }
  std::vector<std::pair<std::string, std::string>> fields;
  std::string badField;
  uint32_t badChar = 0;
  if (body.contains("fields")) {
    if (!body["fields"].is_object()) {
      sendError(res, 400, "fields is not an object");
      return;
    }
    for (const auto& [key, value] : body["fields"].items()) {
      if (!value.is_string()) {
        sendError(res, 400, "the value of field " + key + " is not a text");
        return;
      }
      std::string fieldName;
      std::string bytes;
      uint32_t bad = 0;
      if (!utf8ToWindows1252(key, fieldName, bad) || fieldName.empty() ||
          fieldName.find_first_of(" =\"'|~^`#@-;") != std::string::npos) {
        sendError(res, 400, "the field name " + key + " cannot be given in a command file");
        return;
      }
      if (!utf8ToWindows1252(value.get<std::string>(), bytes, bad) && badField.empty()) {
        badField = key;
        badChar = bad;
      }
      fields.emplace_back(fieldName, bytes);
    }
  }
  if (!checkRequiredFields(name, body, res)) return;
  std::string labelName;
  uint32_t bad = 0;
  if (!utf8ToWindows1252(name, labelName, bad)) {
    sendError(res, 400, "the label name cannot be given in a command file");
    return;
  }
  std::vector<std::string> values;
  for (const auto& f : fields) values.push_back(f.second);
  const char quote = pickQuote(values);
  std::string command;
  if (quote == 0) {
    sendError(res, 400, "the values hold every quote character a command file knows");
    return;
  }
  // The label's name comes first, in the usual quotes; then the quote character
  // of the values when it is another.
  if (labelName.find('"') != std::string::npos) {
    sendError(res, 400, "a label name cannot hold a quote");
    return;
  }
  command = "LABELNAME = \"" + labelName + "\"\r\n";
  if (quote != '"') command += "DELIMITER = \"" + std::string(1, quote) + "\"\r\n";
  const std::string q(1, quote);
  for (const auto& [field, value] : fields) command += field + " = " + q + value + q + "\r\n";
  if (quantity >= 0) command += "LABELQUANTITY = " + std::to_string(quantity) + "\r\n";

  if (!badField.empty()) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", badChar);
    StoredJob job;
    job.printer = printer;
    job.source = "POST /labels/" + name + "/print";
    job.created = isoNow();
    answerFailedAtOnce(server, req, res, job,
                       "Field " + badField + ": the character " + code +
                           " has no Windows-1252 code and cannot be printed");
    return;
  }
  std::string incoming;
  const int fd = createIncomingFile(server.store, incoming);
  if (fd < 0 || !writeAll(fd, command.data(), command.size())) {
    if (fd >= 0) ::close(fd);
    ::unlink(incoming.c_str());
    sendError(res, 500, "the spool cannot take the job");
    return;
  }
  ::close(fd);
  acceptJob(server, req, res, incoming, printer, "POST /labels/" + name + "/print");
}

// --- labels, read in a child process ---------------------------------------------------

const char* quantitySourceName(int source) {
  switch (source) {
    case label::SourceFixed:
      return "fixed";
    case label::SourceKeyboard:
      return "prompt";
    case label::SourceFormula:
      return "formula";
    case label::SourceDatabase:
      return "database";
    default:
      return "other";
  }
}

// The description of the label named name (without ".hdr"); null when it cannot be
// loaded. Loads the label: call in a child process only.
json describeLabel(const std::string& name) {
  label::LabelDefinition def;
  console::CollectedSink quiet;
  if (!label::loadLabelHeader(def, name + ".hdr", quiet)) return nullptr;
  json fields = json::array();
  const int count =
      def.quantitySource == label::SourceKeyboard ? def.fieldCount - 1 : def.fieldCount;
  for (int i = 0; i < count && i < static_cast<int>(def.fields.size()); ++i) {
    const label::LabelField& f = def.fields[static_cast<std::size_t>(i)];
    fields.push_back({{"name", cp1252ToUtf8(f.Name.view())},
                      {"prompt", cp1252ToUtf8(f.Prompt.view())},
                      {"length", f.MaxLength},
                      {"minimum", f.MinLength},
                      {"prompted", f.SourceType == label::SourceKeyboard}});
  }
  return json{{"name", name},
              {"fields", fields},
              {"quantity",
               {{"source", quantitySourceName(def.quantitySource)},
                {"detail", cp1252ToUtf8(def.QuantityDetail.view())}}}};
}

// The label names of the label set (the headers, without ".hdr"), sorted.
std::vector<std::string> labelNames() {
  std::vector<std::string> names;
  DIR* d = ::opendir(".");
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string file = e->d_name;
    if (file.size() > 4 && file[0] != '.' &&
        text::equalsIgnoreCase(std::string_view(file).substr(file.size() - 4), ".hdr")) {
      names.push_back(file.substr(0, file.size() - 4));
    }
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The description of one label (name) or of every label ("") as JSON text: what the
// launcher's description child runs.
std::string describeLabels(std::string_view name) {
  if (!name.empty()) {
    return describeLabel(std::string(name)).dump(-1, ' ', false, json::error_handler_t::replace);
  }
  json list = json::array();
  for (const std::string& one : labelNames()) {
    json described = describeLabel(one);
    if (!described.is_null()) list.push_back(described);
  }
  return json{{"labels", list}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

// --- printers and metrics ------------------------------------------------------------------

struct PrinterEntry {
  std::string name;
  std::string target;
};

using SharedQueued = std::vector<std::pair<std::pair<std::string, std::string>, int64_t>>;

// Every target: the ports, the named printers, and the job file on a PC without
// /PCPORT. Called with the server's mutex held.
std::vector<PrinterEntry> printerEntries(const Server& server) {
  std::vector<PrinterEntry> entries;
  if (server.jobFileMode) entries.push_back({kJobFileTarget, kJobFileTarget});
  for (int i = 0; i < 4; ++i)
    entries.push_back({transport::portName(i), transport::portTargetText(console::settings(), i)});
  for (const console::NamedPrinter& p : console::settings().namedPrinters) {
    entries.push_back({std::string(p.name.view()), std::string(p.target.view())});
  }
  return entries;
}

// A shared store's queued jobs of a printer: those that name it, for a named printer;
// those without a printer name for its target, for a port or the job file.
std::size_t sharedQueued(const PrinterEntry& e, const SharedQueued& queued) {
  bool named = false;
  for (const console::NamedPrinter& p : console::settings().namedPrinters) {
    if (text::equalsIgnoreCase(p.name.view(), e.name)) named = true;
  }
  std::string lower = e.name;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  int64_t n = 0;
  for (const auto& [key, count] : queued) {
    if (named ? key.first == lower : key.first.empty() && key.second == e.target) n += count;
  }
  return static_cast<std::size_t>(n);
}

void getPrinters(Server& server, httplib::Response& res) {
  json list = json::array();
  const SharedQueued shared =
      server.store.shared != nullptr ? queuedJobs(server.store) : SharedQueued{};
  {
    std::lock_guard<std::mutex> hold(server.mutex);
    for (const PrinterEntry& e : printerEntries(server)) {
      const auto it = server.queues.find(e.target);
      const char* state = "idle";
      std::size_t queued = 0;
      if (it != server.queues.end()) {
        state = it->second->state;
        queued = it->second->jobs.size();
      }
      if (server.store.shared != nullptr) queued = sharedQueued(e, shared);
      list.push_back({{"name", e.name}, {"target", e.target}, {"state", state}, {"queue", queued}});
    }
  }
  sendJson(res, 200, json{{"printers", list}});
}

// A label value of the metrics text: backslash, quote and line end escaped.
std::string metricLabel(const std::string& value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

void getMetrics(Server& server, httplib::Response& res) {
  std::string text;
  text += "# HELP quillbox_jobs Jobs in the store by state.\n# TYPE quillbox_jobs gauge\n";
  std::map<std::string, int64_t> byState;
  for (const char* s : {kQueued, kPrinting, kWaiting, kDone, kFailed, kInterrupted, kCancelled}) {
    byState[s] = 0;
  }
  for (const auto& [state, count] : countJobsByState(server.store)) byState[state] = count;
  for (const auto& [state, count] : byState) {
    text += "quillbox_jobs{state=\"" + metricLabel(state) + "\"} " + std::to_string(count) + "\n";
  }
  text +=
      "# HELP quillbox_labels_printed_total Labels printed by the jobs of the store.\n"
      "# TYPE quillbox_labels_printed_total counter\n";
  text += "quillbox_labels_printed_total " + std::to_string(labelsPrinted(server.store)) + "\n";
  const SharedQueued shared =
      server.store.shared != nullptr ? queuedJobs(server.store) : SharedQueued{};
  std::lock_guard<std::mutex> hold(server.mutex);
  text +=
      "# HELP quillbox_queue_length Jobs waiting in each printer's queue.\n"
      "# TYPE quillbox_queue_length gauge\n";
  for (const PrinterEntry& e : printerEntries(server)) {
    const auto it = server.queues.find(e.target);
    const std::size_t queued = server.store.shared != nullptr ? sharedQueued(e, shared)
                               : it == server.queues.end()    ? 0
                                                              : it->second->jobs.size();
    text += "quillbox_queue_length{printer=\"" + metricLabel(e.name) + "\",target=\"" +
            metricLabel(e.target) + "\"} " + std::to_string(queued) + "\n";
  }
  text +=
      "# HELP quillbox_job_duration_seconds Time from a job's start to its end.\n"
      "# TYPE quillbox_job_duration_seconds histogram\n";
  uint64_t cumulative = 0;
  char line[128];
  for (std::size_t i = 0; i < kBucketCount; ++i) {
    cumulative += server.durationCounts[i];
    std::snprintf(line, sizeof line, "quillbox_job_duration_seconds_bucket{le=\"%g\"} %llu\n",
                  kDurationBuckets[i], static_cast<unsigned long long>(cumulative));
    text += line;
  }
  cumulative += server.durationCounts[kBucketCount];
  text += "quillbox_job_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(cumulative) + "\n";
  std::snprintf(line, sizeof line, "quillbox_job_duration_seconds_sum %.6f\n", server.durationSum);
  text += line;
  text += "quillbox_job_duration_seconds_count " + std::to_string(server.durationCount) + "\n";
  res.status = 200;
  res.set_content(text, "text/plain; version=0.0.4");
}

// --- routes -------------------------------------------------------------------------

// 1 when the path is one the server answers (with some method).
bool knownPath(const std::string& path) {
  static const char* const kPaths[] = {"/health", "/jobs", "/labels", "/printers", "/metrics"};
  for (const char* p : kPaths) {
    const std::size_t n = std::strlen(p);
    if (path.compare(0, n, p) == 0 && (path.size() == n || path[n] == '/')) return true;
  }
  return false;
}

void setRoutes(Server& server, httplib::Server& http) {
  http.set_pre_routing_handler([&server](const httplib::Request& req, httplib::Response& res) {
    headComplete(server.headWatch, req.remote_addr, req.remote_port);
    // Without its shared store the server knows no job: every answer would be wrong.
    std::string lost;
    if (server.store.shared != nullptr && !isPublicConsolePath(req.method, req.path) &&
        !sharedStoreReachable(server.store, lost)) {
      sendError(res, 503, lost);
      return httplib::Server::HandlerResponse::Handled;
    }
    if ((req.path == "/health" && req.method == "GET") || isPublicConsolePath(req.method, req.path))
      return httplib::Server::HandlerResponse::Unhandled;
    bool ok = false;
    {
      std::lock_guard<std::mutex> hold(server.mutex);
      ok = authorised(server, req);
    }
    if (ok) return httplib::Server::HandlerResponse::Unhandled;
    res.set_header("WWW-Authenticate", "Bearer");
    sendError(res, 401, "a valid token is needed (Authorization: Bearer TOKEN)");
    return httplib::Server::HandlerResponse::Handled;
  });
  http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    if (res.status == 404 && knownPath(req.path)) res.status = 405;
    const char* message = res.status == 404   ? "no such resource"
                          : res.status == 405 ? "method not allowed here"
                          : res.status == 413 ? "the request is too large"
                          : res.status == 400 ? "malformed request"
                                              : "the request failed";
    sendError(res, res.status, message);
  });
  registerWebConsole(
      http, WebConsole{&server.store,
                       [&server](const std::string& target, int64_t id, std::string& why) {
                         std::lock_guard<std::mutex> hold(server.mutex);
                         if (server.stopping) {
                           why = "the server is stopping; the job prints at its next start";
                           return 0;
                         }
                         if (!queueHasRoom(server)) {
                           why = "the queue is full; try again later";
                           return 0;
                         }
                         enqueue(server, target, id);
                         return 1;
                       },
                       [](httplib::Response& res, int status, const StoredJob& job) {
                         sendJson(res, status, jobJson(job));
                       }});
  http.Get("/health", [&server](const httplib::Request&, httplib::Response& res) {
    bool stopping = false;
    {
      std::lock_guard<std::mutex> hold(server.mutex);
      stopping = server.stopping;
    }
    if (stopping) {
      sendJson(res, 503, json{{"status", "stopping"}});
    } else {
      sendJson(res, 200, json{{"status", "ok"}});
    }
  });
  http.Post("/jobs", [&server](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
    postJobs(server, req, res, reader);
  });
  http.Get("/jobs", [&server](const httplib::Request& req, httplib::Response& res) {
    int limit = kDefaultListLimit;
    if (req.has_param("limit")) {
      int64_t n = 0;
      if (!parseId(req.get_param_value("limit"), n)) {
        sendError(res, 400, "limit is not a number");
        return;
      }
      limit = static_cast<int>(std::min<int64_t>(n, kMaxListLimit));
    }
    const std::string state = req.has_param("state") ? req.get_param_value("state") : "";
    json list = json::array();
    for (const StoredJob& job : listJobs(server.store, state, limit)) list.push_back(jobJson(job));
    if (list.empty() && answeredStoreLost(server, res)) return;
    sendJson(res, 200, json{{"jobs", list}});
  });
  http.Get(R"(/jobs/([^/]+))", [&server](const httplib::Request& req, httplib::Response& res) {
    int64_t id = 0;
    StoredJob job;
    if (!parseId(req.matches[1], id) || !loadJob(server.store, id, job)) {
      if (!answeredStoreLost(server, res)) sendError(res, 404, "no such job");
      return;
    }
    sendJson(res, 200, jobJson(job));
  });
  http.Get(R"(/jobs/([^/]+)/log)", [&server](const httplib::Request& req, httplib::Response& res) {
    int64_t id = 0;
    StoredJob job;
    if (!parseId(req.matches[1], id) || !loadJob(server.store, id, job)) {
      if (!answeredStoreLost(server, res)) sendError(res, 404, "no such job");
      return;
    }
    res.status = 200;
    res.set_content(job.log, "text/plain; charset=utf-8");
  });
  http.Delete(R"(/jobs/([^/]+))", [&server](const httplib::Request& req, httplib::Response& res) {
    int64_t id = 0;
    StoredJob job;
    if (!parseId(req.matches[1], id) || !loadJob(server.store, id, job)) {
      if (!answeredStoreLost(server, res)) sendError(res, 404, "no such job");
      return;
    }
    if (server.store.shared != nullptr) {
      cancelSharedJob(server, job, res);
      return;
    }
    bool taken = false;
    {
      std::lock_guard<std::mutex> hold(server.mutex);
      for (auto& [target, queue] : server.queues) {
        auto it = std::find(queue->jobs.begin(), queue->jobs.end(), id);
        if (it != queue->jobs.end()) {
          queue->jobs.erase(it);
          server.active.erase(id);
          taken = true;
        }
      }
    }
    if (!taken) {
      sendError(res, 409,
                "job " + std::to_string(id) + " is " + job.state +
                    ": only a queued job can be cancelled");
      return;
    }
    endUnprinted(server, job, kCancelled, "");
    server.jobEnded.notify_all();
    sendJson(res, 200, jobJson(job));
  });
  http.Get("/labels", [](const httplib::Request&, httplib::Response& res) {
    const std::string out = describeLabelInChild("");
    const json body = json::parse(out, nullptr, false);
    if (body.is_discarded()) {
      sendError(res, 500, "the labels cannot be read");
      return;
    }
    sendJson(res, 200, body);
  });
  http.Get(R"(/labels/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    bool known = false;
    for (const std::string& n : labelNames()) {
      if (n == name) known = true;
    }
    if (!known) {
      sendError(res, 404, "no such label: " + name);
      return;
    }
    const std::string out = describeLabelInChild(name);
    const json body = json::parse(out, nullptr, false);
    if (body.is_discarded() || body.is_null()) {
      sendError(res, 500, "the label " + name + " cannot be read");
      return;
    }
    sendJson(res, 200, body);
  });
  http.Post(R"(/labels/([^/]+)/print)",
            [&server](const httplib::Request& req, httplib::Response& res) {
              postLabelPrint(server, req, res, req.matches[1]);
            });
  http.Get("/printers", [&server](const httplib::Request&, httplib::Response& res) {
    getPrinters(server, res);
  });
  http.Get("/metrics",
           [&server](const httplib::Request&, httplib::Response& res) { getMetrics(server, res); });
  // Methods that no path takes.
  const auto noMethod = [](const httplib::Request& req, httplib::Response& res) {
    if (knownPath(req.path)) {
      sendError(res, 405, "method not allowed here");
    } else {
      sendError(res, 404, "no such resource");
    }
  };
  http.Put(R"(.*)", noMethod);
  http.Patch(R"(.*)", noMethod);
  http.Options(R"(.*)", noMethod);
}

// --- start and restart ------------------------------------------------------------------

// The jobs of the store after a restart: a job that was in hand when the server
// ended becomes interrupted (it is never printed again on its own), unless it was
// only handed to its queue's process and the journal shows it never started there:
// that one is queued again, in its place. The queued ones go to their queues, oldest
// first. The journals then begin again.
void takeUpStore(Server& server) {
  if (server.store.shared != nullptr) {
    // Other servers' jobs in hand are theirs: only a lease that runs out ends them.
    std::lock_guard<std::mutex> hold(server.mutex);
    startSharedWorkers(server);
    return;
  }
  const std::string& spool = server.store.spool;
  const std::vector<int64_t> printing = jobsInState(server.store, kPrinting);
  // After a reboot the journal may have lost lines: every job in hand is interrupted.
  const bool exact = journalSurvived(spool) != 0;
  const std::set<int64_t> started =
      exact ? startedJobs(spool, std::set<int64_t>(printing.begin(), printing.end()))
            : std::set<int64_t>();
  std::vector<int64_t> inHand = jobsInState(server.store, kWaiting);
  for (const int64_t id : printing) {
    StoredJob job;
    if (!loadJob(server.store, id, job)) continue;
    if (exact && started.count(id) == 0) {
      job.state = kQueued;
      job.started.clear();
      saveJob(server.store, job);
      note("queued again job " + std::to_string(id) + " (it had not started)");
    } else {
      inHand.push_back(id);
    }
  }
  for (const int64_t id : inHand) {
    StoredJob job;
    if (!loadJob(server.store, id, job)) continue;
    endUnprinted(server, job, kInterrupted,
                 "interrupted: the server ended while the job was in hand; it is not printed "
                 "again on its own");
    note("interrupted job " + std::to_string(id));
  }
  // Every job of the old journals is settled in the store (synced).
  beginJournals(spool);
  // The store is written without the server's mutex (a write may complete the
  // queues' jobs, which takes it).
  std::vector<StoredJob> queued;
  for (const int64_t id : jobsInState(server.store, kQueued)) {
    StoredJob job;
    if (!loadJob(server.store, id, job)) continue;
    if (interruptQueuedFile(server, job)) continue;
    restoreCommandFile(server.store, id);
    queued.push_back(std::move(job));
  }
  std::lock_guard<std::mutex> hold(server.mutex);
  for (const StoredJob& job : queued) {
    std::string target = job.target;
    if (target.empty())
      target = queueTargetOf(server, job.printer, commandFilePath(server.store, job.id));
    enqueue(server, target, job.id);
  }
}

// The name of this server run in a shared store's rows: host, process and start time.
std::string serverId() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "localhost");
  return std::string(host) + "/" + std::to_string(::getpid()) + "/" +
         std::to_string(static_cast<long long>(std::time(nullptr)));
}

void reload(Server& server) {
  std::lock_guard<std::mutex> hold(server.mutex);
  if (server.hooks.reloadSettings != nullptr && !server.hooks.reloadSettings()) {
    note("/SERVE: quillbox.ini cannot be read; the settings stay as they were");
    return;
  }
  reloadJobLauncher();
  Limits limits;
  std::string why;
  if (!readLimits(limits, why)) {
    note("/SERVE: " + why + "; the tokens and limits stay as they were");
    return;
  }
  server.limits = limits;
  ++server.settingsGeneration;
  if (server.store.shared != nullptr) startSharedWorkers(server);
  note("/SERVE: quillbox.ini read again");
}

}  // namespace

int parseListenAddress(std::string_view text, std::string& host, int& port) {
  host = "127.0.0.1";
  std::string_view portText = text;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return 0;
    }
    host = std::string(text.substr(1, close - 1));
    portText = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = std::string(text.substr(0, colon));
    portText = text.substr(colon + 1);
    if (host.find(':') != std::string::npos) return 0;  // IPv6 without brackets
  }
  if (host.empty() || portText.empty() || portText.size() > 5) return 0;
  port = 0;
  for (const char c : portText) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + (c - '0');
  }
  return port <= 65535 ? 1 : 0;
}

int utf8ToWindows1252(std::string_view utf8, std::string& out, uint32_t& bad) {
  out.clear();
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = 0;
    std::size_t n = 0;
    if (b < 0x80) {
      cp = b;
      n = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1Fu;
      n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0Fu;
      n = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07u;
      n = 4;
    } else {
      bad = 0xFFFD;
      return 0;
    }
    if (i + n > utf8.size()) {
      bad = 0xFFFD;
      return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    }
    i += n;
    if (cp < 0x20 || cp == 0x7F) {
      bad = cp;
      return 0;
    }
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    bool found = false;
    for (int k = 0; k < 32; ++k) {
      if (kHigh[k] != 0 && kHigh[k] == cp) {
        out.push_back(static_cast<char>(128 + k));
        found = true;
      }
    }
    if (!found) {
      bad = cp;
      return 0;
    }
  }
  return 1;
}

namespace {

// The queue of a watched file's job: the job file on a PC without /PCPORT, else an XML
// request's printer, else its label's port; the run itself sends each label where
// the print service would. Called with the server's mutex held.
std::string fileJobTarget(Server& server, const std::string& printer, const std::string& copy) {
  if (server.jobFileMode) return kJobFileTarget;
  std::string target;
  if (!printer.empty() && transport::namedPrinterTarget(console::settings(), printer, target)) {
    return target;
  }
  return queueTargetOf(server, "", copy);
}

// Copies what fd holds into the new spool file out, as far as a run would take it (a
// byte more, so that a larger file is refused as the service refuses it). Of a
// command file over commandLimit only the first block is copied, and out is made a
// byte longer than commandLimit with a hole (no disk): the run refuses it as it
// refuses the file itself. 1; 0 when a read or a write failed.
int copyIntoSpool(int fd, int out, int64_t commandLimit, int64_t limit) {
  char block[65536];
  const ssize_t head = ::pread(fd, block, 64, 0);
  struct stat info {};
  const bool tooLarge =
      head >= 0 && !batch::isXmlRequest(std::string_view(block, static_cast<std::size_t>(head))) &&
      ::fstat(fd, &info) == 0 && info.st_size > commandLimit;
  if (tooLarge) limit = std::min<int64_t>(limit, sizeof block);
  int64_t copied = 0;
  while (copied < limit) {
    const auto want = static_cast<std::size_t>(std::min<int64_t>(sizeof block, limit - copied));
    const ssize_t n = ::read(fd, block, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    if (n == 0) break;
    if (!writeAll(out, block, static_cast<std::size_t>(n))) return 0;
    copied += n;
  }
  if (tooLarge && ::ftruncate(out, commandLimit + 1) != 0) return 0;
  return ::fsync(out) == 0 ? 1 : 0;
}

// Takes job id out of its queue when it is still waiting there. Called with the
// server's mutex held; 1 when it was.
int takeOutOfQueue(Server& server, int64_t id) {
  for (auto& [target, queue] : server.queues) {
    const auto it = std::find(queue->jobs.begin(), queue->jobs.end(), id);
    if (it == queue->jobs.end()) continue;
    queue->jobs.erase(it);
    server.active.erase(id);
    return 1;
  }
  return 0;
}

int failFileJob(JobOutcome& outcome, const std::string& why) {
  outcome.failed = true;
  outcome.firstError = why;
  outcome.messages.push_back(why);
  return 0;
}

}  // namespace

int runFileJob(const FileJob& file, JobOutcome& outcome, int64_t& id, std::string& jobName) {
  id = 0;
  if (gServer == nullptr) return failFileJob(outcome, "the print server does not run");
  Server& server = *gServer;
  int64_t commandLimit = 0;
  {
    std::lock_guard<std::mutex> hold(server.mutex);
    commandLimit = batch::maxCommandFileBytes();
  }
  const int64_t limit =
      std::max<int64_t>(commandLimit, static_cast<int64_t>(batch::kMaxRequestBytes)) + 1;
  std::string copy;
  const int out = createIncomingFile(server.store, copy);
  if (out < 0) {
    return failFileJob(outcome,
                       std::string("the spool cannot take the file: ") + std::strerror(errno));
  }
  const int copied = copyIntoSpool(file.fd, out, commandLimit, limit);
  ::close(out);
  if (!copied) {
    ::unlink(copy.c_str());
    return failFileJob(outcome, std::string("the file cannot be spooled: ") + std::strerror(errno));
  }
  StoredJob job;
  job.state = kQueued;
  job.source = std::string(kWatchSource) + file.folder + "/" + file.name;
  std::string printer;
  requestNameAndPrinter(copy, job.name, printer);
  jobName = job.name;
  job.created = isoNow();
  // In a shared store the job is this server's alone: its file and log are here.
  job.pinned = server.store.shared != nullptr;
  {
    // A full queue takes the file once a job has ended.
    std::unique_lock<std::mutex> hold(server.mutex);
    server.jobEnded.wait(hold, [&] { return server.stopping || queueHasRoom(server); });
    if (server.stopping) {
      ::unlink(copy.c_str());
      return -1;
    }
    job.target = fileJobTarget(server, printer, copy);
  }
  if (!addJob(server.store, copy, job)) return failFileJob(outcome, "the job cannot be stored");
  id = job.id;
  FileJobInHand inHand;
  inHand.file = &file;
  bool started = true;
  {
    std::unique_lock<std::mutex> hold(server.mutex);
    server.fileJobs[id] = &inHand;
    // A shared store's job is in hand from now on: its queue's worker claims it from
    // the store and tells its end as of a posted job.
    if (server.store.shared != nullptr) server.active.insert(id);
    if (!server.stopping) enqueue(server, job.target, id);
    // On a stop, a job still waiting in its queue is taken out: the service then has
    // the file back as it was.
    while (server.active.count(id) != 0 && !(server.stopping && takeOutOfQueue(server, id))) {
      if (server.stopping && server.store.shared != nullptr) {
        hold.unlock();
        StoredJob cancelled = job;
        cancelled.state = kCancelled;
        cancelled.ended = isoNow();
        cancelled.messages = {"the server stopped before the job started"};
        const int taken = endQueuedJob(server.store, cancelled);
        hold.lock();
        if (taken == 1) {
          server.active.erase(id);
          server.fileJobs.erase(id);
          return -1;
        }
      }
      server.jobEnded.wait_for(hold, std::chrono::milliseconds(kSharedPollMs));
    }
    server.fileJobs.erase(id);
  }
  server.jobEnded.notify_all();
  if (inHand.ran >= 0) {
    outcome = inHand.outcome;
    return inHand.ran;
  }
  StoredJob ended;
  if (loadJob(server.store, id, ended) && ended.state == kQueued) started = false;
  if (!started) {
    endUnprinted(server, ended, kCancelled, "the server stopped before the job started");
    return -1;
  }
  // It ended before its run (a printer that never answered).
  return failFileJob(
      outcome, ended.messages.empty() ? std::string("the job did not run") : ended.messages.back());
}

int64_t addRefusedFileJob(const std::string& folder, const std::string& name,
                          const std::string& message) {
  if (gServer == nullptr) return 0;
  StoredJob job;
  job.source = std::string(kWatchSource) + folder + "/" + name;
  job.created = isoNow();
  return addFailedAtOnce(*gServer, job, message) ? job.id : 0;
}

void setFileJobLog(int64_t id, const std::string& log) {
  StoredJob job;
  if (gServer == nullptr || id <= 0 || !loadJob(gServer->store, id, job)) return;
  job.log = log;
  saveJob(gServer->store, job, 0);
}

void withServerSettings(const std::function<void()>& read) {
  if (gServer == nullptr) {
    read();
    return;
  }
  std::lock_guard<std::mutex> hold(gServer->mutex);
  read();
}

int runPrintServer(std::string_view listenText, const ServerHooks& hooks) {
  std::string host;
  int port = 0;
  if (!parseListenAddress(listenText, host, port)) {
    note("/SERVE: the address " + std::string(listenText) +
         " is not [ADDRESS:]PORT (an IPv6 address in brackets)");
    return kExitServerRefused;
  }
  auto server = std::make_unique<Server>();
  server->hooks = hooks;
  std::string why;
  if (!readLimits(server->limits, why)) {
    note("/SERVE: " + why);
    return kExitServerRefused;
  }
  if (server->limits.tokens.empty() && !loopbackOnly(host)) {
    note("/SERVE: refused: " + host +
         " is not a loopback address, and without a token file (Server Token File) anyone "
         "who reaches it could print; set one, or listen on 127.0.0.1");
    return kExitServerRefused;
  }
  setJobLineFormat(hooks.jobLine);
  // The launcher of the jobs is forked while the server is one small thread.
  if (!startJobLauncher(hooks.reloadSettings, describeLabels)) {
    note(std::string("/SERVE: the jobs cannot be started: ") + std::strerror(errno));
    return kExitServerRefused;
  }
  struct LauncherEnd {
    ~LauncherEnd() { stopJobLauncher(); }
  } launcherEnd;
  const console::AppSettings& s = console::settings();
  const std::string spool = spoolFolder(s);
  const int lease = s.serverLease > 0 ? s.serverLease : kDefaultLeaseSeconds;
  if (!prepareSpool(spool, why) ||
      !(s.serverStore.empty()
            ? prepareJournal(spool, why) && openJobStore(server->store, spool, why)
            : openSharedJobStore(server->store, spool, s.serverStore.view(), lease, serverId(),
                                 why))) {
    note("/SERVE: " + why);
    return kExitServerRefused;
  }
  server->jobFileMode = output::isJobFileMode(console::settings()) != 0;
  if (!installSignalHandlers()) {
    note(std::string("/SERVE: the signals cannot be set up: ") + std::strerror(errno));
    closeJobStore(server->store);
    return kExitServerRefused;
  }
  console::startServiceConsole();

  httplib::Server http;
  http.new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
  http.set_read_timeout(kReadTimeoutSeconds, 0);
  http.set_write_timeout(kReadTimeoutSeconds, 0);
  http.set_keep_alive_timeout(kKeepAliveSeconds);
  http.set_keep_alive_max_count(1000);
  // Answers go out at once, not held back for the client's acknowledgement.
  http.set_tcp_nodelay(true);
  // Bodies are streamed to the spool and counted there; httplib refuses a declared
  // length over the limit before anything is read.
  http.set_payload_max_length(static_cast<std::size_t>(server->limits.maxRequest));
  // The library listens with a short backlog; the socket's own is raised once it is
  // bound (listen again on a listening socket sets its backlog), so that many
  // clients connecting at once are not made to wait for the kernel's SYN retries.
  int listenFd = -1;
  http.set_socket_options([&listenFd](int fd) {
    httplib::default_socket_options(fd);
    listenFd = fd;
  });
  setRoutes(*server, http);
  const int bound =
      port == 0 ? http.bind_to_any_port(host) : (http.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    note("/SERVE: cannot listen on " + std::string(listenText) + ": " + std::strerror(errno));
    closeJobStore(server->store);
    return kExitServerRefused;
  }
  if (listenFd >= 0) ::listen(listenFd, SOMAXCONN);
  http.set_logger([&server](const httplib::Request& req, const httplib::Response&) {
    answerSent(server->headWatch, req.remote_addr, req.remote_port);
  });
  if (listenFd >= 0) startHeadWatch(server->headWatch, listenFd);
  gServer = server.get();
  takeUpStore(*server);
  if (server->store.shared != nullptr) {
    Server* shared = server.get();
    server->leaseKeeper = std::thread([shared, lease] { keepSharedLeases(*shared, lease); });
    server->newsListener = std::thread([shared] { listenForSharedNews(*shared); });
  }
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  note("listening on http://" + shown + ":" + std::to_string(bound) + "/");
  server->sweeper = std::thread([&server] { sweepLoop(*server); });
  std::thread listener([&http] { http.listen_after_bind(); });
  // The service beside the server, woken by a byte on its pipe when the server stops.
  int besideStop[2] = {-1, -1};
  std::thread beside;
  if (hooks.beside && ::pipe2(besideStop, O_CLOEXEC) == 0) {
    beside = std::thread([&hooks, fd = besideStop[0]] { hooks.beside(fd); });
  }

  for (;;) {
    pollfd wait{console::serviceWakeFd(), POLLIN, 0};
    ::poll(&wait, 1, -1);
    console::drainServiceWake();
    if (console::takeServiceReload()) reload(*server);
    if (console::serviceStopRequested()) break;
  }
  // Stop taking requests, then let each queue finish the job in hand.
  {
    std::lock_guard<std::mutex> hold(server->mutex);
    server->stopping = true;
    for (auto& [target, queue] : server->queues) queue->wake.notify_all();
  }
  stopJobsNotStarted();
  server->jobEnded.notify_all();
  if (beside.joinable()) {
    writeAll(besideStop[1], "x", 1);
    beside.join();
  }
  for (const int fd : besideStop) {
    if (fd >= 0) ::close(fd);
  }
  http.stop();
  listener.join();
  stopHeadWatch(server->headWatch);
  for (auto& [target, queue] : server->queues) {
    if (queue->worker.joinable()) queue->worker.join();
  }
  if (server->leaseKeeper.joinable()) {
    {
      std::lock_guard<std::mutex> hold(server->mutex);
      server->keeperStopping = true;
    }
    server->keeperWake.notify_all();
    server->leaseKeeper.join();
    server->newsListener.join();
    leaveSharedStore(server->store);
  }
  {
    const std::vector<std::string> unused = takeReusableOutputs();
    std::lock_guard<std::mutex> hold(server->sweepMutex);
    server->sweepPaths.insert(server->sweepPaths.end(), unused.begin(), unused.end());
    server->sweepStopping = true;
  }
  server->sweepWake.notify_one();
  server->sweeper.join();
  gServer = nullptr;
  closeJobStore(server->store);
  note("/SERVE: stopped");
  return kExitServerStopped;
}

}  // namespace server
