// A serial number must survive a crash at any moment: a child process rewrites a
// serial-number file over and over and is killed at a random moment; the file must
// then hold one whole value that was written, never an empty, cut or mixed one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "sources/serial_numbers.h"
#include "sources_test_util.h"

namespace {

using sources_test::readFile;
using sources_test::writeFile;

// Value number i: its length changes from value to value, so a value cut short or
// written over a longer one shows.
std::string valueNumber(long i) {
  return "S" + std::to_string(i) + "-" + std::string(static_cast<std::size_t>(i % 17), 'x') + "E";
}

// The number of the value the text is, or -1 when it is none.
long whichValue(const std::string& text) {
  if (text.size() < 3 || text[0] != 'S') return -1;
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos || dash == 1) return -1;
  long i = 0;
  for (std::size_t k = 1; k < dash; ++k) {
    if (text[k] < '0' || text[k] > '9') return -1;
    i = i * 10 + (text[k] - '0');
  }
  return text == valueNumber(i) ? i : -1;
}

class SerialCrash : public sources_test::SourcesTest {};

TEST_F(SerialCrash, AKilledWriterLeavesAWholeValue) {
  writeFile("crash.srl", valueNumber(0));
  std::mt19937 random(20240305);
  std::uniform_int_distribution<int> delayMicroseconds(0, 30000);
  long lastSeen = 0;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Go on from the value found, as the next job would.
      long i = whichValue(readFile("crash.srl"));
      for (;;) sources::writeSerialFile("CRASH", valueNumber(++i), console::displaySink());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string content = readFile("crash.srl");
    const long found = whichValue(content);
    ASSERT_GE(found, lastSeen) << "content: " << content;
    lastSeen = found;
  }
}

}  // namespace
