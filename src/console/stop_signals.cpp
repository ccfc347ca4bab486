#include "console/stop_signals.h"

#include <csignal>
#include <cstdlib>

namespace console {

namespace detail {
volatile std::sig_atomic_t gStopFlagged = 0;
}  // namespace detail

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

using detail::gStopFlagged;
volatile std::sig_atomic_t firstSignal = 0;
// The handler of each stop signal before catchStopSignals, for the second signal.
struct sigaction previous[3];
int installed = 0;

int slotOf(int sig) {
  for (int i = 0; i < 3; ++i) {
    if (kStopSignals[i] == sig) return i;
  }
  return 0;
}

// Only async-signal-safe calls.
void onStopSignal(int sig) {
  if (!gStopFlagged) {
    firstSignal = sig;
    gStopFlagged = 1;
    return;
  }
  // The second signal: as if this module were not there.
  const struct sigaction& before = previous[slotOf(sig)];
  if (before.sa_handler != SIG_IGN && before.sa_handler != SIG_DFL &&
      (before.sa_flags & SA_SIGINFO) == 0) {
    before.sa_handler(sig);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);
}

}  // namespace

void catchStopSignals() {
  if (installed) return;
  installed = 1;
  for (int i = 0; i < 3; ++i) {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait that the signal breaks returns, so that the flag is seen.
    action.sa_flags = 0;
    ::sigaction(kStopSignals[i], &action, &previous[i]);
  }
}

void endByStopSignal() {
  const int sig = firstSignal != 0 ? firstSignal : SIGTERM;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);
}

void requestStop() {
  gStopFlagged = 1;
}

}  // namespace console
