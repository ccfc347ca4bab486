// The print server, "quillbox /SERVE [ADDRESS:]PORT": print requests over HTTP in the
// current directory's label set. Each accepted request is kept in the job store of
// the spool folder; every printer target has its own queue whose worker prints the
// queue's jobs one after another in a child process of the queue (job_process.h), so that
// jobs of different printers print at once. Owns the store, the queues, the tokens
// and the limits of one server run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/settings.h"
#include "server/job_process.h"

namespace server {

inline constexpr int kExitServerStopped = 0;  // SIGTERM or SIGINT, the jobs in hand finished
inline constexpr int kExitServerRefused = 6;  // refused to start

// Limits when quillbox.ini sets none.
inline constexpr int64_t kDefaultMaxRequest = int64_t{16} << 20;
inline constexpr int32_t kDefaultMaxQueue = 10000;
inline constexpr int32_t kDefaultRetrySeconds = 300;
// The longest wait of "?wait=S".
inline constexpr int kMaxWaitSeconds = 60;

// What the program above the server gives it.
struct ServerHooks {
  ErrorReportTest isErrorReport = nullptr;
  // Reads quillbox.ini again (SIGHUP): 1; 0 when it cannot be read (the settings
  // stay as they were).
  int (*reloadSettings)() = nullptr;
  // The line of each job in a run's log (job_process.h).
  JobLineFormat jobLine = nullptr;
  // A service that runs beside the server (the print service of "/SERVE ... /WATCH
  // DIR"): started in a thread of its own once the server listens, the launcher of the
  // jobs forked; stopFd becomes readable when SIGTERM or SIGINT stop the server, which
  // waits for it to return before it ends. Its files go through runFileJob.
  std::function<void(int stopFd)> beside;
};

// "127.0.0.1:8080", "[::1]:0", "printhost:631", "8080": the host (without brackets;
// 127.0.0.1 when left out) and the port. 1; 0 when the text is malformed.
int parseListenAddress(std::string_view text, std::string& host, int& port);

// Runs the server until SIGTERM or SIGINT; SIGHUP reads quillbox.ini again (printers,
// tokens, limits). Once it listens, the first line on standard error is
// "listening on http://ADDRESS:PORT/". Returns kExitServerStopped, or
// kExitServerRefused after saying why (a malformed address, an address it cannot
// listen on, a spool folder that any user may write to, a token file that others may
// read, or an address other than loopback without a token file).
int runPrintServer(std::string_view listenText, const ServerHooks& hooks);

// The source that the store gives a job of a watched folder's file:
// "/WATCH DIR/NAME".
inline constexpr std::string_view kWatchSource = "/WATCH ";

// A file of a folder that a service beside the server takes (see ServerHooks::beside).
struct FileJob {
  int fd = -1;         // the file in hand, open for reading (the caller closes it)
  std::string folder;  // the watched folder, as the job's source names it
  std::string name;    // the file's name there: the name its messages give
  JobSink sink;        // told of the run as it goes, on the thread of its queue
};

// Takes a copy of the file into the spool as a queued job of the store (its source
// "/WATCH FOLDER/NAME"), in the queue its target has for posted jobs (a named printer
// as the print service finds it: the label's port, or an XML request's printer on
// ports), and waits for its end. Returns 1 when it ran to its end; 0 when it could not
// be stored or its run did not reach its end (outcome.firstError says why); -1 when
// the server stopped before the job started: the job is then cancelled and nothing
// of it printed. id receives the job's id (0: none); jobName an XML request's
// _JOBNAME.
int runFileJob(const FileJob& file, JobOutcome& outcome, int64_t& id, std::string& jobName);

// Stores a file that the service refused without running it as a failed job of the
// store, with its message. The job's id, or 0.
int64_t addRefusedFileJob(const std::string& folder, const std::string& name,
                          const std::string& message);

// The log of a file's job (id; 0 does nothing) becomes log: the text that the service
// wrote beside the file.
void setFileJobLog(int64_t id, const std::string& log);

// Runs read while nothing changes the settings (SIGHUP reads quillbox.ini again under
// the same lock), so that a thread beside the server may read them.
void withServerSettings(const std::function<void()>& read);

// The spool folder of the settings: "Server Spool", or spool/ when they set none.
inline std::string spoolFolder(const console::AppSettings& settings) {
  return settings.serverSpool.empty() ? "spool" : std::string(settings.serverSpool.view());
}

// A UTF-8 text as the Windows-1252 bytes a command file written on a PC holds. 1; 0
// when a character has no such byte, or is a control character (bad: that character).
int utf8ToWindows1252(std::string_view utf8, std::string& out, uint32_t& bad);

}  // namespace server
