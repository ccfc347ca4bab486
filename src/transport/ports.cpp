/*
 * Opens, writes, reads and closes terminal devices and parallel device files for the owner of a
 * PortsState, where a descriptor of -1 means closed. A serial port must be opened with serialOpen
 * before use, while a parallel port is opened by its first write. The descriptors are
 * non-blocking, so the waiting is done with poll, and a writer learns from the status and the
 * count sent where to go on. A peeked byte stays in the port's entry until the next read takes it.
 */
#include "transport/ports.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "transport/port_target.h"

namespace transport {

uint8_t baudCode(int32_t baudRate) {
  switch (baudRate) {
    case 110:
      return 0;
    case 300:
      return 2;
    case 600:
      return 3;
    case 1200:
      return 4;
    case 2400:
      return 5;
    case 4800:
      return 6;
    case 14400:
    case 19200:
      return 8;
    case 38400:
      return 9;
    default:
      return 7;
  }
}

namespace {

// Status of a serial write that failed for another reason than a time-out (the
// device went away): the time-out bit, so callers retry, and the framing-error bit.
inline constexpr int kLineFailed = kLineTimeout | 8;

// com counts from 1 while SerialPortSettings::port counts from 0, so serialOpen adds one; a number
// outside 1 to 3 gives null, which the callers check.
SerialPort* serialPort(PortsState& ports, int com) {
  if (com < 1 || com > kSerialPorts) return nullptr;
  return &ports.serial[com - 1];
}

// A printer or a device that goes away must show up as a failed write, not end the
// program with SIGPIPE.
void ignoreBrokenPipe() {
  // Once per process, whichever thread opens a port first.
  [[maybe_unused]] static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

// 1 when fd can take data within timeoutMs (negative waits for ever), 0 on time-out,
// -1 when the device failed.
int waitReady(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) return 0;
    // The wanted event is tested first: a device that hangs up with received bytes left can report
    // both, and those bytes can still be read.
    if (p.revents & events) return 1;
    return -1;  // POLLERR, POLLHUP or POLLNVAL without the wanted event
  }
}

speed_t baudSpeed(uint8_t code) {
  switch (code) {
    case 0:
      return B110;
    case 1:
      return B150;
    case 2:
      return B300;
    case 3:
      return B600;
    case 4:
      return B1200;
    case 5:
      return B2400;
    case 6:
      return B4800;
    case 8:
      return B19200;
    case 9:
      return B38400;
    default:
      return B9600;
  }
}

int timeoutOfCode(uint8_t code) {
  switch (code) {
    case 0:
      return kDefaultPortTimeoutMs;
    case 1:
      return 1;
    case 2:
      return 10;
    case 3:
      return 100;
    case 4:
      return 250;
    default:
      // A negative time-out makes both poll and dataSetReady wait without limit.
      return -1;
  }
}

// With the DSR handshake every byte waits for the printer's data-set-ready line.
// A device without modem lines (a pseudo-terminal) counts as ready.
bool dataSetReady(const SerialPort& p) {
  const int step = 1;
  int waited = 0;
  for (;;) {
    int lines = 0;
    if (::ioctl(p.fd, TIOCMGET, &lines) != 0) return true;
    if (lines & TIOCM_DSR) return true;
    // The line is read before the limit is checked, so a time-out of 2 ms gives looks at about 0,
    // 1 and 2 ms; waited adds up the sleeps, not the clock.
    if (p.timeoutMs >= 0 && waited >= p.timeoutMs) return false;
    ::usleep(step * 1000);
    waited += step;
  }
}

std::string envPath(const char* variable, const std::string& fallback) {
  const char* v = std::getenv(variable);
  return (v != nullptr && *v != '\0') ? std::string(v) : fallback;
}

}  // namespace

std::string serialDevicePath(const console::AppSettings& settings, int com) {
  if (com >= 1 && com <= kSerialPorts) return portTargetText(settings, com - 1);
  // Ports beyond the table know only their environment variable and a default: COM4 reads
  // QUILLBOX_COM4, else takes /dev/ttyS3.
  return envPath(("QUILLBOX_COM" + std::to_string(com)).c_str(),
                 "/dev/ttyS" + std::to_string(com - 1));
}

