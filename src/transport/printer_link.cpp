#include "transport/printer_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/sockios.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace transport {

namespace {

void setError(Link& link, std::string_view what) {
  link.error = what;
}

std::string targetText(const Link& link) {
  const PortTarget& t = link.target;
  if (t.kind == TargetQueue) return "queue:" + std::string(t.name.view());
  if (t.kind == TargetSocket) {
    const std::string host(t.name.view());
    const bool v6 = host.find(':') != std::string::npos;
    return "socket://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(t.tcpPort);
  }
  return std::string(t.name.view());
}

void setErrno(Link& link, int error) {
  setError(link, targetText(link) + ": " + std::strerror(error));
}

// Waits for events on fd; returns the received events, 0 on time-out, POLLERR when
// poll itself fails.
short waitFor(int fd, short events, int waitMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, waitMs);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return POLLERR;
    return r == 0 ? 0 : p.revents;
  }
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// ---- network printer ------------------------------------------------------------

// Connects one address within the time left; the socket or -1 (errno kept).
int connectAddress(const addrinfo& a, int waitMs) {
  const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
  if (fd < 0) return -1;
  const int size = kLinkSendBuffer;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  if (::connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      const int e = errno;
      ::close(fd);
      errno = e;
      return -1;
    }
    const short got = waitFor(fd, POLLOUT, waitMs);
    if (got == 0) {
      ::close(fd);
      errno = ETIMEDOUT;
      return -1;
    }
    int failure = 0;
    socklen_t length = sizeof failure;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) failure = errno;
    if (failure != 0) {
      ::close(fd);
      errno = failure;
      return -1;
    }
  }
  return fd;
}

int connectSocket(Link& link, int timeoutMs) {
  const PortTarget& t = link.target;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // An address given as numbers is taken as it stands: no look-up of the machine's
  // own addresses, which a host name needs.
  hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  addrinfo* found = nullptr;
  const std::string host(t.name.view());
  const std::string port = std::to_string(t.tcpPort);
  int r = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (r != 0) {
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    r = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  }
  if (r != 0) {
    // A machine with loopback only has no configured address: ask again without
    // that filter, so that socket://localhost works there as well.
    hints.ai_flags = AI_NUMERICSERV;
    r = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  }
  if (r != 0) {
    setError(link, targetText(link) + ": " + ::gai_strerror(r));
    return kLinkBroken;
  }
  // The addresses of a host name share the time-out, each getting what is left.
  const int count = [&] {
    int n = 0;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) ++n;
    return n;
  }();
  int error = ECONNREFUSED;
  int index = 0;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next, ++index) {
    const int share = std::max(1, timeoutMs / std::max(1, count - index));
    timeoutMs -= share;
    const int fd = connectAddress(*a, share);
    if (fd >= 0) {
      link.fd = fd;
      break;
    }
    error = errno;
  }
  ::freeaddrinfo(found);
  if (link.fd < 0) {
    setErrno(link, error);
    return kLinkBroken;
  }
  // The ring must hold everything the send buffer may hold unacknowledged. It is made
  // at a job's first connection (a reconnection keeps what it holds), and kept from
  // one job to the next while it is large enough.
  if (link.ring.written == 0) {
    int size = 0;
    socklen_t length = sizeof size;
    if (::getsockopt(link.fd, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0 || size < 0) size = 0;
    const std::size_t held =
        std::max<std::size_t>(static_cast<std::size_t>(size), 2 * kLinkSendBuffer);
    if (link.ring.bytes.size() < held * 2) link.ring.bytes.assign(held * 2, 0);
  }
  return kLinkDone;
}

// Bytes that the connection holds and the printer has not acknowledged; everything
// handed to the connection and still held when the system cannot tell.
uint64_t unacknowledged(const Link& link) {
  const ReplayRing& r = link.ring;
  const uint64_t held = r.queued > r.oldest() ? r.queued - r.oldest() : 0;
  int outstanding = -1;
#if defined(SIOCOUTQ)
  if (::ioctl(link.fd, SIOCOUTQ, &outstanding) != 0) outstanding = -1;
#endif
  if (outstanding < 0) return held;
  return std::min<uint64_t>(static_cast<uint64_t>(outstanding), held);
}

