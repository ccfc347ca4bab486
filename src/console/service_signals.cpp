/*
 * Turns stop and reload signals into flags and a wake-up byte, so that the work happens outside
 * the handler. The pipe is made before the handlers are set. After a wake-up, drain the pipe
 * before reading the flags, or a signal arriving in between loses its wake-up.
 */
#include "console/service_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace console {

namespace {

volatile std::sig_atomic_t gStopRequested = 0;
volatile std::sig_atomic_t gReloadRequested = 0;
int gWakePipe[2] = {-1, -1};

void onSignal(int sig) {
  // write may change errno under the interrupted code.
  const int savedErrno = errno;
  if (sig == SIGHUP) {
    gReloadRequested = 1;
  } else {
    gStopRequested = 1;
  }
  const char byte = 1;
  if (gWakePipe[1] >= 0) (void)!::write(gWakePipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

int installServiceSignals() {
  // Non-blocking, so a full pipe cannot stall the handler and draining ends at an empty one.
  if (gWakePipe[0] < 0 && ::pipe2(gWakePipe, O_NONBLOCK | O_CLOEXEC) != 0) return 0;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    if (::sigaction(sig, &action, nullptr) != 0) return 0;
  }
  return 1;
}

int serviceWakeFd() {
  return gWakePipe[0];
}

void drainServiceWake() {
  char bytes[64];
  while (gWakePipe[0] >= 0 && ::read(gWakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

bool serviceStopRequested() {
  return gStopRequested != 0;
}

bool takeServiceReload() {
  if (!gReloadRequested) return false;
  gReloadRequested = 0;
  return true;
}

}  // namespace console
