// The printer link of one job for the targets that are not a serial port set up
// through termios: a device written as a file (a USB printer, a plain file), a
// network printer on raw TCP, and a print queue fed through "lp -d NAME -o raw"
// (started directly, never through a shell, with the job's bytes on its standard
// input). Every wait is bounded by the caller's wait, so a busy printer comes back
// as kLinkBusy and the caller decides when to ask the user. Owns the one open link.
//
// A network link keeps the bytes that the printer has not acknowledged yet (at most
// its send buffer of kLinkSendBuffer bytes): when the connection breaks, a new one
// starts with them, so nothing that the printer did not confirm is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Opens the link to the target, closing an earlier one. A network printer gets
// timeoutMs to accept the connection (every address of a host name shares it).
// kLinkDone = open; kLinkTerminal = a device that is a terminal (nothing stays
// open); kLinkBroken = not open.
int linkOpen(const PortTarget& target, int timeoutMs);
// Sends the bytes in order, waiting at most waitMs at a time for the printer to take
// more. *sent receives the number of the caller's bytes taken; *moved is set to 1
// when the printer took anything at all (also bytes sent again after a reconnect).
// kLinkDone when all were taken, kLinkBusy when the printer stopped taking them,
// kLinkBroken when the connection failed or the queue's program ended.
int linkWrite(const uint8_t* data, std::size_t length, int waitMs, std::size_t* sent, int* moved);
// After kLinkBroken: a network printer is connected again (the bytes it did not
// acknowledge go first), a device file is opened again. kLinkDone or kLinkBroken;
// a print queue cannot be resumed (kLinkBroken).
int linkReconnect(int timeoutMs);
// Waits at most waitMs for the end of the job: a network printer has acknowledged
// every byte, the queue's lp has ended with status 0. kLinkDone, kLinkBusy (*moved
// as for linkWrite) or kLinkBroken.
int linkFinish(int waitMs, int* moved);
// Ends the link; a queue's lp that still runs is stopped.
void linkClose();
// The kind of the open link (LinkNone when none).
int linkKind();
// What went wrong last: "socket://10.0.0.5:9100: Connection refused", or the queue's
// "lp: exit status 1: lp: The printer or class does not exist." (at most 200 bytes).
std::string_view linkError();

}  // namespace transport
