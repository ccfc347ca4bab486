// A printer on the network for tests: a listener on a loopback address that takes
// the connections one after the other, each with the printer's behaviour, and keeps
// the bytes of every connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testprinter {

class NetworkPrinter {
 public:
  enum Behaviour {
    TakesAll,        // reads every byte until the program closes
    ClosesAtOnce,    // accepts and closes every connection at once
    ReadsSlowly,     // small receive buffer, reads half a kilobyte at a time
    BreaksWhenAsked  // the first connection takes 20000 bytes, then nothing until
                     // breakNow() is called; then it takes what has arrived and resets
  };

  explicit NetworkPrinter(Behaviour behaviour, int family = AF_INET) : behaviour_(behaviour) {
    listen_ = ::socket(family, SOCK_STREAM, 0);
    if (behaviour != TakesAll) {
      const int small = 16 * 1024;
      ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&address);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&address);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *a;
    }
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listen_, 4) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~NetworkPrinter() {
    stop();
    if (listen_ >= 0) ::close(listen_);
  }
  NetworkPrinter(const NetworkPrinter&) = delete;
  NetworkPrinter& operator=(const NetworkPrinter&) = delete;

  bool ready() const { return port_ != 0; }
  std::string port() const { return std::to_string(port_); }

  // BreaksWhenAsked: breaks the first connection and returns when it is broken
  // (at once when it never came).
  void breakNow() {
    breakAsked_ = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!broken_ && connected_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // The bytes of each connection; call when the program has ended.
  std::vector<std::string> connections() {
    stop();
    return connections_;
  }
  std::string everything() {
    std::string all;
    for (const std::string& c : connections()) all += c;
    return all;
  }

 private:
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void serve() {
    while (!stopping_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      connections_.emplace_back();
      std::string& got = connections_.back();
      if (behaviour_ == ClosesAtOnce) {
        ::close(fd);
        continue;
      }
      if (behaviour_ == BreaksWhenAsked && connections_.size() == 1) {
        breakWhenAsked(fd, got);
        continue;
      }
      const std::size_t chunk = behaviour_ == ReadsSlowly ? 512 : 65536;
      std::vector<char> buffer(chunk);
      for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), chunk, 0);
        if (n <= 0) break;
        got.append(buffer.data(), static_cast<std::size_t>(n));
        if (behaviour_ == ReadsSlowly) std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      ::close(fd);
    }
  }

  // Takes 20000 bytes, then reads nothing until asked to break. The caller asks once
  // the sender has stayed stuck with a full send buffer (its prompt came): the
  // printer's window is shut then, so nothing more can arrive. It takes what lies in
  // its receive buffer without reading it (the window stays shut) and resets the
  // connection: the sender knows every byte it got as acknowledged.
  void breakWhenAsked(int fd, std::string& got) {
    connected_ = true;
    char buffer[4096];
    while (got.size() < 20000) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    while (!breakAsked_ && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int waiting = 0;
    ::ioctl(fd, FIONREAD, &waiting);
    std::vector<char> held(static_cast<std::size_t>(std::max(waiting, 1)));
    const ssize_t n = ::recv(fd, held.data(), held.size(), MSG_PEEK);
    if (n > 0) got.append(held.data(), static_cast<std::size_t>(n));
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    broken_ = true;
  }

  Behaviour behaviour_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> breakAsked_{false};
  std::atomic<bool> broken_{false};
  std::vector<std::string> connections_;
};

// A socket bound to a free loopback port of its own (in address), not listening: a
// printer address where nobody answers. Returns the socket, or -1.
inline int boundLoopbackSocket(sockaddr_in& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace testprinter
