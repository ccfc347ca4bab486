// The signals of a service that runs until it is stopped (the print service, the
// print server): SIGTERM and SIGINT ask for the end after the work in hand, SIGHUP for
// quillbox.ini to be read again. They take the place of the orderly stop of a single
// run (stop_signals.h), which would cut the work in hand short. The handlers only set
// flags and write a byte to a pipe, so that a poll on serviceWakeFd() wakes up; system
// calls they interrupt go on (SA_RESTART), so the work in hand is finished as if
// nothing had happened. Owns the flags and the pipe.
#pragma once

namespace console {

// Installs the handlers of SIGTERM, SIGINT and SIGHUP. 1; 0 when the pipe or a
// handler cannot be set up (errno tells why).
int installServiceSignals();

// The read end of the pipe that the handlers write to (-1 before they are installed).
int serviceWakeFd();

// Reads away what the handlers wrote, so that the next poll waits again.
void drainServiceWake();

// true once SIGTERM or SIGINT has come.
bool serviceStopRequested();

// true when SIGHUP has come since the last call.
bool takeServiceReload();

}  // namespace console
