// The print server of a build configured without cpp-httplib, nlohmann-json or
// SQLite: "/SERVE" is refused with the packages that the server needs.
#include <cstdio>
#include <string>
#include <string_view>

#include "server/print_server.h"

namespace server {

int runPrintServer(std::string_view listenText, const ServerHooks& hooks) {
  (void)listenText;
  (void)hooks;
  std::fprintf(stderr,
               "/SERVE: this build has no print server: install pkg-config, "
               "libcpp-httplib-dev, nlohmann-json3-dev and libsqlite3-dev and configure the "
               "build again\n");
  std::fflush(stderr);
  return kExitServerRefused;
}

// Without a server nothing runs beside one: these are never reached.
int runFileJob(const FileJob& file, JobOutcome& outcome, int64_t& id, std::string& jobName) {
  (void)file;
  (void)jobName;
  id = 0;
  outcome.failed = true;
  outcome.firstError = "the print server does not run";
  return 0;
}

int64_t addRefusedFileJob(const std::string& folder, const std::string& name,
                          const std::string& message) {
  (void)folder;
  (void)name;
  (void)message;
  return 0;
}

void setFileJobLog(int64_t id, const std::string& log) {
  (void)id;
  (void)log;
}

void withServerSettings(const std::function<void()>& read) {
  read();
}

}  // namespace server
