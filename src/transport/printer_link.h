// The printer link of one job for the targets that are not a serial port set up
// through termios: a device written as a file (a USB printer, a plain file), a
// network printer on raw TCP, and a print queue fed through "lp -d NAME -o raw"
// (started directly, never through a shell, with the job's bytes on its standard
// input). Every wait is bounded by the caller's wait, so a busy printer comes back
// as kLinkBusy and the caller decides when to ask the user. Each link is an object of
// its caller's.
//
// A network link keeps the bytes that the printer has not acknowledged yet (at most
// its send buffer of kLinkSendBuffer bytes): when the connection breaks, a new one
// starts with them, so nothing that the printer did not confirm is lost.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "console/text.h"
#include "transport/port_target.h"

namespace transport {

// Results of the link operations.
inline constexpr int kLinkDone = 0;      // done: open, all taken, finished
inline constexpr int kLinkBusy = 1;      // the printer took nothing more within the wait
inline constexpr int kLinkBroken = 2;    // not open, or the connection failed (linkError)
inline constexpr int kLinkTerminal = 3;  // the device is a terminal: open it as a serial port

// Kinds of the open link.
enum LinkKind : int {
  LinkNone = 0,
  LinkFile = 1,
  LinkSocket = 2,
  LinkQueue = 3,
};

// The send buffer a network link asks for; the kernel may double it.
inline constexpr int kLinkSendBuffer = 64 * 1024;

// The bytes sent on a network link, kept until the printer has acknowledged them.
// Positions count the job's bytes from the link's open.
struct ReplayRing {
  std::vector<uint8_t> bytes;  // capacity fixed at the open
  uint64_t written = 0;        // bytes handed to the link
  uint64_t queued = 0;         // bytes handed to the current connection (<= written)

  uint64_t oldest() const { return written > bytes.size() ? written - bytes.size() : 0; }
  void append(const uint8_t* data, std::size_t n) {
    const std::size_t cap = bytes.size();
    if (cap == 0) return;
    for (std::size_t done = 0; done < n;) {
      const std::size_t at = static_cast<std::size_t>((written + done) % cap);
      const std::size_t chunk = std::min(n - done, cap - at);
      std::memcpy(bytes.data() + at, data + done, chunk);
      done += chunk;
    }
    written += n;
  }
  // The longest run of held bytes from position from on that lies in one piece.
  std::size_t runFrom(uint64_t from, const uint8_t** data) const {
    const std::size_t cap = bytes.size();
    const std::size_t at = static_cast<std::size_t>(from % cap);
    *data = bytes.data() + at;
    return static_cast<std::size_t>(std::min<uint64_t>(written - from, cap - at));
  }
};

// The printer link of one output: owned by the printer output that opened it and
// handed to every operation, so that two outputs never touch each other's link.
// linkClose before it goes.
struct Link {
  int kind = LinkNone;
  PortTarget target;
  int fd = -1;       // device file, socket, or the write end of lp's standard input
  int errorFd = -1;  // read end of lp's standard error
  pid_t child = -1;  // the running lp
  ReplayRing ring;
  FixedText<200> error;
  FixedText<160> childErrors;  // what lp wrote on its standard error
};

// Opens the link to the target, closing an earlier one. A network printer gets
// timeoutMs to accept the connection (every address of a host name shares it).
// kLinkDone = open; kLinkTerminal = a device that is a terminal (nothing stays
// open); kLinkBroken = not open.
int linkOpen(Link& link, const PortTarget& target, int timeoutMs);
// Sends the bytes in order, waiting at most waitMs at a time for the printer to take
// more. *sent receives the number of the caller's bytes taken; *moved is set to 1
// when the printer took anything at all (also bytes sent again after a reconnect).
// kLinkDone when all were taken, kLinkBusy when the printer stopped taking them,
// kLinkBroken when the connection failed or the queue's program ended.
int linkWrite(Link& link, const uint8_t* data, std::size_t length, int waitMs, std::size_t* sent,
              int* moved);
// After kLinkBroken: a network printer is connected again (the bytes it did not
// acknowledge go first), a device file is opened again. kLinkDone or kLinkBroken;
// a print queue cannot be resumed (kLinkBroken).
int linkReconnect(Link& link, int timeoutMs);
// Waits at most waitMs for the end of the job: a network printer has acknowledged
// every byte, the queue's lp has ended with status 0. kLinkDone, kLinkBusy (*moved
// as for linkWrite) or kLinkBroken.
int linkFinish(Link& link, int waitMs, int* moved);
// Ends the link; a queue's lp that still runs is stopped.
void linkClose(Link& link);
// The kind of the open link (LinkNone when none).
int linkKind(const Link& link);
// What went wrong last: "socket://10.0.0.5:9100: Connection refused", or the queue's
// "lp: exit status 1: lp: The printer or class does not exist." (at most 200 bytes).
std::string_view linkError(const Link& link);

}  // namespace transport
