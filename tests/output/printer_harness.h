// Test helpers for the printer connection: a temporary working directory, a
// pseudo-terminal that plays the printer on its master side (with a reader that can
// stop taking data until the user has answered the retry prompt), and answers to
// the retry prompt given through the keyboard wait's device-key hook.
#pragma once

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <poll.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/settings.h"
#include "transport/ports.h"

namespace harness {

// A fresh directory that is the working directory while the object lives.
struct TempDir {
  std::filesystem::path path;
  std::filesystem::path previous;
  TempDir() {
    char pattern[] = "/tmp/qbh3-XXXXXX";
    path = ::mkdtemp(pattern);
    previous = std::filesystem::current_path();
    std::filesystem::current_path(path);
  }
  ~TempDir() {
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The printer on the master side of a pseudo-terminal; the program opens the slave
// through QUILLBOX_COM<n>.
struct PtyPrinter {
  int master = -1;
  int slave = -1;
  std::string slavePath;
  std::vector<uint8_t> received;
  std::mutex lock;
  std::atomic<bool> resume{false};
  std::atomic<bool> pausedSeen{false};
  std::thread reader;

  explicit PtyPrinter(int com) {
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) slavePath = name;
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::setenv(("QUILLBOX_COM" + std::to_string(com)).c_str(), slavePath.c_str(), 1);
  }
  ~PtyPrinter() {
    if (reader.joinable()) reader.join();
    ::close(master);
    ::close(slave);
  }

  // Reads until `expected` bytes have come (or 30 s pass). After pauseAfter bytes
  // it stops reading until resume is set.
  void start(std::size_t expected, std::size_t pauseAfter = SIZE_MAX) {
    reader = std::thread([this, expected, pauseAfter] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      uint8_t buf[4096];
      for (;;) {
        std::size_t have = 0;
        {
          std::lock_guard<std::mutex> g(lock);
          have = received.size();
        }
        if (have >= expected || std::chrono::steady_clock::now() > deadline) return;
        if (have >= pauseAfter && !resume) {
          pausedSeen = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        std::size_t want = sizeof buf;
        if (have < pauseAfter && !resume) want = std::min(want, pauseAfter - have);
        const ssize_t n = ::read(master, buf, want);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> g(lock);
        received.insert(received.end(), buf, buf + n);
      }
    });
  }
  std::vector<uint8_t> finish() {
    if (reader.joinable()) reader.join();
    return received;
  }
};

// Answers to the retry prompt, given as device keys while the prompt waits. Each
// answer records what the prompt showed.
struct PromptAnswers {
  std::string answers;  // one character per prompt: 'Y' or 'N'
  std::size_t asked = 0;
  std::vector<std::string> row4;  // display row 4 at each prompt
  std::vector<std::string> row5;
  std::vector<int> attempts;  // the write's failed attempts at each prompt
  std::atomic<bool>* resumeOnYes = nullptr;
  std::function<int()> attemptCounter;
};

inline PromptAnswers*& currentAnswers() {
  static PromptAnswers* answers = nullptr;
  return answers;
}

inline int hookEnabled() {
  return 1;
}

inline int hookKey(int16_t& code, int16_t& character) {
  PromptAnswers* a = currentAnswers();
  if (a == nullptr || a->asked >= a->answers.size()) return 0;
  a->row4.push_back(console::screenRow(4));
  a->row5.push_back(console::screenRow(5));
  a->attempts.push_back(a->attemptCounter ? a->attemptCounter() : 0);
  const char answer = a->answers[a->asked++];
  if (answer == 'Y' && a->resumeOnYes != nullptr) *a->resumeOnYes = true;
  code = 0;
  character = answer;
  return 1;
}

// Installs the answers: the keyboard wait finds no key on the keypad and takes the
// next answer from the device hook.
inline void answerPrompts(PromptAnswers& a) {
  currentAnswers() = &a;
  console::waitHooks().commWatchEnabled = hookEnabled;
  console::waitHooks().commWatchKey = hookKey;
  for (std::size_t i = 0; i < a.answers.size() * 4 + 8; ++i) console::queueKey(-1, 0);
}

inline void clearPromptAnswers() {
  currentAnswers() = nullptr;
  console::waitHooks() = console::WaitHooks{};
}

}  // namespace harness
