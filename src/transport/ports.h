// The serial ports COM1 to COM3 and the parallel port, as the printer output and
// the CommWatch device use them. A serial port is a POSIX terminal device set up
// through termios; a parallel port is a device file written byte by byte. The
// device paths are the ports' targets (transport/port_target.h: QUILLBOX_COM1 ..
// QUILLBOX_COM3 and QUILLBOX_LPT1, the settings file, defaults /dev/ttyS0 ..
// /dev/ttyS2 and /dev/lp0). The open descriptors are the opener's (PortsState).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/settings.h"

namespace transport {

// The record the serial-open service takes.
struct SerialPortSettings {
  uint8_t port = 0;         // 0 = COM1, 1 = COM2, 2 = COM3
  uint8_t baudCode = 0;     // 0 = 110, 1 = 150, 2 = 300, ... 7 = 9600, 8 = 19200, 9 = 38400
  uint8_t wordLength = 0;   // 0 = 5 bits, 1 = 6, 2 = 7, 3 = 8
  uint8_t stopBits = 0;     // 0 = one, 1 = two
  uint8_t parity = 0;       // 0 = none, 1 = odd, 2 = even
  uint8_t breakFlag = 0;    // 0 = no break
  uint8_t handshake = 0;    // 8 = DSR, 4 = CTS, 2 = XON/XOFF, 1 = leave as it is
  uint8_t timeoutCode = 0;  // 0 = port default, 1..4 = 1, 10, 100, 250 ms, other = none
};

// The baud code of SerialPortSettings for a rate in bits per second; a rate the
// table does not know runs at 9600 (code 7).
uint8_t baudCode(int32_t baudRate);

// Handshake flags of SerialPortSettings.
enum SerialHandshake : uint8_t {
  HandshakeKeep = 1,
  HandshakeXonXoff = 2,
  HandshakeCts = 4,
  HandshakeDsr = 8,
};

// The receive-buffer record: the kernel buffers received bytes, so the buffer is
// kept only as the caller's reservation.
struct SerialBufferSettings {
  uint8_t enable = 0;
  uint8_t* buffer = nullptr;
  uint16_t size = 0;
  uint8_t trigger = 0;
  uint8_t triggerValue = 0;
  uint8_t trigger2 = 0;
};

// Line status bits returned by the serial writes.
inline constexpr int kLineTimeout = 128;         // the byte was not sent in time
inline constexpr int kLineTransmitterIdle = 96;  // holding register and shift register empty

// Parallel status bits returned by the parallel writes.
inline constexpr int kParallelTimeout = 1;
inline constexpr int kParallelIoError = 8;
inline constexpr int kParallelOutOfPaper = 32;

// A time-out code 0 leaves the port's own time-out: a few milliseconds, so that a
// caller that retries a thousand times before asking the user asks within seconds.
inline constexpr int kDefaultPortTimeoutMs = 2;

inline constexpr int kSerialPorts = 3;
inline constexpr int kParallelPorts = 3;

// An open serial port.
struct SerialPort {
  int fd = -1;
  int timeoutMs = kDefaultPortTimeoutMs;
  uint8_t handshake = 0;
  int pending = -1;  // a byte taken from the device by a peek, not yet read
};

// The open descriptors of the ports, of the one who opened them: a printer output
// owns the ports it prints through, so that two outputs never touch each other's.
// resetPorts before it goes.
struct PortsState {
  SerialPort serial[kSerialPorts];
  int parallelFd[kParallelPorts] = {-1, -1, -1};
};

// Device path of COM n (1-based) or of the parallel printer n (1-based).
std::string serialDevicePath(const console::AppSettings& settings, int com);
std::string parallelDevicePath(const console::AppSettings& settings, int printer);

// Opens and sets up the port; 0 = ready, otherwise not ready. flags must be 0.
int serialOpen(PortsState& ports, const console::AppSettings& settings, int flags,
               const SerialPortSettings& port, const SerialBufferSettings& buffer);
// Releases the ports whose bits are set (bit n = COM n+1; bit 3 is the wand port).
void serialClose(PortsState& ports, int portMask);
// Sends the bytes in order, stopping at the first that times out. Returns 0 when all
// were sent, otherwise a status with kLineTimeout set. *sent (when given) receives the
// number of bytes delivered, so that a caller can go on from the first one that was not.
int serialWriteBlock(PortsState& ports, int com, const uint8_t* data, std::size_t length,
                     std::size_t* sent = nullptr);
// Waits for the next received byte and returns it (0 to 255); -1 when the port is not
// open or fails.
int serialReadByte(PortsState& ports, int com);
// -1 when nothing was received; otherwise the next byte (0 to 255), left for the next read.
int serialPeekByte(PortsState& ports, int com);
// Modem lines for devices that signal with them: raises or drops request-to-send;
// 1 when carrier-detect is on, 0 when off or unknown.
void serialSetRequestToSend(PortsState& ports, int com, int on);
int serialCarrierDetect(PortsState& ports, int com);

// Prints one byte on parallel printer n (1-based). Returns 0 when sent, otherwise the
// status: kParallelTimeout, kParallelIoError or kParallelOutOfPaper.
int parallelWriteByte(PortsState& ports, const console::AppSettings& settings, int printer,
                      uint8_t byte);
// Writes byte by byte and stops at the first failing byte; 0 or that byte's status.
// *sent (when given) receives the number of bytes delivered.
int parallelWriteBlock(PortsState& ports, const console::AppSettings& settings, int printer,
                       const uint8_t* data, std::size_t length, std::size_t* sent = nullptr);
// Closes the device file of parallel printer n, so that everything written reaches it.
void parallelClose(PortsState& ports, int printer);

// Closes every port of the table.
void resetPorts(PortsState& ports);

// The ports of the devices that are not a job's printer (the CommWatch device, the
// wand), one table for the process, and the operations above on it.
PortsState& devicePorts();
inline int serialOpen(const console::AppSettings& settings, int flags,
                      const SerialPortSettings& port, const SerialBufferSettings& buffer) {
  return serialOpen(devicePorts(), settings, flags, port, buffer);
}
inline void serialClose(int portMask) {
  serialClose(devicePorts(), portMask);
}
inline int serialWriteBlock(int com, const uint8_t* data, std::size_t length,
                            std::size_t* sent = nullptr) {
  return serialWriteBlock(devicePorts(), com, data, length, sent);
}
inline int serialReadByte(int com) {
  return serialReadByte(devicePorts(), com);
}
inline int serialPeekByte(int com) {
  return serialPeekByte(devicePorts(), com);
}
inline void serialSetRequestToSend(int com, int on) {
  serialSetRequestToSend(devicePorts(), com, on);
}
inline int serialCarrierDetect(int com) {
  return serialCarrierDetect(devicePorts(), com);
}
// Closes every device port; for shutdown and tests.
inline void resetPorts() {
  resetPorts(devicePorts());
}

}  // namespace transport
