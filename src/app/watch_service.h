// The print service, "quillbox /WATCH DIR": every command file that arrives in DIR (a
// file whose writer closed it or renamed it into DIR; names starting with "." are
// never taken) is processed as "/CMD FILE" would process it, one at a time, in the
// order of arrival, in the current directory's label set. A file in hand is first
// moved to DIR/processing/; when its run ends it goes to DIR/done/, or to DIR/failed/
// when the run reported an error, beside NAME.log (the run's teletype text, a time
// stamp and how it ended). Owns the queue of arrived names, the folder watch and the
// signal flags; the job file and the serial-number files carry on from one file to
// the next as in one batch run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// Exit statuses of the service.
inline constexpr int kExitServiceStopped = 0;  // SIGTERM or SIGINT, the file in hand finished
inline constexpr int kExitServiceRefused = 6;  // refused to start, or DIR went away

// Quantity limit of the service ("Max Labels" in quillbox.ini) when the file sets none.
inline constexpr long kServiceMaxLabels = 100000;

// Runs the service on the folder dir until SIGTERM or SIGINT; SIGHUP reads
// quillbox.ini again. Files left in DIR/processing/ by a service that was killed go to
// DIR/failed/ as interrupted, then the files already in DIR are processed, oldest
// first, then those that arrive. Refuses to start, saying why on standard error, when
// dir is empty, no folder, may be written by any user, or withCommandFile is set
// (/CMD as well). Writes one status line per file on standard error. Returns the exit
// status (kExitServiceStopped or kExitServiceRefused).
int runWatchService(std::string_view dir, bool withCommandFile);

// A folder that a service holds: its lock taken, its sub-folders made, its watch in
// place.
struct HeldFolder {
  std::string in;
  std::string processing;
  std::string done;
  std::string failed;
  int lockFd = -1;
  int inotifyFd = -1;
};

// Takes the folder dir for a service, with every check of the service's start: 1; 0
// after saying why on standard error (dir empty, no folder, any user may write to it,
// the label set's own folder, another service holds it).
int holdWatchFolder(std::string_view dir, HeldFolder& folders);
// Gives the folder up (its lock and its watch).
void releaseWatchFolder(HeldFolder& folders);

// The service on a held folder beside a print server ("/SERVE ... /WATCH DIR"): each
// file is taken, checked, logged and moved as runWatchService does, but printed as a
// job of the server (its queues, its store); the server owns the signals and the
// readings of quillbox.ini. Returns once stopFd is readable (the file in hand
// finished; a file whose job had not started goes back into DIR), or when DIR went
// away.
void watchBesideServer(const HeldFolder& folders, int stopFd);

// "job: 3 labels of ship delivered; serial numbers shipser 1001 to 1003": the line of
// a run's log after each job of it (labels it delivered, whether it failed, the serial
// numbers it printed).
std::string jobLogLine(std::string_view labelName, int64_t labels, bool failed);

// The single place where the services' own setting defaults are applied, at start and
// after every reading of quillbox.ini: Max Labels is kServiceMaxLabels when the file
// sets none.
void applyServiceSettingDefaults();

// SIGHUP of a service: quillbox.ini is read again, from the program-start values of
// its keys; the command line's settings stay. 1; 0 when the file cannot be read (the
// settings stay as they were).
int reloadServiceSettings();

// "done ship-0042.cmd 3 labels 0.02 s": the status line of one file (without its line
// end); a failed file's line ends with ": " and the first error message when there is
// one. An XML request's job name follows the file's name: "done order.xml (job
// LBL0042) 5 labels 0.02 s".
std::string serviceStatusLine(bool failed, std::string_view name, long long labels, double seconds,
                              std::string_view firstError, std::string_view jobName = {});

// 1 when the teletype text is an error report of a run: a numbered message other than
// 7001 (a command file's own MESSAGE), or any other text that is not blank (a file
// report such as "Error opening file (...)"). number receives the message number, or
// 0 for a text without one.
int isErrorReport(std::string_view teletypeText, int& number);

}  // namespace app
