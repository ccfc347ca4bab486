// A deadline for the head of every request: a client that sends its request line and
// headers slowly (a byte a second) is cut off once the head is not complete in
// kHeadDeadlineSeconds, counted from the connection's opening or from the answer
// before it on a kept-alive connection. The HTTP library's own time-out is per read,
// so a client that trickles bytes would otherwise hold a connection for ever.
//
// A watchdog thread looks at the server's connected sockets (those whose local
// address is the listening address) a few times a second; the server tells it when a
// request's head has been read (headComplete) and when its answer has gone out
// (answerSent), by the client's address and port. A socket that waits for a head past
// the deadline is shut down, which ends the library's read and the connection.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace server {

inline constexpr int kHeadDeadlineSeconds = 8;

struct HeadWatch {
  struct Peer {
    bool inRequest = false;
    std::chrono::steady_clock::time_point since{};
    bool cut = false;
  };
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  sockaddr_storage local{};
  socklen_t localLength = 0;
  std::chrono::milliseconds deadline{kHeadDeadlineSeconds * 1000};
  std::map<std::string, Peer> peers;  // "ADDRESS PORT" of each connection seen
  std::thread thread;
};

// Starts the watchdog for the sockets accepted on listenFd.
void startHeadWatch(HeadWatch& watch, int listenFd);
void stopHeadWatch(HeadWatch& watch);

// The request head from this client has been read: no deadline while it is answered.
void headComplete(HeadWatch& watch, const std::string& address, int port);
// Its answer has gone out: the next head's deadline starts now.
void answerSent(HeadWatch& watch, const std::string& address, int port);

}  // namespace server