std::string parallelDevicePath(const console::AppSettings& settings, int printer) {
  if (printer == 1) return portTargetText(settings, 3);
  return envPath(("QUILLBOX_LPT" + std::to_string(printer)).c_str(),
                 "/dev/lp" + std::to_string(printer - 1));
}

int serialOpen(PortsState& ports, const console::AppSettings& app, int /*flags*/,
               const SerialPortSettings& settings, const SerialBufferSettings& /*buffer*/) {
  SerialPort* p = serialPort(ports, settings.port + 1);
  if (p == nullptr) return 1;
  ignoreBrokenPipe();
  // An open port is closed first, so that its descriptor does not leak and a byte peeked from it
  // is dropped; if the new open fails, the port stays closed.
  if (p->fd >= 0) serialClose(ports, 1 << settings.port);
  const std::string path = serialDevicePath(app, settings.port + 1);
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the device from
  // becoming the program's controlling terminal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 1;
  termios old{};
  if (::tcgetattr(fd, &old) != 0) {
    ::close(fd);
    return 1;
  }
  termios t = old;
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  // The mask keeps the index within the four sizes; 3 selects CS8.
  t.c_cflag |= kSizes[settings.wordLength & 3];
  if (settings.parity == 1) t.c_cflag |= PARENB | PARODD;
  if (settings.parity == 2) t.c_cflag |= PARENB;
  if (settings.stopBits == 1) t.c_cflag |= CSTOPB;
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  if (settings.handshake & HandshakeKeep) {
    // These flags were just cleared in t, so the flow control the device had before is copied back
    // from old.
    t.c_cflag |= old.c_cflag & CRTSCTS;
    t.c_iflag |= old.c_iflag & (IXON | IXOFF);
  } else {
    if (settings.handshake & HandshakeCts) t.c_cflag |= CRTSCTS;
    if (settings.handshake & HandshakeXonXoff) t.c_iflag |= IXON | IXOFF;
  }
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, baudSpeed(settings.baudCode));
  ::cfsetospeed(&t, baudSpeed(settings.baudCode));
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    ::close(fd);
    return 1;
  }
  // The port's entry is filled only once the device is fully set up; the failures above close fd
  // themselves and leave the port closed.
  p->fd = fd;
  p->timeoutMs = timeoutOfCode(settings.timeoutCode);
  p->handshake = settings.handshake;
  p->pending = -1;
  return 0;
}

void serialClose(PortsState& ports, int portMask) {
  for (int i = 0; i < kSerialPorts; ++i) {
    if ((portMask & (1 << i)) == 0) continue;
    SerialPort& p = ports.serial[i];
    if (p.fd >= 0) ::close(p.fd);
    p = SerialPort{};
  }
}

