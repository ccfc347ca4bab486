// Serial numbers through the program itself: "quillbox /CMD file" in a temporary
// directory holding a small label set and its serial-number files. The job file's
// bytes, the files' bytes afterwards and the messages on standard error are what a
// run is judged by; a crash test kills the program at random moments.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "support/program_run.h"

namespace {

using namespace batchtest;

const std::string kFixtures = std::string(QUILLBOX_FIXTURES) + "/e2e_sources/";

// A fresh directory with the label sets and the given serial-number files.
std::string makeLabelDirectory(const std::map<std::string, std::string>& files) {
  const std::string dir = makeTempDirectory();
  for (const char* name : {"serial.hdr", "serial.tpt", "rows.hdr", "rows.tpt", "shared.hdr",
                           "shared.tpt", "sers.hdr", "sers.tpt", "crash.hdr", "crash.tpt",
                           "tcrash.hdr", "tcrash.tpt", "sercase.hdr", "sercase.tpt"}) {
    writeFile(dir + "/" + name, readFile(kFixtures + name));
  }
  for (const auto& [name, bytes] : files) writeFile(dir + "/" + name, bytes);
  return dir;
}

// One label of the fixture templates: its fields ("N=<value>"), ";Q=", the quantity
// and CR LF. A job sent from the section start begins with the set-up byte "H".
std::string line(const std::string& fields, const char* quantity = "1") {
  return fields + ";Q=" + quantity + "\r\n";
}

std::string numbered(const char* key, int from, int to, int copies, int width) {
  std::string out;
  for (int n = from; n <= to; ++n) {
    std::string digits = std::to_string(n);
    digits.insert(0, static_cast<std::size_t>(std::max(0, width - static_cast<int>(digits.size()))),
                  '0');
    for (int c = 0; c < copies; ++c) out += line(std::string(key) + "=" + digits);
  }
  return out;
}

const std::string kMissingSerialFile = "\nError opening file (ser.srl)\n\n317: Error";

struct SerialCase {
  const char* name;
  std::map<std::string, std::string> before;  // serial-number files before the run
  std::string commands;
  std::string job;
  std::map<std::string, std::string> after;  // their bytes afterwards
  std::string messages;
};

const SerialCase kSerialCases[] = {
    {"5 labels with Repeat 2, each rendered, leave 0046",
     {{"ser.srl", "0041"}},
     "LABELNAME = serial\nLABELQUANTITY = 5\n",
     "H" + numbered("N", 41, 45, 2, 4),
     {{"ser.srl", "0046"}},
     ""},
    {"5 labels with Repeat 2 as 10 printer copies leave 0046",
     {{"ser.srl", "0041"}},
     "LABELNAME = rows\nLABELQUANTITY = 5\n",
     "H" + line("N=0041", "10"),
     {{"ser.srl", "0046"}},
     ""},
    {"two fields sharing a file advance it once, by the first field's increment",
     {{"ser.srl", "0041"}},
     "LABELNAME = shared\nLABELQUANTITY = 3\n",
     "H" + line("A=0041;B=0041") + line("A=0042;B=0046") + line("A=0043;B=0051"),
     {{"ser.srl", "0044"}},
     ""},
    {"SER and SER1 are two files and both advance",
     {{"ser.srl", "0041"}, {"ser1.srl", "0100"}},
     "LABELNAME = sers\nLABELQUANTITY = 2\n",
     "H" + line("S0=0041;S1=0100") + line("S0=0042;S1=0102"),
     {{"ser.srl", "0043"}, {"ser1.srl", "0104"}},
     ""},
    // Names are turned to lower case when the files are opened: SER and ser are one
    // file, and advancing it for each would skip numbers.
    {"SER and ser are one file and advance once",
     {{"ser.srl", "0041"}},
     "LABELNAME = sercase\nLABELQUANTITY = 2\n",
     "H" + line("S0=0041;S1=0041") + line("S0=0042;S1=0042"),
     {{"ser.srl", "0043"}},
     ""},
    {"a file copied from DOS with an upper-case name is read and written",
     {{"SER.SRL", "0041"}},
     "LABELNAME = serial\nLABELQUANTITY = 1\n",
     "H" + numbered("N", 41, 41, 2, 4),
     {{"SER.SRL", "0042"}},
     ""},
    {"a value ending in CR LF is replaced by exactly the new value",
     {{"ser.srl", "000123\r\n"}},
     "LABELNAME = serial\nLABELQUANTITY = 1\n",
     "H" + numbered("N", 123, 123, 2, 6),
     {{"ser.srl", "000124"}},
     ""},
    {"a value that grows a digit",
     {{"ser.srl", "98"}},
     "LABELNAME = serial\nLABELQUANTITY = 3\n",
     "H" + numbered("N", 98, 100, 2, 2),
     {{"ser.srl", "101"}},
     ""},
    // An empty value counts from nothing (the text increment of "" by 2 is "2"); the
    // file must move on, or the next job would print the same numbers.
    {"an empty serial file counts on",
     {{"ser.srl", ""}},
     "LABELNAME = serial\nLABELQUANTITY = 3\n",
     "H" + line("N= ") + line("N= ") + numbered("N", 1, 2, 2, 1),
     {{"ser.srl", "3"}},
     ""},
    // Every read of a missing file reports it (two labels and the advance); the labels
    // print 0 and no file is made up.
    {"a missing serial file prints 0 and is not created",
     {},
     "LABELNAME = serial\nLABELQUANTITY = 1\n",
     "H" + line("N=0") + line("N=0"),
     {},
     kMissingSerialFile + kMissingSerialFile + kMissingSerialFile},
};

TEST(SerialNumbersProgram, JobsAdvanceTheirFiles) {
  for (const SerialCase& c : kSerialCases) {
    SCOPED_TRACE(c.name);
    const std::string dir = makeLabelDirectory(c.before);
    writeFile(dir + "/job.cmd", c.commands);
    const ProgramRun run = runProgram(dir, "job.cmd");
    EXPECT_EQ(run.job, c.job);
    EXPECT_EQ(run.messages, c.messages);
    for (const auto& [name, bytes] : c.after) EXPECT_EQ(readFile(dir + "/" + name), bytes) << name;
    if (c.after.count("ser.srl") == 0) {
      EXPECT_FALSE(exists(dir + "/ser.srl"));
    }
    removeDirectory(dir);
  }
}

TEST(SerialNumbersProgram, NumbersContinueExactlyAcrossJobsAndRuns) {
  const std::string dir = makeLabelDirectory({{"ser.srl", "0041"}});
  writeFile(dir + "/first.cmd", "LABELNAME = serial\nLABELQUANTITY = 5\n");
  ProgramRun run = runProgram(dir, "first.cmd");
  EXPECT_EQ(run.job, "H" + numbered("N", 41, 45, 2, 4));
  EXPECT_EQ(readFile(dir + "/ser.srl"), "0046");

  // The next run goes on at 0046; its second job, of the same label, goes on where the
  // first stopped and starts after the set-up part.
  writeFile(dir + "/second.cmd",
            "LABELNAME = serial\nLABELQUANTITY = 2\nLABELNAME = serial\nLABELQUANTITY = 3\n");
  run = runProgram(dir, "second.cmd");
  EXPECT_EQ(run.messages, "");
  EXPECT_EQ(run.job, "H" + numbered("N", 46, 47, 2, 4) + numbered("N", 48, 50, 2, 4));
  EXPECT_EQ(readFile(dir + "/ser.srl"), "0051");
  removeDirectory(dir);
}

// A serial-number file that cannot take the new value must not fail silently: the
// next job would print the same numbers again. (A folder of the file's name stands for
// a read-only file, which would not stop the tests when they run as root.)
TEST(SerialNumbersProgram, AFileThatCannotBeWrittenIsReported) {
  const std::string dir = makeLabelDirectory({});
  ASSERT_EQ(::mkdir((dir + "/ser.srl").c_str(), 0755), 0);
  writeFile(dir + "/job.cmd", "LABELNAME = serial\nLABELQUANTITY = 1\n");
  const ProgramRun run = runProgram(dir, "job.cmd");
  EXPECT_EQ(run.job, "H" + line("N= ") + line("N= "));
  EXPECT_EQ(run.messages, "\n306: Error");
  removeDirectory(dir);
}

// --- crash test ---------------------------------------------------------------

constexpr int kLabelsPerJob = 3;
constexpr int kJobsPerRun = 150;

// How the program runs: on a PC (the file is the only store and the job file the
// printer) or on the simulated terminal (the cache in its preserved memory, written to
// the file at shutdown, and a printer on LPT1).
struct CrashMode {
  const char* name;
  const char* label;
  bool terminal;
  const char* output;  // the printer's bytes
};

// Starts "quillbox /CMD crash.cmd" in dir without waiting for it.
pid_t startProgram(const std::string& dir, const CrashMode& mode) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  if (::chdir(dir.c_str()) != 0) ::_exit(127);
  const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err < 0 || out < 0) ::_exit(127);
  ::dup2(err, 2);
  ::dup2(out, 1);
  ::setenv("QUILLBOX_KEYS", "keys.txt", 1);
  ::unsetenv("QUILLBOX_SCREENS");
  ::setenv("QUILLBOX_CLOCK", "2024-03-05T10:20:30", 1);
  if (mode.terminal) {
    ::setenv("QUILLBOX_TERMINAL", "sim", 1);
    ::setenv("QUILLBOX_LPT1", mode.output, 1);
  } else {
    ::unsetenv("QUILLBOX_TERMINAL");
  }
  ::execl(QUILLBOX_BINARY, QUILLBOX_BINARY, "/CMD", "crash.cmd", static_cast<char*>(nullptr));
  ::_exit(127);
}

