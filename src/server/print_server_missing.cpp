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

}  // namespace server
