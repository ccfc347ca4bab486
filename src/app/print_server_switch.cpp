/*
 * Checks the start-up arguments, claims the watched folder if one is wanted, and runs the print
 * server with this layer's functions as its hooks. Every refusal comes before the server starts.
 * Once the folder is held, each way out releases it.
 */
#include "app/print_server_switch.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "app/watch_service.h"
#include "console/settings.h"
#include "server/print_server.h"

namespace app {

namespace {

// 1 when both paths name one existing folder.
bool sameFolder(const std::string& a, const std::string& b) {
  // Compares device and inode, not text, so a symbolic link to a folder matches it. If either path
  // cannot be read, the answer is false.
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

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
  // Needs folder.in, so it comes after holdWatchFolder; the folder is already held here and must
  // be released before refusing.
  if (withWatch && sameFolder(folder.in, server::spoolFolder(console::settings()))) {
    // The spool's command files would be taken as dropped ones.
    note("/SERVE: refused: " + folder.in + " is the spool folder; watch a folder of its own");
    releaseWatchFolder(folder);
    return server::kExitServerRefused;
  }
  applyServiceSettingDefaults();
  server::ServerHooks hooks;
  hooks.isErrorReport = isErrorReport;
  hooks.reloadSettings = reloadServiceSettings;
  hooks.jobLine = jobLogLine;
  // The lambda keeps a reference to the local folder, so folder must stay held until
  // runPrintServer returns. Without a watch, beside stays unset.
  if (withWatch) hooks.beside = [&folder](int stopFd) { watchBesideServer(folder, stopFd); };
  const int status = server::runPrintServer(address, hooks);
  releaseWatchFolder(folder);
  return status;
}

}  // namespace app
