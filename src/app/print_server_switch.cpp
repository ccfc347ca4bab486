#include "app/print_server_switch.h"

#include <cstdio>
#include <string>

#include "app/watch_service.h"
#include "server/print_server.h"

namespace app {

namespace {

void note(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

int runServeSwitch(std::string_view address, bool addressGiven, bool withCommandFile,
                   bool withWatch) {
  if (!addressGiven) {
    note("/SERVE: address missing ([ADDRESS:]PORT)");
    return server::kExitServerRefused;
  }
  if (withCommandFile) {
    note("/SERVE: refused: /CMD and /SERVE cannot be given together");
    return server::kExitServerRefused;
  }
  if (withWatch) {
    // The service's files do not go through the server's queues yet: two programs on
    // one label set would share its job file.
    note(
        "/SERVE: refused: /WATCH cannot be given beside /SERVE; post the command files to "
        "the server instead");
    return server::kExitServerRefused;
  }
  applyServiceSettingDefaults();
  server::ServerHooks hooks;
  hooks.isErrorReport = isErrorReport;
  hooks.reloadSettings = reloadServiceSettings;
  return server::runPrintServer(address, hooks);
}

}  // namespace app
