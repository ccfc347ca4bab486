// The real terminal backend, run over a pseudo-terminal: the test types as the user
// and checks that the terminal is left as it was found, also after a signal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "app_fixture.h"
#include "interactive_support.h"

namespace {

struct PtyProgram {
  int master = -1;
  int slave = -1;
  pid_t pid = -1;
  std::string output;
};

// Starts the program on a fresh pseudo-terminal in the current directory; with a
// screens file, every display before a key read is kept there too.
PtyProgram start(const char* screensFile = nullptr) {
  PtyProgram p;
  if (openpty(&p.master, &p.slave, nullptr, nullptr, nullptr) != 0) return p;
  p.pid = fork();
  if (p.pid == 0) {
    setsid();
    ioctl(p.slave, TIOCSCTTY, 0);
    dup2(p.slave, 0);
    dup2(p.slave, 1);
    dup2(p.slave, 2);
    close(p.master);
    unsetenv("QUILLBOX_KEYS");
    unsetenv("QUILLBOX_SCREENS");
    if (screensFile != nullptr) setenv("QUILLBOX_SCREENS", screensFile, 1);
    execl(QUILLBOX_BINARY, "quillbox", static_cast<char*>(nullptr));
    _exit(127);
  }
  return p;
}

// Reads the program's output until it holds the text (or five seconds pass).
bool readUntil(PtyProgram& p, const std::string& text) {
  for (int i = 0; i < 100 && p.output.find(text) == std::string::npos; ++i) {
    pollfd f{p.master, POLLIN, 0};
    if (poll(&f, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t n = read(p.master, buffer, sizeof buffer);
      if (n > 0) p.output.append(buffer, static_cast<std::size_t>(n));
    }
  }
  return p.output.find(text) != std::string::npos;
}

// Waits up to five seconds for the program to end, reading its output meanwhile.
int finish(PtyProgram& p) {
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    pollfd f{p.master, POLLIN, 0};
    if (poll(&f, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t n = read(p.master, buffer, sizeof buffer);
      if (n > 0) p.output.append(buffer, static_cast<std::size_t>(n));
    }
    if (waitpid(p.pid, &status, WNOHANG) == p.pid) return status;
  }
  kill(p.pid, SIGKILL);
  waitpid(p.pid, &status, 0);
  return -1;
}

// Reads the program's output until the file holds the text (or five seconds pass).
bool awaitFile(PtyProgram& p, const std::filesystem::path& file, const std::string& text) {
  for (int i = 0; i < 100; ++i) {
    if (apptest::slurp(file).find(text) != std::string::npos) return true;
    pollfd f{p.master, POLLIN, 0};
    if (poll(&f, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t n = read(p.master, buffer, sizeof buffer);
      if (n > 0) p.output.append(buffer, static_cast<std::size_t>(n));
    }
  }
  return false;
}

bool cooked(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_iflag & ICRNL);
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(dir_.path / "quillbox.ini") << "WAND:0\n"; }
  apptest::TempDirectory dir_{"quillbox_terminal"};
};

TEST_F(TerminalTest, ArrowKeysAndLettersDriveTheMenuAndRawModeEnds) {
  PtyProgram p = start();
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(readUntil(p, "Corvane Quillbox"));
  EXPECT_NE(p.output.find("\u2554"), std::string::npos);  // the frame in UTF-8
  EXPECT_FALSE(cooked(p.slave));
  // Down three times and Enter: the status screen.
  const char keys[] = "\x1b[B\x1b[B\x1bOB\r";
  ASSERT_EQ(write(p.master, keys, sizeof keys - 1), static_cast<ssize_t>(sizeof keys - 1));
  ASSERT_TRUE(readUntil(p, "Model: XXXX"));
  ASSERT_EQ(write(p.master, "x", 1), 1);
  p.output.clear();
  ASSERT_TRUE(readUntil(p, "\u2554"));  // the menu's frame is back
  ASSERT_EQ(write(p.master, "e", 1), 1);
  const int status = finish(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(cooked(p.slave));
  close(p.master);
  close(p.slave);
}

TEST_F(TerminalTest, LoneEscapeEndsTheMenu) {
  PtyProgram p = start();
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(readUntil(p, "Corvane Quillbox"));
  ASSERT_EQ(write(p.master, "\x1b", 1), 1);
  const int status = finish(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(cooked(p.slave));
  close(p.master);
  close(p.slave);
}

TEST_F(TerminalTest, SignalPutsTheTerminalBack) {
  PtyProgram p = start();
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(readUntil(p, "Corvane Quillbox"));
  EXPECT_FALSE(cooked(p.slave));
  kill(p.pid, SIGTERM);
  const int status = finish(p);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(cooked(p.slave));
  EXPECT_NE(p.output.find("\x1b[?1049l"), std::string::npos);
  close(p.master);
  close(p.slave);
}

// A PC keyboard types letters as they are: the prompt shows what the user typed and
// the label prints it (the keypad's reversed letters stay inside the terminal's
// backend, which hands the keys on as the keypad would).
TEST_F(TerminalTest, TypedLettersAreShownAndPrintedAsTyped) {
  apptest::copyFixtures(dir_.path, {"one.hdr", "one.tpt"});
  PtyProgram p = start("screens.txt");
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(readUntil(p, "Lot number:"));
  ASSERT_EQ(write(p.master, "Acme\r", 5), 5);
  ASSERT_TRUE(awaitFile(p, dir_.path / "quillbox.job", "^XZ"));
  ASSERT_EQ(write(p.master, "\x1b", 1), 1);
  ASSERT_TRUE(readUntil(p, "Corvane"));  // the main menu (its blanks were blank before)
  ASSERT_EQ(write(p.master, "\x1b", 1), 1);
  const int status = finish(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(apptest::slurp(dir_.path / "quillbox.job"), "^XALot=Acme;Q=2;^XZ");
  // The prompt shows the value as typed.
  EXPECT_NE(apptest::slurp(dir_.path / "screens.txt").find("\n        Lot number: Acme    "),
            std::string::npos);
  close(p.master);
  close(p.slave);
}

}  // namespace
