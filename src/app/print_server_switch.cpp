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

int runServeSwitch(std::string_view address, bool addressGiven, bool withCommandFile) {
  if (!addressGiven) {
    note("/SERVE: address missing ([ADDRESS:]PORT)");
    return server::kExitServerRefused;
  }
  if (withCommandFile) {
    note("/SERVE: refused: /CMD and /SERVE cannot be given together");
    return server::kExitServerRefused;
  }
  applyServiceSettingDefaults();
  server::ServerHooks hooks;
  hooks.isErrorReport = isErrorReport;
  hooks.reloadSettings = reloadServiceSettings;
  return server::runPrintServer(address, hooks);
}

}  // namespace app
