// The application settings from "quillbox.ini" and the command line, and the
// application flags. Module-wide; every member is 0 until the settings are read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/text.h"

namespace console {

struct ComPortSettings {
  // 32 bits, so that 38400 bits per second and faster fit.
  int32_t baudRate = 0;
  int16_t dataBits = 0;
  int16_t parity = 0;    // 0 none, 1 odd, 2 even
  int16_t stopBits = 0;  // 1 or 2
  int16_t handshake = 0;
  int16_t commWatch = 0;
};

// A printer that requests may name: "Printer NAME = TARGET" in the settings file.
struct NamedPrinter {
  FixedText<40> name;
  FixedText<255> target;
};

struct AppSettings {
  int16_t wandMode = 0;
  int16_t hibcDateFormat = 0;
  int16_t memoryModuleEnabled = 0;
  uint8_t memoryModuleLetter = 0;
  ComPortSettings ports[3];
  // The printer targets that "Port COM1 = ..." .. "Port LPT1 = ..." lines of the
  // settings file give COM1 to COM3 and LPT1 (empty: the port's default device),
  // and the seconds of "Port Timeout = N" (0: the default of 5 s).
  FixedText<255> portTargets[4];
  int16_t portTimeout = 0;
  // The named printers, in the order of their first line (a later line of the same
  // name, letter case ignored, gives it a new target; an empty target removes it).
  std::vector<NamedPrinter> namedPrinters;
  // When not empty, every port prints to this target: the named printer that the
  // request being printed chose, whatever port its label names.
  FixedText<255> targetOverride;
  // Application flags.
  int desktopMode = 0;
  int commWatchEnabled = 0;
  int pcPortSwitch = 0;
  FixedText<255> jobFileName{"quillbox.job"};
  // "Max Labels = N": the most labels one job may ask for; 0 = no limit. The print
  // service, which no one watches, sets its own default when the line is absent.
  int32_t maxLabels = 0;
  int maxLabelsGiven = 0;     // a "Max Labels" line was read
  int32_t maxLabelsLine = 0;  // its line in quillbox.ini
  // "Port Retry Time = N": the seconds a print server tries a printer that does not
  // answer before the job fails; -1 when the line is absent (the server's default).
  int32_t portRetryTime = -1;
  // The print server's own lines: "Server Spool = PATH" (empty: spool/),
  // "Server Max Request = N" bytes and "Server Max Queue = N" jobs (0 when absent:
  // the server's defaults), "Server Token File = PATH" (empty: no tokens asked).
  FixedText<255> serverSpool;
  int64_t serverMaxRequest = 0;
  int32_t serverMaxQueue = 0;
  FixedText<255> serverTokenFile;
  // "Server Keep Jobs = N": the printer output (and pictures) of the latest N jobs
  // stay in the spool; 0 when absent (the server's default).
  int32_t serverKeepJobs = 0;
  // "Server Store = ...": the libpq connection setting of a job store that several
  // servers share (empty: the spool's own), and "Server Lease = N": the seconds a
  // server's claim on a job in hand lasts without being renewed (0 when absent: 30).
  FixedText<255> serverStore;
  int32_t serverLease = 0;
  // "Confine Paths = 1": the names a command file gives must lie inside the label set
  // (the print service always works so).
  int confinePaths = 0;
  // "Max Command File = N": the largest command file taken, in bytes; 0 = the
  // default kDefaultMaxCommandFile.
  int64_t maxCommandFile = 0;
  // "Serial Store = ...": the libpq connection setting of the shared serial-number
  // store (empty: the serial-number files).
  FixedText<255> serialStore;
  // "Watch Files = PATTERN ...": the names (shell patterns, letter case ignored,
  // separated by blanks) that the print service takes; empty: its default.
  FixedText<255> watchFiles;
};

inline constexpr int64_t kDefaultMaxCommandFile = int64_t{16} << 20;

inline constexpr const char* kProgramVersion = "2.50";

namespace detail {
// The settings of the program; kept by settings.cpp.
extern AppSettings gSettings;
}  // namespace detail

inline AppSettings& settings() {
  return detail::gSettings;
}
void resetSettings();

}  // namespace console
