// The print server for tests: the real program started with "/SERVE 127.0.0.1:0" in
// a copy of a label set, its port read from the "listening on" line, its standard
// error kept; and network printers played by TCP listeners on loopback ports.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <httplib.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace servertest {

namespace fs = std::filesystem;
using json = nlohmann::json;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

inline int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// The "Carton NNNNNN" serial numbers that the shipping label printed, in order.
inline std::vector<std::string> cartons(const std::string& job) {
  std::vector<std::string> found;
  const std::string mark = "Carton ";
  for (std::size_t at = job.find(mark); at != std::string::npos; at = job.find(mark, at + 1)) {
    found.push_back(job.substr(at + mark.size(), 6));
  }
  return found;
}

// A fresh folder with a copy of the shipping example for each test.
struct LabelSet {
  explicit LabelSet(const std::string& name) {
    path =
        fs::path(::testing::TempDir()) / ("qb-server-" + name + "." + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
    fs::copy(std::string(QUILLBOX_SOURCE_DIR) + "/examples/zpl-shipping", path / "set",
             fs::copy_options::recursive);
    path /= "set";
    fs::permissions(path.parent_path(), fs::perms::owner_all);
  }
  ~LabelSet() { fs::remove_all(path.parent_path()); }
  void settings(const std::string& lines) const {
    put(path / "quillbox.ini", "COM1:9600:8:0:1:0:0\r\n" + lines);
  }
  fs::path path;
};

// What "/CMD" prints for the command file in a fresh copy of the label set.
inline std::string cmdJobFile(const std::string& commandFile) {
  LabelSet set("reference");
  put(set.path / "job.cmd", commandFile);
  const std::string line = "cd '" + set.path.string() +
                           "' && env -u QUILLBOX_COM1 QUILLBOX_CLOCK=2024-03-05T10:20:30 '" +
                           QUILLBOX_BINARY + "' /CMD job.cmd >/dev/null 2>&1";
  EXPECT_EQ(WEXITSTATUS(std::system(line.c_str())), 1);
  return slurp(set.path / "quillbox.job");
}

// The program running "/SERVE" (and the further arguments) in a label set.
class ServerRun {
 public:
  ServerRun(const fs::path& dir, const std::vector<std::string>& args,
            const std::string& address = "127.0.0.1:0") {
    int err[2];
    if (::pipe(err) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(err[1], 2);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::close(err[0]);
      ::close(err[1]);
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      for (const char* v : {"QUILLBOX_COM1", "QUILLBOX_COM2", "QUILLBOX_COM3", "QUILLBOX_LPT1",
                            "QUILLBOX_TERMINAL", "QUILLBOX_KEYS", "QUILLBOX_SCREENS"}) {
        ::unsetenv(v);
      }
      ::setenv("QUILLBOX_CLOCK", "2024-03-05T10:20:30", 1);
      std::vector<std::string> all{QUILLBOX_BINARY};
      all.insert(all.end(), args.begin(), args.end());
      all.push_back("/SERVE");
      all.push_back(address);
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(QUILLBOX_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(err[1]);
    errFd_ = err[0];
    reader_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::read(errFd_, buffer, sizeof buffer);
        if (n <= 0) break;
        std::lock_guard<std::mutex> hold(mutex_);
        err_.append(buffer, static_cast<std::size_t>(n));
      }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && port_ == 0 && running()) {
      const std::string text = messages();
      const std::size_t line = text.find("listening on http://");
      const std::size_t end = text.find("/\n", line == std::string::npos ? 0 : line);
      if (line != std::string::npos && end != std::string::npos) {
        const std::size_t colon = text.rfind(':', end);
        port_ = std::stoi(text.substr(colon + 1, end - colon - 1));
        firstLine_ = text.substr(0, text.find('\n'));
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~ServerRun() {
    if (status_ == -2 && pid_ > 0) stop(SIGKILL);
    if (reader_.joinable()) reader_.join();
    if (errFd_ >= 0) ::close(errFd_);
  }
  ServerRun(const ServerRun&) = delete;
  ServerRun& operator=(const ServerRun&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& firstLine() const { return firstLine_; }
  std::string messages() {
    std::lock_guard<std::mutex> hold(mutex_);
    return err_;
  }
  bool running() {
    if (status_ != -2) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    return true;
  }
  // Sends the signal and waits for the end: the exit status (128 + N after signal N).
  int stop(int sig) {
    if (status_ != -2) return status_;
    ::kill(pid_, sig);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (reader_.joinable()) reader_.join();
    return status_;
  }
  // Waits for the program to end by itself: its status, or -1 after 30 seconds.
  int wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (status_ == -2) return -1;
    if (reader_.joinable()) reader_.join();
    return status_;
  }
  std::unique_ptr<httplib::Client> client(const std::string& token = "") const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_read_timeout(90, 0);
    if (!token.empty()) c->set_bearer_token_auth(token.c_str());
    return c;
  }

 private:
  pid_t pid_ = -1;
  int errFd_ = -1;
  int port_ = 0;
  int status_ = -2;  // still running
  std::string firstLine_;
  std::thread reader_;
  std::mutex mutex_;
  std::string err_;
};

// A network printer: a loopback listener that takes every connection in a thread of
// its own, keeps its bytes and when it ended. delayPerKiB slows its reading down
// (with a small receive buffer, so that the sender has to wait for it).
class TestPrinter {
 public:
  explicit TestPrinter(int delayMsPerKiB = 0, uint16_t port = 0) : delay_(delayMsPerKiB) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (delay_ > 0) {
      const int small = 8 * 1024;
      ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t length = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 64) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TestPrinter() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    for (std::thread& t : connections_) t.join();
    ::close(listen_);
  }
  TestPrinter(const TestPrinter&) = delete;
  TestPrinter& operator=(const TestPrinter&) = delete;

  uint16_t port() const { return port_; }
  std::string target() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  // Everything received so far (of connections that have ended).
  std::string received() {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
  }
  // What is received once it holds the text n times, or after 30 seconds.
  std::string receivedOnce(const std::string& text, int n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string got = received();
    while (count(got, text) < n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      got = received();
    }
    return got;
  }

 private:
  void serve() {
    while (!stopping_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections_.emplace_back([this, fd] { take(fd); });
    }
  }
  void take(int fd) {
    std::string got;
    char buffer[1024];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) == 0) {
        if (stopping_) break;
        continue;
      }
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
      if (delay_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_));
    }
    ::close(fd);
    std::lock_guard<std::mutex> hold(mutex_);
    received_ += got;
  }

  int delay_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<std::thread> connections_;
  std::mutex mutex_;
  std::string received_;
};

// A free loopback port where nobody answers yet: bound, not listening, until released.
struct ClosedPort {
  ClosedPort() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
  }
  ~ClosedPort() { release(); }
  void release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fd = -1;
  uint16_t port = 0;
};

// A one-label job of the shipping label.
inline std::string oneLabelJob(const std::string& shipTo) {
  return "LABELNAME = ship\r\nShipTo = \"" + shipTo +
         "\"\r\nCity = Rotterdam\r\nEAN = 590123412345\r\nLABELQUANTITY = 1\r\n";
}

// Posts a command file; the answer's status and body.
inline std::pair<int, json> post(httplib::Client& c, const std::string& path,
                                 const std::string& body, const std::string& type = "text/plain") {
  auto res = c.Post(path.c_str(), body, type.c_str());
  if (!res) return {-1, json{{"client error", httplib::to_string(res.error())}}};
  return {res->status, json::parse(res->body, nullptr, false)};
}

inline std::pair<int, json> get(httplib::Client& c, const std::string& path) {
  auto res = c.Get(path.c_str());
  if (!res) return {-1, json()};
  return {res->status, json::parse(res->body, nullptr, false)};
}

// True once ready() holds; false after a minute.
inline bool waitFor(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace servertest
