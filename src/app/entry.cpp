#include "app/entry.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/command_line.h"
#include "app/download.h"
#include "app/main_menu.h"
#include "app/print_job.h"
#include "app/print_server_switch.h"
#include "app/run_checks.h"
#include "app/run_preview.h"
#include "app/settings_file.h"
#include "app/shutdown.h"
#include "app/usage.h"
#include "app/watch_service.h"
#include "batch/command_file.h"
#include "batch/xml_request.h"
#include "console/console.h"
#include "console/file_utils.h"
#include "console/keyboard.h"
#include "console/screen_utils.h"
#include "console/settings.h"
#include "console/stop_signals.h"
#include "console/terminal_sim.h"
#include "label/label_model.h"
#include "output/printer_output.h"
#include "preview/preview.h"
#include "sources/commwatch.h"
#include "sources/database.h"
#include "sources/serial_numbers.h"
#include "transport/ports.h"

namespace app {

namespace {

// Characters of bios.dat taken per read.
constexpr int kBiosLineRead = 29;

void orderlyEndWithoutKeys() {
  // The end may come in the middle of a command file: its working copy goes too.
  batch::removeWorkingCopy();
  shutdown(0);
}

// A command file is being processed.
int inBatchRun = 0;

// A stop signal seen while the program waits for a key (between jobs, or at a message
// or the printer's retry prompt): the same orderly end; a batch run then exits with
// the status of a stop, interactive use by the signal.
void orderlyEndOnStop() {
  orderlyEndWithoutKeys();
  if (inBatchRun) std::exit(console::kExitStopped);
  console::endByStopSignal();
}

// The argument after a switch that needs one; reports the switch when the argument
// list ends there. Returns nullptr then.
const char* argumentAfter(int index, const char* name, int argc, char** argv) {
  if (index + 1 < argc) return argv[index + 1];
  console::teletype(std::string("\n") + name + ": file name missing\n");
  console::waitAnyKey();
  return nullptr;
}

// A longer name would be cut into another file's name: the default stays instead.
void setJobFileName(std::string_view name) {
  if (name.size() > console::AppSettings{}.jobFileName.kCapacity) {
    console::teletype("\n/O: file name too long\n");
    console::waitAnyKey();
    return;
  }
  console::settings().jobFileName = name;
}

}  // namespace

std::string currentBiosVersion() {
  FixedText<6> id;
  if (console::getBiosIdentification(id) != 0) return std::string();
  // Identification characters 3 and 4, a point, 5 and 6 (a missing one reads as '0').
  auto at = [&](std::size_t i) { return id.byte(i) == 0 ? '0' : static_cast<char>(id.byte(i)); };
  std::string version{at(2), at(3), '.', at(4), at(5)};
  if (version[0] < '0' || version[0] > '9') version[0] = '0';
  if (version[4] < '0' || version[4] > '9') version[4] = '0';
  return version;
}

void checkBiosVersion() {
  const std::string current = currentBiosVersion();
  std::string required;
  bool updateNeeded = false;
  if (console::fileExists("bios.dat")) {
    std::FILE* file = std::fopen(console::hostFileName("bios.dat").c_str(), "r");
    if (file != nullptr) {
      char buffer[kBiosLineRead + 1];
      while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        std::string_view line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
          line.remove_suffix(1);
        }
        const std::size_t digit = line.find_first_of("0123456789");
        if (digit == std::string_view::npos) continue;
        required = std::string(line.substr(digit, 5));
        updateNeeded = text::compareBytes(current, required) < 0;
      }
      std::fclose(file);
    }
  }
  if (console::fileExists("bios.sys") && updateNeeded) console::requestBiosUpdate(19);
  if (text::compareBytes(current, required) < 0) {
    console::clearScreen();
    console::writeCentred(1, "Warning: This version of Quillbox");
    console::writeCentred(2, "requires BIOS version " + required);
    console::writeCentred(3, "Please click <Update Bios> button");
    console::writeCentred(4, "on PC now or");
    console::writeCentred(6, "Press any key to continue");
    console::waitAnyKey();
  }
}

