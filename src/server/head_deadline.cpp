/*
 * Finds the server's client sockets by going through the process's own descriptors, and shuts down
 * those whose wait for a request head has lasted too long. The thread begun by startHeadWatch
 * repeats the scan until stopHeadWatch; headComplete and answerSent change the same peer entries
 * from outside it, under the mutex. Both sides must build the key with peerKey, or a client being
 * answered would count as waiting.
 */
#include "server/head_deadline.h"

#include <dirent.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <set>

namespace server {
namespace {

constexpr std::chrono::milliseconds kScanInterval{250};

std::string peerKey(const std::string& address, int port) {
  return address + " " + std::to_string(port);
}

// The client's "ADDRESS PORT" of a connected socket accepted on the watched address;
// empty for any other descriptor (files, printer links, the listening socket).
std::string acceptedPeer(const HeadWatch& watch, int fd) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return {};
  if (length != watch.localLength || std::memcmp(&local, &watch.local, length) != 0) return {};
  sockaddr_storage peer{};
  length = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return {};
  return peerKey(host, std::atoi(service));
}

void scan(HeadWatch& watch) {
  const auto now = std::chrono::steady_clock::now();
  std::map<int, std::string> sockets;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
      const int fd = std::atoi(entry->d_name);
      if (fd <= 2 || fd == own) continue;
      std::string peer = acceptedPeer(watch, fd);
      if (!peer.empty()) sockets.emplace(fd, std::move(peer));
    }
    ::closedir(dir);
  }
  // Locked only after the descriptors were walked, so headComplete and answerSent do not wait for
  // the system calls above.
  std::lock_guard<std::mutex> hold(watch.mutex);
  std::set<std::string> seen;
  for (const auto& [fd, key] : sockets) {
    seen.insert(key);
    // A known peer keeps its since; only one first seen here starts its deadline now.
    auto [at, added] = watch.peers.try_emplace(key);
    if (added) at->second.since = now;
    HeadWatch::Peer& peer = at->second;
    // With since at 10.0 s and a deadline of 8 s, a scan at 17.9 s passes over the peer and one at
    // 18.1 s cuts it. A since that answerSent set after now was taken gives a negative wait, which
    // also passes.
    if (peer.inRequest || peer.cut || now - peer.since < watch.deadline) continue;
    // Look again right before: the descriptor may have been closed and given to a
    // new connection since the scan above.
    if (acceptedPeer(watch, fd) != key) continue;
    ::shutdown(fd, SHUT_RDWR);
    peer.cut = true;
  }
  // Entries without a socket in this scan go, so a later connection from the same address and port
  // starts afresh.
  for (auto at = watch.peers.begin(); at != watch.peers.end();) {
    at = seen.count(at->first) ? std::next(at) : watch.peers.erase(at);
  }
}

}  // namespace

void startHeadWatch(HeadWatch& watch, int listenFd) {
  watch.localLength = sizeof watch.local;
  if (::getsockname(listenFd, reinterpret_cast<sockaddr*>(&watch.local), &watch.localLength) != 0)
    return;
  watch.thread = std::thread([&watch] {
    std::unique_lock<std::mutex> hold(watch.mutex);
    while (!watch.stopping) {
      // scan locks the mutex itself, so holding it here would deadlock.
      hold.unlock();
      scan(watch);
      hold.lock();
      watch.wake.wait_for(hold, kScanInterval, [&watch] { return watch.stopping; });
    }
  });
}

// The thread uses watch by reference, so this must return before watch is destroyed; a scan under
// way is finished first.
void stopHeadWatch(HeadWatch& watch) {
  {
    std::lock_guard<std::mutex> hold(watch.mutex);
    watch.stopping = true;
  }
  watch.wake.notify_all();
  if (watch.thread.joinable()) watch.thread.join();
}

void headComplete(HeadWatch& watch, const std::string& address, int port) {
  std::lock_guard<std::mutex> hold(watch.mutex);
  HeadWatch::Peer& peer = watch.peers[peerKey(address, port)];
  peer.inRequest = true;
}

void answerSent(HeadWatch& watch, const std::string& address, int port) {
  std::lock_guard<std::mutex> hold(watch.mutex);
  HeadWatch::Peer& peer = watch.peers[peerKey(address, port)];
  peer.inRequest = false;
  peer.since = std::chrono::steady_clock::now();
}

}  // namespace server
