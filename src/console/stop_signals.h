// The orderly stop of a run: SIGTERM, SIGINT and SIGHUP do not end the program where
// it stands. The first one only sets a flag; the print job finishes the label in hand
// and ends, batch mode prints no further job, and the keyboard wait runs the orderly
// end (the hook of keyboard.h). A batch run then exits with kExitStopped; interactive
// use ends by the signal itself, as a terminal program is expected to. A
// second signal ends the program at once, as the signal would without this module
// (the terminal put back first when the program has taken it). Owns the flag.
#pragma once

#include <csignal>

namespace console {

inline constexpr int kExitStopped = 4;

// Installs the handlers of SIGTERM, SIGINT and SIGHUP; the handlers found before
// (the terminal's, which put it back) run for a second signal.
void catchStopSignals();

namespace detail {
// Set by the first stop signal (or requestStop); kept by stop_signals.cpp.
extern volatile std::sig_atomic_t gStopFlagged;
}  // namespace detail

// 1 once a stop signal has come.
inline int stopRequested() {
  return detail::gStopFlagged ? 1 : 0;
}

// Ends the program by the stop signal that came, as it would have ended without this
// module (after the program's own orderly end); SIGTERM when none came.
[[noreturn]] void endByStopSignal();

// Sets the flag as a signal would (tests, and the program's own stop).
void requestStop();

}  // namespace console
