#include "server/job_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "batch/command_file.h"
#include "batch/xml_request.h"
#include "console/console.h"
#include "console/file_utils.h"
#include "console/settings.h"
#include "output/printer_output.h"
#include "render/job_state.h"
#include "server/descriptor_io.h"
#include "server/job_journal.h"
#include "server/job_pictures.h"
#include "sources/database.h"
#include "sources/serial_numbers.h"

namespace server {

namespace {

// The child's reports: a type byte, a 4-byte length and that many bytes.
constexpr char kText = 'T';     // teletype text
constexpr char kSerial = 'S';   // file, first, last, each ending in a zero byte
constexpr char kEnd = 'E';      // result, labels, failed jobs, out of keys, job file created
constexpr char kJobLine = 'J';  // the log line of one job of the run

// The longest report taken; a longer text is cut.
constexpr uint32_t kReportLimit = 1u << 20;
// The first error kept for the end line, as long as a message can be.
constexpr std::size_t kFirstErrorLimit = 299;

int gReportFd = -1;
JobLineFormat gJobLineFormat = nullptr;
// labelsSent and failedJobs() when the job in hand began (in a job's process).
int64_t gLabelsMark = 0;
int gFailedMark = 0;

// The server's word that it stops: a byte in this pipe, which the launcher and every
// queue's process inherit. A job handed over that has not started then never does.
int gStopPipe[2] = {-1, -1};

// Closes every descriptor from 3 on but keep and the stop pipe's read end.
void closeAllBut(int keep) {
  int kept[2] = {keep, gStopPipe[0]};
  if (kept[1] >= 0 && kept[1] < kept[0]) std::swap(kept[0], kept[1]);
  unsigned from = 3;
  for (const int k : kept) {
    if (k < 0) continue;
    if (static_cast<unsigned>(k) > from) ::close_range(from, static_cast<unsigned>(k) - 1, 0);
    from = static_cast<unsigned>(k) + 1;
  }
  ::close_range(from, ~0u, 0);
}

// 1 when the server has said that it stops, or has ended (the pipe's last writer is
// gone).
bool stopAsked() {
  if (gStopPipe[0] < 0) return false;
  pollfd p{gStopPipe[0], POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

void report(char type, std::string_view payload) {
  if (payload.size() > kReportLimit) payload = payload.substr(0, kReportLimit);
  char head[5];
  head[0] = type;
  const auto length = static_cast<uint32_t>(payload.size());
  std::memcpy(head + 1, &length, sizeof length);
  writeAll(gReportFd, head, sizeof head);
  writeAll(gReportFd, payload.data(), payload.size());
}

void reportText(std::string_view text) {
  report(kText, text);
}

void reportSerial(std::string_view file, std::string_view first, std::string_view last) {
  std::string payload;
  payload.append(file).push_back('\0');
  payload.append(first).push_back('\0');
  payload.append(last).push_back('\0');
  report(kSerial, payload);
}

// After each job of a run: its line for the run's log.
void reportJobLine(std::string_view labelName) {
  const int64_t labels = render::jobState().labelsSent - gLabelsMark;
  const bool failed = render::failedJobs() > gFailedMark;
  gLabelsMark = render::jobState().labelsSent;
  gFailedMark = render::failedJobs();
  if (gJobLineFormat != nullptr) report(kJobLine, gJobLineFormat(labelName, labels, failed));
}

// Sets a job process up: its own process group and signals, nothing of the server's
// open files, the reports going to reportFd, the target of its queue.
void setUpJobProcess(const JobRequest& request, int reportFd) {
  ::setpgid(0, 0);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) std::signal(sig, SIG_DFL);
  std::signal(SIGPIPE, SIG_IGN);
  // The server's sockets and its store are not the job's: closed here, so that no
  // client connection or listener outlives the server in a job.
  closeAllBut(reportFd);
  gReportFd = reportFd;

  console::AppSettings& s = console::settings();
  if (request.jobFileCreated) {
    output::OutputState& o = render::runOutput();
    o.jobFileCreated = 1;
    o.jobFileCreatedName = s.jobFileName.view();
  }
  if (!request.target.empty()) {
    // A named printer: every port prints there, on a PC as well.
    s.targetOverride = request.target;
    s.pcPortSwitch = 1;
  }
  // A request names only files inside the label set, as a dropped file does.
  console::fileOpenState().confined = 1;
  console::setTeletypeSink(reportText);
  sources::setSerialPrintedObserver(sources::runSerialSession(), reportSerial);
  batch::setJobEndedHook(reportJobLine);
}

// Prints one command file and reports how it ended, as the print service runs one
// file after another: the job file and the serial-number files carry on from job to
// job as in one batch run of them.
// outputCopy: the file that gets a copy of what the job sends ("": none); asIs: the
// command file is printer output to send again as it stands, to reprintTarget (""
// for the queue's own).
// watched: a file of a watched folder (values cut to their field are named).
// Returns 1 when the printer did not take the job and nothing of it was sent.
// mayComeBack: a job the printer did not take comes back unanswered rather than failed.
int runOneJob(const std::string& commandFile, const std::string& name,
              const std::string& outputCopy, bool asIs, const std::string& reprintTarget,
              bool watched, bool mayComeBack) {
  console::startRun();
  output::clearPrinterGaveUp(render::runOutput());
  const int64_t labelsBefore = render::jobState().labelsSent;
  const int failedBefore = render::failedJobs();
  gLabelsMark = labelsBefore;
  gFailedMark = failedBefore;
  batch::setNameCutValues(watched ? 1 : 0);
  int result = 0;
  if (!outputCopy.empty()) startOutputCopy(outputCopy);
  if (asIs) {
    result = sendOutputAsIs(commandFile, reprintTarget);
  } else if (std::FILE* source = std::fopen(commandFile.c_str(), "rb")) {
    // The spooled file is the server's own and never changes: read in place.
    result = batch::processOpenPrintRequest(source, name, nullptr, batch::CommandFileRead::InPlace);
  } else {
    console::teletype("\nError opening file (" + name + ")\n");
  }
  // The end steps of a run: the job file gets everything, the table is closed, the
  // serial-number files get their exact values.
  output::finishJobFile(render::runOutput());
  sources::closeTable(sources::database());
  sources::endSerialReservations(sources::runSerialSession(), console::displaySink());
  sources::flushSerialCache(sources::runSerialSession(), console::displaySink());
  // The printer gave up before a byte of the job reached it: nothing was sent, so the
  // server may send the job again once the printer answers.
  const bool unanswered =
      mayComeBack && render::runOutput().printerGaveUp != 0 && outputCopyBytes() == 0;
  finishOutputCopy(outputCopy);
  const std::string end = std::to_string(result) + " " +
                          std::to_string(render::jobState().labelsSent - labelsBefore) + " " +
                          std::to_string(render::failedJobs() - failedBefore) + " " +
                          std::to_string(console::runOutOfKeys()) + " " +
                          std::to_string(render::runOutput().jobFileCreated) + " " +
                          std::to_string(unanswered ? 1 : 0) + " 0";
  report(kEnd, end);
  return unanswered ? 1 : 0;
}

std::vector<std::string> requestTexts(const char* data, std::size_t length);

// The process of a queue: the jobs it is sent on fd (a type byte, a 4-byte length,
// the command file and the name each ending in a zero byte), one after another, each
// answered with its reports on fd; ends when the server closes fd. Once the printer
// did not take a job, the jobs sent after it are not run (their end says "skipped")
// until a job comes that resumes: the server sends the jobs again in their order once
// the printer answers. Once the server stops, no further job starts.
[[noreturn]] void runQueueProcess(const JobRequest& request, int fd) {
  setUpJobProcess(request, fd);
  const int journal = openJournal(request.journal);
  const int journalError = errno;
  bool skipping = false;
  std::string payload;
  for (;;) {
    char head[5];
    if (!readAll(fd, head, sizeof head)) ::_exit(0);
    uint32_t length = 0;
    std::memcpy(&length, head + 1, sizeof length);
    if (length > kReportLimit) ::_exit(0);
    payload.resize(length);
    if (!readAll(fd, payload.data(), length)) ::_exit(0);
    const std::vector<std::string> texts = requestTexts(payload.data(), payload.size());
    if (texts.size() != 10) ::_exit(0);
    if (texts[6] == "1") skipping = false;
    if (skipping || stopAsked()) {
      report(kEnd, "0 0 0 0 " + std::to_string(render::runOutput().jobFileCreated) + " 0 1");
      continue;
    }
    // The job's line is in the journal before anything of it is sent: without it, a
    // restart after a kill could not tell it from a job that never started.
    errno = journalError;
    if (!request.journal.empty() &&
        !journalStart(journal, std::strtoll(texts[8].c_str(), nullptr, 10), texts[9] == "1")) {
      reportText(std::string("\nThe job cannot be started: the journal ") + request.journal +
                 " cannot be written (" + std::strerror(errno) + ")\n");
      report(kEnd, "0 0 0 0 " + std::to_string(render::runOutput().jobFileCreated) + " 0 0");
      continue;
    }
    skipping = runOneJob(texts[0], texts[1], texts[2], texts[3] == "1", texts[4], texts[5] == "1",
                         texts[7] == "1") != 0;
  }
}

// One message of the run's text: without the line ends around it, on one line.
std::string messageOf(std::string_view text) {
  std::string m(text);
  std::replace(m.begin(), m.end(), '\t', ' ');
  const std::size_t start = m.find_first_not_of("\n ");
  m.erase(0, start == std::string::npos ? m.size() : start);
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  std::replace(m.begin(), m.end(), '\n', ' ');
  return m;
}

void takeText(std::string_view raw, ErrorReportTest isErrorReport, JobOutcome& outcome,
              bool& sawError, const JobSink* sink) {
  if (sink != nullptr && sink->text) sink->text(raw);
  const std::string text = console::teletypeUtf8(raw);
  outcome.text += text;
  std::string message = messageOf(text);
  if (message.empty()) return;
  int number = 0;
  if (isErrorReport(raw, number)) {
    if (!sawError) {
      outcome.firstError = message.substr(0, kFirstErrorLimit);
    }
    sawError = true;
  }
  outcome.messages.push_back(std::move(message));
}

void takeSerial(std::string_view payload, JobOutcome& outcome) {
  std::string parts[3];
  std::size_t at = 0;
  for (std::string& part : parts) {
    const std::size_t zero = payload.find('\0', at);
    if (zero == std::string_view::npos) return;
    part = std::string(payload.substr(at, zero - at));
    at = zero + 1;
  }
  for (SerialRange& r : outcome.serials) {
    if (r.file == parts[0]) {
      r.last = parts[2];
      return;
    }
  }
  outcome.serials.push_back(SerialRange{parts[0], parts[1], parts[2]});
}

}  // namespace

namespace {

// --- the launcher ---------------------------------------------------------------

// Requests to the launcher: a type byte, then texts each ending in a zero byte; a
// job's or a description's pipe travels with it.
constexpr char kJobRequest = 'J';       // to a queue's process: command file, name
constexpr char kDescribeRequest = 'L';  // label name
constexpr char kReloadRequest = 'R';
constexpr char kQueueRequest = 'Q';  // target, job file created
constexpr std::size_t kRequestLimit = 8192;

int gLauncherSocket = -1;
std::mutex gLauncherMutex;
int (*gReloadSettings)() = nullptr;
std::string (*gDescribeLabel)(std::string_view name) = nullptr;

std::vector<std::string> requestTexts(const char* data, std::size_t length) {
  std::vector<std::string> texts;
  std::size_t at = 0;
  while (at < length) {
    const char* zero = static_cast<const char*>(std::memchr(data + at, '\0', length - at));
    if (zero == nullptr) break;
    texts.emplace_back(data + at, static_cast<std::size_t>(zero - (data + at)));
    at = static_cast<std::size_t>(zero - data) + 1;
  }
  return texts;
}

// The child of a description: writes describeLabel's text to fd.
[[noreturn]] void runDescription(const std::string& name, int fd) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) std::signal(sig, SIG_DFL);
  console::setTeletypeSink([](std::string_view) {});
  const std::string out = gDescribeLabel != nullptr ? gDescribeLabel(name) : std::string();
  writeAll(fd, out.data(), out.size());
  ::_exit(0);
}

// The launcher's loop: one child per request, until the server closes its socket.
[[noreturn]] void runLauncher(int sock) {
  // A terminal's Ctrl-C reaches the whole process group: the server decides when it
  // ends, and the launcher ends with the server's socket. Its children are reaped by
  // the kernel.
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, SIG_IGN);
  struct sigaction reap {};
  reap.sa_handler = SIG_IGN;
  reap.sa_flags = SA_NOCLDWAIT;
  sigemptyset(&reap.sa_mask);
  ::sigaction(SIGCHLD, &reap, nullptr);
  closeAllBut(sock);
  std::vector<char> buffer(kRequestLimit);
  for (;;) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    iovec io{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(sock, &message, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(0);
    int fd = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
        std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
      }
    }
    const char type = buffer[0];
    const std::vector<std::string> texts =
        requestTexts(buffer.data() + 1, static_cast<std::size_t>(n) - 1);
    if (type == kReloadRequest) {
      if (gReloadSettings != nullptr) gReloadSettings();
      continue;
    }
    if (fd < 0) continue;
    const bool description = type == kDescribeRequest && texts.size() == 1;
    const bool queue = type == kQueueRequest && texts.size() == 3;
    if (description || queue) {
      std::fflush(nullptr);
      if (::fork() == 0) {
        ::close(sock);
        if (description) runDescription(texts[0], fd);
        JobRequest request;
        request.target = texts[0];
        request.jobFileCreated = texts[1] == "1";
        request.journal = texts[2];
        runQueueProcess(request, fd);
      }
    }
    ::close(fd);
  }
}