// The connection failed: what the printer did not acknowledge is sent again on the
// next connection.
int socketBroken(Link& link, int error) {
  link.ring.queued -= unacknowledged(link);
  closeFd(link.fd);
  if (error == 0) {
    setError(link, targetText(link) + ": the printer closed the connection");
  } else {
    setErrno(link, error);
  }
  return kLinkBroken;
}

// Reads and drops what the printer sends (status bytes); kLinkBroken when it has
// closed the connection.
int drainIncoming(Link& link, short events) {
  if (events & POLLIN) {
    uint8_t buffer[512];
    for (;;) {
      const ssize_t n = ::recv(link.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) continue;
      if (n == 0) return socketBroken(link, 0);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return socketBroken(link, errno);
    }
  }
  if (events & (POLLERR | POLLHUP | POLLNVAL)) {
    int failure = 0;
    socklen_t length = sizeof failure;
    ::getsockopt(link.fd, SOL_SOCKET, SO_ERROR, &failure, &length);
    return socketBroken(link, failure != 0 ? failure : ECONNRESET);
  }
  return kLinkDone;
}

// Sends bytes at most waitMs at a time; *taken receives how many went.
int socketSend(Link& link, const uint8_t* data, std::size_t length, int waitMs,
               std::size_t* taken) {
  *taken = 0;
  while (*taken < length) {
    const short events = waitFor(link.fd, POLLOUT | POLLIN, waitMs);
    if (drainIncoming(link, events) != kLinkDone) return kLinkBroken;
    if (!(events & POLLOUT)) return kLinkBusy;
    const ssize_t n = ::send(link.fd, data + *taken, length - *taken, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return socketBroken(link, errno);
    }
    *taken += static_cast<std::size_t>(n);
  }
  return kLinkDone;
}

// Sends again what a broken connection left unacknowledged.
int socketReplay(Link& link, int waitMs, int* moved) {
  ReplayRing& r = link.ring;
  while (r.queued < r.written) {
    const uint8_t* run = nullptr;
    const std::size_t length = r.runFrom(r.queued, &run);
    std::size_t taken = 0;
    const int status = socketSend(link, run, length, waitMs, &taken);
    r.queued += taken;
    if (taken > 0) *moved = 1;
    if (status != kLinkDone) return status;
  }
  return kLinkDone;
}

int socketWrite(Link& link, const uint8_t* data, std::size_t length, int waitMs, std::size_t* sent,
                int* moved) {
  if (link.fd < 0) return kLinkBroken;
  const int replay = socketReplay(link, waitMs, moved);
  if (replay != kLinkDone) return replay;
  std::size_t taken = 0;
  const int status = socketSend(link, data, length, waitMs, &taken);
  link.ring.append(data, taken);
  link.ring.queued += taken;
  *sent = taken;
  if (taken > 0) *moved = 1;
  return status;
}

// Microseconds between two looks whether the printer has acknowledged the job.
constexpr long kAcknowledgementLookMicros = 100;

// Waits up to micros for events on fd: the events that came, 0 when none did.
short waitForMicros(int fd, short events, long micros) {
  pollfd p{fd, events, 0};
  const timespec wait{0, micros * 1000};
  for (;;) {
    const int r = ::ppoll(&p, 1, &wait, nullptr);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return POLLERR;
    return r == 0 ? 0 : p.revents;
  }
}

int socketFinish(Link& link, int waitMs, int* moved) {
  if (link.fd < 0) return kLinkBroken;
  const int replay = socketReplay(link, waitMs, moved);
  if (replay != kLinkDone) return replay;
  const uint64_t before = unacknowledged(link);
  if (before == 0) return kLinkDone;
  // An acknowledgement wakes no poll: the wait looks again every 100 microseconds, so
  // that a job ends as soon as the printer has confirmed it, not when the wait runs out.
  uint64_t after = before;
  const long waitMicros = static_cast<long>(waitMs) * 1000;
  for (long waited = 0;;) {
    const long slice = std::min(waitMicros - waited, kAcknowledgementLookMicros);
    const short events = waitForMicros(link.fd, POLLIN, std::max(slice, 0L));
    if (drainIncoming(link, events) != kLinkDone) return kLinkBroken;
    after = unacknowledged(link);
    waited += slice;
    if (after < before || waited >= waitMicros) break;
  }
  if (after < before) *moved = 1;
  return after == 0 ? kLinkDone : kLinkBusy;
}