// The six-digit value of a serial-number file, or -1 when it holds anything else.
long serialValue(const std::string& bytes) {
  if (bytes.size() != 6) return -1;
  long v = 0;
  for (const char c : bytes) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The value the next run starts from: on the terminal a value that the preserved
// cache block holds for "crash" and the file does not have yet (status 0) wins; the
// block is 100 entry bytes (name, zero, value, zero), the count and the status.
long nextValue(const std::string& dir, const CrashMode& mode) {
  const long stored = serialValue(readFile(dir + "/crash.srl"));
  if (!mode.terminal) return stored;
  const std::string block = readFile(dir + "/sim/serial-cache");
  if (block.size() < 102 || block[101] != 0) return stored;
  std::size_t pos = 0;
  for (int i = 0; i < static_cast<unsigned char>(block[100]); ++i) {
    const std::size_t nameEnd = block.find('\0', pos);
    const std::size_t valueEnd = nameEnd == std::string::npos || nameEnd >= 100
                                     ? std::string::npos
                                     : block.find('\0', nameEnd + 1);
    if (valueEnd == std::string::npos || valueEnd >= 100) return -1;
    if (block.substr(pos, nameEnd - pos) == "crash") {
      return serialValue(block.substr(nameEnd + 1, valueEnd - nameEnd - 1));
    }
    pos = valueEnd + 1;
  }
  return stored;
}

// Waits until the run of child has taken the serial numbers to at least target, as the
// next run would read them, or has ended (it is left to be reaped by the caller).
void awaitProgress(pid_t child, const std::string& dir, const CrashMode& mode, long target) {
  for (;;) {
    if (nextValue(dir, mode) >= target) return;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == child) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// Checks that the printer's bytes are the labels from..from+k-1 in order, each
// "N=<6 digits>;Q=1" and CR LF, the first one after the set-up byte; a run killed
// while sending may leave the beginning of one more label. Returns k, or -1 after a
// failure.
long labelsPrinted(const std::string& job, long from) {
  if (job.empty()) return 0;
  std::string expected = "H";
  long k = 0;
  for (;;) {
    if (job.size() <= expected.size()) {
      if (expected.compare(0, job.size(), job) != 0) break;
      return k;
    }
    if (job.compare(0, expected.size(), expected) != 0) break;
    char label[32];
    std::snprintf(label, sizeof label, "N=%06ld;Q=1\r\n", from + k);
    const std::string next = expected + label;
    if (job.size() < next.size()) {
      if (next.compare(0, job.size(), job) != 0) break;
      return k;  // the beginning of the label that was being sent
    }
    expected = next;
    ++k;
  }
  ADD_FAILURE() << "the printer did not get the labels from " << from << " in order:\n" << job;
  return -1;
}

const CrashMode kCrashModes[] = {
    {"on a PC", "crash", false, "quillbox.job"},
    {"on the terminal", "tcrash", true, "printer.out"},
};

// Each run prints 150 jobs of 3 labels. What this test guarantees, after every run
// that was killed at a random moment:
// - the serial-number file holds a whole six-digit value, the start value advanced by
//   a whole number of jobs (never an empty, cut or mixed file); on the terminal the
//   cache block, which survives the kill, holds such a value too;
// - every number below the value the next run starts from has been printed (none is
//   lost);
// - the run printed its numbers in order from the value it started from, and at most
//   one job's labels (the job in flight) beyond the value the next run starts from:
//   only those can be printed twice.
// A run that is not killed prints all its jobs and leaves the value after them in
// the file (on the terminal through the flush at shutdown).
TEST(SerialNumbersProgram, AKilledProgramLeavesAValidValueAndLosesNoNumber) {
  std::string commands =
      "LABELCOUNT = 3\nDATATYPE = DELIMITED\nFIELD = Tag\nLABELDATA = THISFILE\n";
  for (int i = 0; i < kJobsPerRun; ++i) commands += "r" + std::to_string(i) + "\n";
  commands += ";\n";
  std::mt19937 random(20240305);

  for (const CrashMode& mode : kCrashModes) {
    SCOPED_TRACE(mode.name);
    const std::string dir = makeLabelDirectory({{"crash.srl", "000000"}});
    writeFile(dir + "/keys.txt", "");
    writeFile(dir + "/quillbox.ini", "COM1:9600:8:0:1:0:0\r\n");
    writeFile(dir + "/crash.cmd", "LABELNAME = " + std::string(mode.label) + "\n" + commands);
    const std::string output = dir + "/" + mode.output;

    // A whole run, which also measures how long one takes.
    writeFile(output, "");
    const auto begin = std::chrono::steady_clock::now();
    pid_t child = startProgram(dir, mode);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - begin);
    ASSERT_TRUE(WIFEXITED(status));
    long value = kJobsPerRun * kLabelsPerJob;
    ASSERT_EQ(readFile(dir + "/crash.srl"), "000450");
    ASSERT_EQ(nextValue(dir, mode), value);
    ASSERT_EQ(labelsPrinted(readFile(output), 0), value);
    EXPECT_EQ(readFile(dir + "/stderr.txt"), "");

    // Kill moments in the first two thirds of a run: after a random number of jobs
    // (seen in the serial numbers), at a random moment within the next job. A run is
    // cut short however fast or slow the machine runs it.
    std::uniform_int_distribution<long> jobsDone(1, kJobsPerRun * 2 / 3);
    std::uniform_int_distribution<long> moment(0, runTime.count() / kJobsPerRun);
    int killed = 0;
    int cacheAhead = 0;  // kills after which the cache held a value the file did not
    for (int round = 0; round < 30; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      writeFile(output, "");
      child = startProgram(dir, mode);
      ASSERT_GT(child, 0);
      awaitProgress(child, dir, mode, value + jobsDone(random) * kLabelsPerJob);
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      ::kill(child, SIGKILL);
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (WIFSIGNALED(status)) ++killed;

      const std::string stored = readFile(dir + "/crash.srl");
      const long inFile = serialValue(stored);
      ASSERT_GE(inFile, 0) << "the file holds \"" << stored << "\"";
      ASSERT_EQ(inFile % kLabelsPerJob, 0) << "the file holds \"" << stored << "\"";
      const long now = nextValue(dir, mode);
      ASSERT_GE(now, value) << "the next run would repeat numbers";
      ASSERT_EQ((now - value) % kLabelsPerJob, 0);
      const long printed = labelsPrinted(readFile(output), value);
      ASSERT_GE(printed, now - value) << "numbers up to " << now << " were not all printed";
      ASSERT_LE(printed, now - value + kLabelsPerJob) << "more than the job in flight";
      if (now > inFile) ++cacheAhead;
      if (WIFEXITED(status)) {
        ASSERT_EQ(now - value, kJobsPerRun * kLabelsPerJob);
        ASSERT_EQ(inFile, now);
      }
      value = now;
    }
    EXPECT_GE(killed, 15);
    // On the terminal the file keeps its value until the flush at shutdown, and the
    // next run goes on from the cache; on a PC every advance is in the file at once.
    if (mode.terminal) {
      EXPECT_GE(cacheAhead, 5);
    } else {
      EXPECT_EQ(cacheAhead, 0);
    }

    // A run to its end writes what the cache held ahead of the file, and goes on.
    writeFile(output, "");
    child = startProgram(dir, mode);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(labelsPrinted(readFile(output), value), kJobsPerRun * kLabelsPerJob);
    value += kJobsPerRun * kLabelsPerJob;
    EXPECT_EQ(serialValue(readFile(dir + "/crash.srl")), value);
    EXPECT_EQ(nextValue(dir, mode), value);
    removeDirectory(dir);
  }
}

}  // namespace