// Sends a request with its pipe to the launcher; false when there is none or it is gone.
bool sendToLauncher(char type, const std::vector<std::string>& texts, int fd) {
  std::string payload(1, type);
  for (const std::string& t : texts) payload.append(t).push_back('\0');
  if (payload.size() > kRequestLimit) return false;
  iovec io{payload.data(), payload.size()};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  std::lock_guard<std::mutex> hold(gLauncherMutex);
  if (gLauncherSocket < 0) return false;
  return ::sendmsg(gLauncherSocket, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(payload.size());
}

void failToStart(JobOutcome& outcome) {
  outcome.failed = true;
  outcome.firstError = std::string("the job cannot be started: ") + std::strerror(errno);
  outcome.messages.push_back(outcome.firstError);
}

}  // namespace

void setJobLineFormat(JobLineFormat format) {
  gJobLineFormat = format;
}

int startJobLauncher(int (*reloadSettings)(), std::string (*describeLabel)(std::string_view name)) {
  gReloadSettings = reloadSettings;
  gDescribeLabel = describeLabel;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  if (gStopPipe[0] < 0 && ::pipe2(gStopPipe, O_CLOEXEC) != 0) gStopPipe[0] = gStopPipe[1] = -1;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pair[0]);
    if (gStopPipe[1] >= 0) ::close(gStopPipe[1]);
    gStopPipe[1] = -1;
    runLauncher(pair[1]);
  }
  ::close(pair[1]);
  if (pid < 0) {
    ::close(pair[0]);
    return 0;
  }
  std::lock_guard<std::mutex> hold(gLauncherMutex);
  gLauncherSocket = pair[0];
  return 1;
}