// ---- print queue ----------------------------------------------------------------

void readChildErrors(Link& link) {
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(link.errorFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) closeFd(link.errorFd);
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      const bool lineEnd = c == '\n' || c == '\r';
      const std::string_view kept = link.childErrors.view();
      if (lineEnd && (kept.empty() || kept.back() == ' ')) continue;
      link.childErrors.push_back(lineEnd ? ' ' : c);
    }
  }
}

// Waits for lp to end and reads its verdict: kLinkDone for exit status 0.
int reapChild(Link& link) {
  if (link.errorFd >= 0) {
    ::fcntl(link.errorFd, F_SETFL, 0);
    readChildErrors(link);
  }
  int status = 0;
  while (::waitpid(link.child, &status, 0) < 0 && errno == EINTR) {
  }
  link.child = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return kLinkDone;
  std::string what = targetText(link) + ": lp ";
  if (WIFEXITED(status)) {
    what += "exit status " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    what += "ended by signal " + std::to_string(WTERMSIG(status));
  } else {
    what += "failed";
  }
  std::string_view errors = link.childErrors.view();
  while (!errors.empty() && errors.back() == ' ') errors.remove_suffix(1);
  if (!errors.empty()) what += ": " + std::string(errors);
  setError(link, what);
  return kLinkBroken;
}