int serialWriteBlock(PortsState& ports, int com, const uint8_t* data, std::size_t length,
                     std::size_t* sent) {
  std::size_t done = 0;
  int status = 0;
  SerialPort* p = serialPort(ports, com);
  // A closed port fails even for an empty block.
  if (p == nullptr || p->fd < 0) status = kLineFailed;
  while (status == 0 && done < length) {
    const bool perByte = (p->handshake & HandshakeDsr) != 0;
    if (perByte && !dataSetReady(*p)) {
      status = kLineTimeout;
      break;
    }
    // The time-out covers each wait, not the whole block, so a slow device that keeps taking bytes
    // does not run into it.
    const int ready = waitReady(p->fd, POLLOUT, p->timeoutMs);
    if (ready == 0) {
      status = kLineTimeout;
      break;
    }
    if (ready < 0) {
      status = kLineFailed;
      break;
    }
    // With DSR one byte goes per turn, so that the line is looked at again before the next.
    // Otherwise the device takes what it can: if 6 of 10 bytes go and the next wait runs out, sent
    // is 6 and the status 128.
    const ssize_t n = ::write(p->fd, data + done, perByte ? 1 : length - done);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      status = kLineFailed;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (sent != nullptr) *sent = done;
  return status;
}

int serialReadByte(PortsState& ports, int com) {
  SerialPort* p = serialPort(ports, com);
  if (p == nullptr || p->fd < 0) return -1;
  // A byte peeked earlier was received first, so it is handed out before the device is asked.
  if (p->pending >= 0) {
    const int b = p->pending;
    p->pending = -1;
    return b;
  }
  for (;;) {
    // Waits without limit; the port's time-out applies to writes only.
    if (waitReady(p->fd, POLLIN, -1) < 0) return -1;
    uint8_t b = 0;
    const ssize_t n = ::read(p->fd, &b, 1);
    if (n == 1) return b;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    return -1;
  }
}

int serialPeekByte(PortsState& ports, int com) {
  SerialPort* p = serialPort(ports, com);
  if (p == nullptr || p->fd < 0) return -1;
  if (p->pending < 0) {
    uint8_t b = 0;
    // The descriptor is non-blocking, so with nothing received the result is -1 at once. The byte
    // is kept, so repeated peeks show the same one.
    if (::read(p->fd, &b, 1) == 1) p->pending = b;
  }
  return p->pending;
}

void serialSetRequestToSend(PortsState& ports, int com, int on) {
  SerialPort* p = serialPort(ports, com);
  if (p == nullptr || p->fd < 0) return;
  int bit = TIOCM_RTS;
  ::ioctl(p->fd, on ? TIOCMBIS : TIOCMBIC, &bit);
}

int serialCarrierDetect(PortsState& ports, int com) {
  SerialPort* p = serialPort(ports, com);
  if (p == nullptr || p->fd < 0) return 0;
  int lines = 0;
  if (::ioctl(p->fd, TIOCMGET, &lines) != 0) return 0;
  return (lines & TIOCM_CD) ? 1 : 0;
}

int parallelWriteByte(PortsState& ports, const console::AppSettings& settings, int printer,
                      uint8_t byte) {
  if (printer < 1 || printer > kParallelPorts) return kParallelIoError;
  int& fd = ports.parallelFd[printer - 1];
  if (fd < 0) {
    ignoreBrokenPipe();
    const std::string path = parallelDevicePath(settings, printer);
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY);
    // A printer that is switched off (or a pipe nobody reads yet) is tried again
    // by the next write.
    if (fd < 0) return kParallelIoError;
  }
  const int ready = waitReady(fd, POLLOUT, kDefaultPortTimeoutMs);
  // After a time-out or lack of paper the device stays open and the same byte can be tried again;
  // other failures close it, so that the next write opens it afresh.
  if (ready == 0) return kParallelTimeout;
  if (ready > 0) {
    const ssize_t n = ::write(fd, &byte, 1);
    if (n == 1) return 0;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return kParallelTimeout;
    if (n < 0 && errno == ENOSPC) return kParallelOutOfPaper;
  }
  parallelClose(ports, printer);
  return kParallelIoError;
}

int parallelWriteBlock(PortsState& ports, const console::AppSettings& settings, int printer,
                       const uint8_t* data, std::size_t length, std::size_t* sent) {
  std::size_t done = 0;
  int status = 0;
  // An empty block returns 0 without opening the device.
  while (done < length) {
    status = parallelWriteByte(ports, settings, printer, data[done]);
    if (status != 0) break;
    ++done;
  }
  if (sent != nullptr) *sent = done;
  return status;
}

void parallelClose(PortsState& ports, int printer) {
  if (printer < 1 || printer > kParallelPorts) return;
  int& fd = ports.parallelFd[printer - 1];
  if (fd >= 0) ::close(fd);
  fd = -1;
}

PortsState& devicePorts() {
  // Made on the first call and shared by all later ones; its descriptors are closed by resetPorts,
  // not by a destructor.
  static PortsState ports;
  return ports;
}

void resetPorts(PortsState& ports) {
  serialClose(ports, (1 << kSerialPorts) - 1);
  for (int i = 1; i <= kParallelPorts; ++i) parallelClose(ports, i);
}

}  // namespace transport