void reloadJobLauncher() {
  sendToLauncher(kReloadRequest, {}, -1);
}

void stopJobsNotStarted() {
  if (gStopPipe[1] >= 0) writeAll(gStopPipe[1], "s", 1);
}

void stopJobLauncher() {
  std::lock_guard<std::mutex> hold(gLauncherMutex);
  if (gLauncherSocket >= 0) ::close(gLauncherSocket);
  gLauncherSocket = -1;
}

std::string describeLabelInChild(std::string_view name) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string();
  const bool sent = sendToLauncher(kDescribeRequest, {std::string(name)}, fds[1]);
  ::close(fds[1]);
  std::string out;
  if (sent) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fds[0]);
  return out;
}

namespace {

// Reads the reports of one job from fd until its end report (or until fd ends). 1
// when the end report came.
int readReports(int fd, ErrorReportTest isErrorReport, JobOutcome& outcome, const JobSink* sink) {
  bool sawError = false;
  bool ended = false;
  long result = 0;
  long long failedJobs = 0;
  long outOfKeys = 0;
  long created = 0;
  long unanswered = 0;
  long skipped = 0;
  std::string payload;
  while (!ended) {
    char head[5];
    if (!readAll(fd, head, sizeof head)) break;
    uint32_t length = 0;
    std::memcpy(&length, head + 1, sizeof length);
    if (length > kReportLimit) break;
    payload.resize(length);
    if (!readAll(fd, payload.data(), length)) break;
    if (head[0] == kText) {
      takeText(payload, isErrorReport, outcome, sawError, sink);
    } else if (head[0] == kJobLine) {
      // A job's line starts a line of the log of its own, as the print service writes it.
      if (!outcome.text.empty() && outcome.text.back() != '\n') outcome.text += "\n";
      outcome.text += payload + "\n";
      if (sink != nullptr && sink->jobLine) sink->jobLine(payload);
    } else if (head[0] == kSerial) {
      takeSerial(payload, outcome);
    } else if (head[0] == kEnd) {
      long long labels = 0;
      ended = std::sscanf(payload.c_str(), "%ld %lld %lld %ld %ld %ld %ld", &result, &labels,
                          &failedJobs, &outOfKeys, &created, &unanswered, &skipped) == 7;
      outcome.labels = labels;
    }
  }
  if (!ended) {
    outcome.failed = true;
    const std::string why = "the job's process ended before the job did";
    if (outcome.firstError.empty()) outcome.firstError = why;
    outcome.messages.push_back(why);
    outcome.text += "\n" + why + "\n";
    return 0;
  }
  outcome.jobFileCreated = created != 0;
  outcome.unanswered = unanswered != 0;
  outcome.skipped = skipped != 0;
  outcome.result = static_cast<int>(result);
  outcome.failedJobs = failedJobs;
  outcome.outOfKeys = outOfKeys != 0;
  outcome.failed = sawError || result == 0 || failedJobs > 0 || outOfKeys != 0;
  if (outcome.failed && outcome.firstError.empty()) {
    outcome.firstError = outOfKeys != 0   ? "the run waited for keys too often"
                         : failedJobs > 0 ? "a job failed"
                                          : "the run stopped at an error";
  }
  return 1;
}

// A new process for a queue: the server's end of its socket, or -1.
int startQueueProcess(const JobRequest& request) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  // Each process has a journal file of its own, named in the order they are started.
  static std::atomic<uint64_t> started{0};
  const std::string journal = request.journal.empty()
                                  ? std::string()
                                  : request.journal + "/queue-" + std::to_string(++started);
  const bool sent = sendToLauncher(
      kQueueRequest, {request.target, request.jobFileCreated ? "1" : "0", journal}, pair[1]);
  ::close(pair[1]);
  if (!sent) {
    ::close(pair[0]);
    return -1;
  }
  return pair[0];
}