int startQueue(Link& link) {
  int input[2] = {-1, -1};
  int errors[2] = {-1, -1};
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) {
    setErrno(link, errno);
    for (int fd : {input[0], input[1], errors[0], errors[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return kLinkBroken;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The program ignores SIGPIPE for itself; lp gets the default back.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::string name(link.target.name.view());
  char lp[] = "lp";
  char destination[] = "-d";
  char option[] = "-o";
  char raw[] = "raw";
  char* argv[] = {lp, destination, name.data(), option, raw, nullptr};
  pid_t pid = -1;
  const int r = ::posix_spawnp(&pid, "lp", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(input[0]);
  ::close(errors[1]);
  if (r != 0) {
    ::close(input[1]);
    ::close(errors[0]);
    setError(link, targetText(link) + ": lp cannot be started (" + std::strerror(r) + ")");
    return kLinkBroken;
  }
  link.child = pid;
  link.fd = input[1];
  link.errorFd = errors[0];
  ::fcntl(link.fd, F_SETFL, O_NONBLOCK);
  ::fcntl(link.errorFd, F_SETFL, O_NONBLOCK);
  link.childErrors.clear();
  return kLinkDone;
}

// lp stopped taking its input: it has ended (or is about to).
int queueEnded(Link& link) {
  closeFd(link.fd);
  if (reapChild(link) == kLinkDone)
    setError(link, targetText(link) + ": lp ended before the job did");
  return kLinkBroken;
}

int queueWrite(Link& link, const uint8_t* data, std::size_t length, int waitMs, std::size_t* sent,
               int* moved) {
  if (link.fd < 0) return kLinkBroken;
  while (*sent < length) {
    pollfd p[2] = {{link.fd, POLLOUT, 0}, {link.errorFd, POLLIN, 0}};
    const int r = ::poll(p, link.errorFd >= 0 ? 2 : 1, waitMs);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return queueEnded(link);
    if (link.errorFd >= 0 && p[1].revents != 0) readChildErrors(link);
    if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return queueEnded(link);
    if (!(p[0].revents & POLLOUT)) return kLinkBusy;
    const ssize_t n = ::write(link.fd, data + *sent, length - *sent);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return queueEnded(link);
    }
    *sent += static_cast<std::size_t>(n);
    *moved = 1;
  }
  return kLinkDone;
}

int queueFinish(Link& link, int waitMs) {
  if (link.child < 0) return kLinkBroken;
  closeFd(link.fd);
  if (link.errorFd >= 0) {
    // lp closes its standard error when it ends.
    if (waitFor(link.errorFd, POLLIN, waitMs) == 0) return kLinkBusy;
    readChildErrors(link);
    if (link.errorFd >= 0) return kLinkBusy;
  } else {
    int status = 0;
    if (::waitpid(link.child, &status, WNOHANG) == 0) {
      ::poll(nullptr, 0, waitMs);
      return kLinkBusy;
    }
  }
  return reapChild(link);
}

// ---- device file ----------------------------------------------------------------

int openFile(Link& link) {
  const std::string path(link.target.name.view());
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    setErrno(link, errno);
    return kLinkBroken;
  }
  if (::isatty(fd)) {
    ::close(fd);
    return kLinkTerminal;
  }
  link.fd = fd;
  return kLinkDone;
}

int fileWrite(Link& link, const uint8_t* data, std::size_t length, int waitMs, std::size_t* sent,
              int* moved) {
  if (link.fd < 0) return kLinkBroken;
  while (*sent < length) {
    const short events = waitFor(link.fd, POLLOUT, waitMs);
    if (events == 0) return kLinkBusy;
    if (!(events & POLLOUT)) {
      setErrno(link, EIO);
      closeFd(link.fd);
      return kLinkBroken;
    }
    const ssize_t n = ::write(link.fd, data + *sent, length - *sent);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return kLinkBusy;
      setErrno(link, errno);
      closeFd(link.fd);
      return kLinkBroken;
    }
    *sent += static_cast<std::size_t>(n);
    *moved = 1;
  }
  return kLinkDone;
}

// A pipe or socket device whose reader went away must fail the write, not end the
// program.
void ignoreBrokenPipe() {
  // Once per process, whichever thread opens a port first.
  [[maybe_unused]] static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

}  // namespace

int linkOpen(Link& link, const PortTarget& target, int timeoutMs) {
  linkClose(link);
  ignoreBrokenPipe();
  link.target = target;
  link.error.clear();
  int status = kLinkBroken;
  int kind = LinkNone;
  switch (target.kind) {
    case TargetSocket:
      status = connectSocket(link, timeoutMs);
      kind = LinkSocket;
      break;
    case TargetQueue:
      status = startQueue(link);
      kind = LinkQueue;
      break;
    default:
      status = openFile(link);
      kind = LinkFile;
      break;
  }
  if (status == kLinkDone) {
    link.kind = kind;
  } else {
    link.ring = ReplayRing{};
  }
  return status;
}

int linkWrite(Link& link, const uint8_t* data, std::size_t length, int waitMs, std::size_t* sent,
              int* moved) {
  *sent = 0;
  *moved = 0;
  switch (link.kind) {
    case LinkSocket:
      return socketWrite(link, data, length, waitMs, sent, moved);
    case LinkQueue:
      return queueWrite(link, data, length, waitMs, sent, moved);
    case LinkFile:
      return fileWrite(link, data, length, waitMs, sent, moved);
    default:
      return kLinkBroken;
  }
}

int linkReconnect(Link& link, int timeoutMs) {
  switch (link.kind) {
    case LinkSocket:
      closeFd(link.fd);
      return connectSocket(link, timeoutMs);
    case LinkFile:
      closeFd(link.fd);
      return openFile(link) == kLinkDone ? kLinkDone : kLinkBroken;
    default:
      return kLinkBroken;
  }
}

int linkFinish(Link& link, int waitMs, int* moved) {
  *moved = 0;
  switch (link.kind) {
    case LinkSocket:
      return socketFinish(link, waitMs, moved);
    case LinkQueue:
      return queueFinish(link, waitMs);
    case LinkFile:
      return link.fd >= 0 ? kLinkDone : kLinkBroken;
    default:
      return kLinkBroken;
  }
}

void linkClose(Link& link) {
  if (link.kind == LinkSocket && link.fd >= 0) ::shutdown(link.fd, SHUT_WR);
  closeFd(link.fd);
  if (link.child > 0) {
    ::kill(link.child, SIGTERM);
    int status = 0;
    while (::waitpid(link.child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  closeFd(link.errorFd);
  link.child = -1;
  link.kind = LinkNone;
  // The ring's room stays for the next job's connection; what it held goes.
  link.ring.written = 0;
  link.ring.queued = 0;
}

int linkKind(const Link& link) {
  return link.kind;
}

std::string_view linkError(const Link& link) {
  return link.error.view();
}

}  // namespace transport
