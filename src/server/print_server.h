// The print server, "quillbox /SERVE [ADDRESS:]PORT": print requests over HTTP in the
// current directory's label set. Each accepted request is kept in the job store of
// the spool folder; every printer target has its own queue whose worker prints the
// queue's jobs one after another in a child process of the queue (job_process.h), so that
// jobs of different printers print at once. Owns the store, the queues, the tokens
// and the limits of one server run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// A UTF-8 text as the Windows-1252 bytes a command file written on a PC holds. 1; 0
// when a character has no such byte, or is a control character (bad: that character).
int utf8ToWindows1252(std::string_view utf8, std::string& out, uint32_t& bad);

}  // namespace server