bool sendJob(int fd, const JobRequest& request) {
  std::string payload;
  payload.append(request.commandFile).push_back('\0');
  payload.append(request.name).push_back('\0');
  payload.append(request.outputCopy).push_back('\0');
  payload.append(request.sendAsIs ? "1" : "0").push_back('\0');
  payload.append(request.reprintTarget).push_back('\0');
  payload.append(request.watchedFile ? "1" : "0").push_back('\0');
  payload.append(request.resume ? "1" : "0").push_back('\0');
  payload.append(request.mayComeBack ? "1" : "0").push_back('\0');
  payload.append(std::to_string(request.id)).push_back('\0');
  payload.append(request.freshJournal ? "1" : "0").push_back('\0');
  char head[5];
  head[0] = kJobRequest;
  const auto length = static_cast<uint32_t>(payload.size());
  std::memcpy(head + 1, &length, sizeof length);
  const std::string frame = std::string(head, sizeof head) + payload;
  return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

}  // namespace

int sendQueuedJob(const JobRequest& request, JobOutcome& outcome, int& queueFd, bool mayStart) {
  if (!mayStart) return queueFd >= 0 && sendJob(queueFd, request) ? 1 : 0;
  // A process that ended between two jobs is replaced once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (queueFd < 0) queueFd = startQueueProcess(request);
    if (queueFd < 0) break;
    if (sendJob(queueFd, request)) return 1;
    ::close(queueFd);
    queueFd = -1;
  }
  errno = ECHILD;
  failToStart(outcome);
  outcome.messages.back() = outcome.firstError =
      "the job cannot be started: the launcher of the jobs has ended";
  return 0;
}

int readQueuedJob(ErrorReportTest isErrorReport, JobOutcome& outcome, int& queueFd,
                  const JobSink* sink) {
  const int ended = readReports(queueFd, isErrorReport, outcome, sink);
  if (!ended) {
    ::close(queueFd);
    queueFd = -1;
  }
  return ended;
}

int runQueuedJob(const JobRequest& request, ErrorReportTest isErrorReport, JobOutcome& outcome,
                 int& queueFd) {
  if (!sendQueuedJob(request, outcome, queueFd, true)) return 0;
  return readQueuedJob(isErrorReport, outcome, queueFd, request.sink);
}

}  // namespace server
