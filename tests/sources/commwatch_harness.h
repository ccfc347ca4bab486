// Test helpers of the CommWatch device: a pseudo-terminal whose master side plays the
// scale, scanner or handshake device while the program opens the slave through
// QUILLBOX_COM<n> with its own termios settings, and a fixture that runs each test in
// a fresh directory on a simulated terminal (isDesktop 0) with short time limits.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "console/clock.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "console/settings.h"
#include "console/terminal_services.h"
#include "label/label_model.h"
#include "sources/commwatch.h"
#include "transport/ports.h"

namespace commwatch_test {

// The device on the master side of a pseudo-terminal.
struct PtyDevice {
  int master = -1;
  int slave = -1;
  int com = 0;
  std::string slavePath;
  std::thread player;

  explicit PtyDevice(int comNumber) : com(comNumber) {
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) slavePath = name;
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::setenv(("QUILLBOX_COM" + std::to_string(com)).c_str(), slavePath.c_str(), 1);
  }
  ~PtyDevice() {
    if (player.joinable()) player.join();
    ::unsetenv(("QUILLBOX_COM" + std::to_string(com)).c_str());
    ::close(master);
    ::close(slave);
  }
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  void send(std::string_view bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // What the program sent, until count bytes have come or timeoutMs has passed.
  std::string receive(std::size_t count, int timeoutMs) const {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char c = 0;
      if (::read(master, &c, 1) == 1) got.push_back(c);
    }
    return got;
  }
  // Waits until bytes sent have reached the program's side of the terminal (for a
  // test in which nothing reads them yet).
  void awaitDelivery() const {
    pollfd p{slave, POLLIN, 0};
    ::poll(&p, 1, 10000);
  }
  // Runs the device's part on its own thread (joined by finish or the destructor).
  void play(std::function<void(PtyDevice&)> script) {
    player = std::thread([this, script] { script(*this); });
  }
  void finish() {
    if (player.joinable()) player.join();
  }
};

// The program's millisecond clock in the tests that measure its waits: it stands still
// until a test gives it a step, then moves on by that step at every reading. The waits
// are then counted in the program's own time, which neither the truncation to whole
// milliseconds nor a busy machine can shorten.
struct SteppedClock {
  std::atomic<uint32_t> now{1000};
  std::atomic<uint32_t> step{0};
};
inline SteppedClock gSteppedClock;

inline uint32_t steppedMilliseconds() {
  return gSteppedClock.now.fetch_add(gSteppedClock.step.load());
}

// Makes the stepped clock the program's millisecond clock, standing at 1000 with the
// given step (the fixture puts the real clock back).
inline void useSteppedClock(uint32_t step) {
  gSteppedClock.now = 1000;
  gSteppedClock.step = step;
  console::setMillisecondSource(steppedMilliseconds);
}

inline int terminalIsDesktop() {
  return 0;
}

class CommWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "qb-cmw-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    std::filesystem::current_path(directory_);
    console::resetConsole();
    console::resetKeyboard();
    console::resetSettings();
    console::TerminalServices terminal{};
    terminal.isDesktop = terminalIsDesktop;
    console::installTerminalServices(terminal);
    console::settings().desktopMode = console::isDesktop() != 0 ? 1 : 0;
    console::setKeyCodes(console::settings().desktopMode);
    label::resetLabel();
    device_.silenceLimitMs = 1500;
  }
  void TearDown() override {
    sources::resetCommWatch(device_);
    console::setMillisecondSource(nullptr);
    transport::resetPorts();
    console::setScreensFile("");
    console::resetTerminalServices();
    console::resetKeyboard();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

  static void writeFile(const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::string fixture(const std::string& name) {
    return std::string(QUILLBOX_FIXTURES) + "/commwatch/" + name;
  }
  void copyFixture(const std::string& name) { writeFile(name, readFile(fixture(name))); }

  // Looks of the keypad that find no key: the readings look at the keypad between
  // device bytes, and a used-up key script would answer Escape.
  static void idleKeypad(std::size_t looks = 20000) {
    for (std::size_t i = 0; i < looks; ++i) console::queueKey(-1, 0);
  }

  // The device of the test's run, opened by the test.
  sources::CommWatchState device_ = runDevice();

  static sources::CommWatchState runDevice() {
    sources::CommWatchState device;
    device.appSettings = &console::settings();
    return device;
  }

  void captureScreens() { console::setScreensFile((directory_ / "screens.txt").string()); }
  std::string screens() {
    console::setScreensFile("");
    return readFile(directory_ / "screens.txt");
  }

  std::filesystem::path directory_;
  std::filesystem::path previous_;
};

// The display row without its trailing blanks.
inline std::string shownRow(int row) {
  std::string r = console::screenRow(row);
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

}  // namespace commwatch_test