int programEntry(int argc, char** argv) {
  // "--help" and "--version" are answered before anything else is touched.
  if (const int status = answerInformationSwitch(argc, argv); status >= 0) return status;
  // A job file that reaches the file size limit fails its job like a full disk
  // (the write reports it) instead of ending the program in the middle of a label.
  std::signal(SIGXFSZ, SIG_IGN);
  // --preview draws a job file's labels and ends: no settings, no display.
  if (const int at = findSwitch("--preview", argc, argv))
    return preview::previewCommand(argc, argv, at + 1);
  console::startConsole();
  // QUILLBOX_TERMINAL=DIR: the terminal is simulated by the files of DIR, and its
  // preserved memory, a file of DIR, holds the serial-number cache.
  if (console::startTerminalSimulation()) {
    void* preserved = console::mapPreservedMemory(sizeof(sources::SerialCache));
    if (preserved != nullptr) {
      sources::setSerialCacheStorage(sources::runSerialSession(),
                                     static_cast<sources::SerialCache*>(preserved));
    }
  }
  console::waitHooks().startDownload = startDownload;
  console::waitHooks().endWithoutKeys = orderlyEndWithoutKeys;
  console::waitHooks().endOnStop = orderlyEndOnStop;
  console::catchStopSignals();
  sources::initSerialNumbers(sources::runSerialSession(), console::settings());
  sources::initCommWatch(sources::commWatchState(), console::settings());

  checkBiosVersion();
  sources::validateSerialCache(sources::runSerialSession());
  console::AppSettings& s = console::settings();
  s.desktopMode = console::isDesktop() != 0 ? 1 : 0;
  console::setKeyCodes(s.desktopMode);
  label::current().PrinterType = -2;
  const int saved = console::saveScreen(1);
  if (saved != 0) {
    console::teletype("Saving display page failed. Program terminated.\r\n");
    console::stopConsole();
    return saved;
  }
  readSettingsFile();
  label::current().labelName = "";
  if (s.wandMode == 1) console::setUpWand(1);
  if (s.wandMode == 2) console::setUpWand(0);
  console::setCursorShape(1, 7, 7);
  if (s.commWatchEnabled)
    sources::openCommWatch(sources::commWatchState(), "", console::displaySink());
  s.jobFileName = "quillbox.job";

  if (argc > 1) {
    if (const int at = findSwitch("/O", argc, argv)) {
      if (const char* name = argumentAfter(at, "/O", argc, argv)) setJobFileName(name);
    }
    if (findSwitch("/PCPORT", argc, argv)) s.pcPortSwitch = 1;
    if (const int refused = refuseAtStart(argc, argv)) {
      shutdown(0);
      return refused;
    }
    if (const int missing = startRunPreview(argc, argv)) {
      shutdown(0);
      return missing;
    }
    if (const int at = findSwitch("/SERVE", argc, argv)) {
      const int watch = findSwitch("/WATCH", argc, argv);
      const int status = runServeSwitch(at + 1 < argc ? argv[at + 1] : "", at + 1 < argc,
                                        findSwitch("/CMD", argc, argv) != 0, watch != 0,
                                        watch != 0 && watch + 1 < argc ? argv[watch + 1] : "");
      shutdown(0);
      return status;
    }
    if (const int at = findSwitch("/WATCH", argc, argv)) {
      const int status =
          runWatchService(at + 1 < argc ? argv[at + 1] : "", findSwitch("/CMD", argc, argv) != 0);
      shutdown(0);
      return status;
    }
    if (const int at = findSwitch("/CMD", argc, argv)) {
      int processed = 1;
      if (const char* name = argumentAfter(at, "/CMD", argc, argv)) {
        inBatchRun = 1;
        // The command file is the user's own; what it names is confined when
        // "Confine Paths = 1" asks for it.
        batch::commandFileState().fileName = name;
        processed = 0;
        if (std::FILE* source = console::openFileReporting(name, "rb")) {
          console::fileOpenState().confined = s.confinePaths != 0 ? 1 : 0;
          batch::setNameCutValues(s.confinePaths);
          processed = batch::processOpenPrintRequest(source, name);
        }
      }
      shutdown(0);
      previewThisRun();
      return console::stopRequested() ? console::kExitStopped : runExitStatus(processed);
    }
  }

  printLabels();
  while (runMainMenu() > -99) {
  }
  shutdown(0);
  previewThisRun();
  if (console::stopRequested()) console::endByStopSignal();
  return 1;
}

}  // namespace app
