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
                   bool withWatch, std::string_view watchFolder) {
  if (!addressGiven) {
    note("/SERVE: address missing ([ADDRESS:]PORT)");
    return server::kExitServerRefused;
  }
  if (withCommandFile) {
    note("/SERVE: refused: /CMD and /SERVE cannot be given together");
    return server::kExitServerRefused;
  }
  // The watched folder is the server's before it starts: refused as the service
  // refuses it.
  HeldFolder folder;
  if (withWatch && !holdWatchFolder(watchFolder, folder)) return server::kExitServerRefused;
  applyServiceSettingDefaults();
  server::ServerHooks hooks;
  hooks.isErrorReport = isErrorReport;
  hooks.reloadSettings = reloadServiceSettings;
  hooks.jobLine = jobLogLine;
  if (withWatch) hooks.beside = [&folder](int stopFd) { watchBesideServer(folder, stopFd); };
  const int status = server::runPrintServer(address, hooks);
  releaseWatchFolder(folder);
  return status;
}

}  // namespace app
