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
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"

namespace {

using namespace batchtest;

const std::string kFixtures = std::string(QUILLBOX_FIXTURES) + "/e2e_sources/";

// A fresh directory with the label sets and the given serial-number files.
std::string makeLabelDirectory(const std::map<std::string, std::string>& files) {
  const std::string dir = makeTempDirectory();
  for (const char* name :
       {"serial.hdr", "serial.tpt", "rows.hdr", "rows.tpt", "shared.hdr", "shared.tpt", "sers.hdr",
        "sers.tpt", "crash.hdr", "crash.tpt", "tcrash.hdr", "tcrash.tpt", "sercase.hdr",
        "sercase.tpt", "down.hdr", "down.tpt"}) {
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

// A serial-number file that cannot take the job's advance stops the job before it
// prints a single number, with a message that names the file and the cause: the
// numbers could not be reserved, so printing them could repeat them.
struct RefusedCase {
  const char* name;
  const char* label;
  std::string value;  // ser.srl before (and after: it is left alone)
  bool folder;        // a folder stands where ser.srl should be
  bool readOnly;
  std::string messages;
};

const RefusedCase kRefusedCases[] = {
    {"a folder where the file should be", "serial", "", true, false,
     "\nSerial number file ser.srl is not a file\n\n306: Error"},
    // Marked read-only: refused even for a program that could write it (root).
    {"a read-only file", "serial", "000041", false, true,
     "\nSerial number file ser.srl is read-only\n\n306: Error"},
    {"an increment of -32768 on 000001 would count below zero", "down", "000001", false, false,
     "\nSerial number file ser.srl would count below zero\n\n306: Error"},
    {"30 characters that would grow to 31", "serial", std::string(30, '9'), false, false,
     "\nSerial number file ser.srl would grow beyond 30 characters\n\n306: Error"},
};

TEST(SerialNumbersProgram, AJobWhoseNumbersCannotBeReservedDoesNotPrint) {
  for (const RefusedCase& c : kRefusedCases) {
    SCOPED_TRACE(c.name);
    const std::string dir = makeLabelDirectory({});
    if (c.folder) {
      ASSERT_EQ(::mkdir((dir + "/ser.srl").c_str(), 0755), 0);
    } else {
      writeFile(dir + "/ser.srl", c.value);
      if (c.readOnly) {
        ASSERT_EQ(::chmod((dir + "/ser.srl").c_str(), 0444), 0);
      }
    }
    writeFile(dir + "/job.cmd", "LABELNAME = " + std::string(c.label) + "\nLABELQUANTITY = 1\n");
    const ProgramRun run = runProgram(dir, "job.cmd");
    EXPECT_FALSE(run.jobWritten) << run.job;
    EXPECT_EQ(run.messages, c.messages);
    if (!c.folder) {
      EXPECT_EQ(readFile(dir + "/ser.srl"), c.value);
    }
    EXPECT_FALSE(exists(dir + "/ser.srl.tmp"));
    removeDirectory(dir);
  }
}

// On a PC the value read for a job is stored back as it was read: a file holding a
// line end after its value holds the value alone afterwards, also when the job moves
// nothing on (an increment of 0).
TEST(SerialNumbersProgram, TheValueReadIsWrittenBack) {
  const std::string dir = makeLabelDirectory({{"ser.srl", "000123\r\n"}});
  std::string header = readFile(dir + "/serial.hdr");
  const std::size_t at = header.find("Increment=1");
  ASSERT_NE(at, std::string::npos);
  header.replace(at, 11, "Increment=0");
  writeFile(dir + "/serial.hdr", header);
  writeFile(dir + "/job.cmd", "LABELNAME = serial\nLABELQUANTITY = 1\n");
  const ProgramRun run = runProgram(dir, "job.cmd");
  EXPECT_EQ(run.job, "H" + line("N=000123") + line("N=000123"));
  EXPECT_EQ(readFile(dir + "/ser.srl"), "000123");
  removeDirectory(dir);
}

// --- kill tests -----------------------------------------------------------------

// How the program runs: on a PC (the file is the only store and the job file the
// printer) or on the simulated terminal (the cache in its preserved memory, written to
// the file at shutdown, and a printer on LPT1).
struct CrashMode {
  const char* name;
  const char* label;
  bool terminal;
  const char* output;  // the printer's bytes
};

const CrashMode kCrashModes[] = {
    {"on a PC", "crash", false, "quillbox.job"},
    {"on the terminal", "tcrash", true, "printer.out"},
};

// Starts "quillbox [/O job] /CMD <cmd>" in dir without waiting for it.
pid_t startProgram(const std::string& dir, const CrashMode& mode, const std::string& cmd,
                   const std::string& jobFile = "") {
  const pid_t child = ::fork();
  if (child != 0) return child;
  if (::chdir(dir.c_str()) != 0) ::_exit(127);
  const std::string err = cmd + ".stderr";
  const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int outFd = ::open("/dev/null", O_WRONLY);
  if (errFd < 0 || outFd < 0) ::_exit(127);
  ::dup2(errFd, 2);
  ::dup2(outFd, 1);
  ::setenv("QUILLBOX_KEYS", "keys.txt", 1);
  ::unsetenv("QUILLBOX_SCREENS");
  ::setenv("QUILLBOX_CLOCK", "2024-03-05T10:20:30", 1);
  if (mode.terminal) {
    ::setenv("QUILLBOX_TERMINAL", "sim", 1);
    ::setenv("QUILLBOX_LPT1", mode.output, 1);
  } else {
    ::unsetenv("QUILLBOX_TERMINAL");
  }
  if (jobFile.empty()) {
    ::execl(QUILLBOX_BINARY, QUILLBOX_BINARY, "/CMD", cmd.c_str(), static_cast<char*>(nullptr));
  } else {
    ::execl(QUILLBOX_BINARY, QUILLBOX_BINARY, "/O", jobFile.c_str(), "/CMD", cmd.c_str(),
            static_cast<char*>(nullptr));
  }
  ::_exit(127);
}

long fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A program started by startProgram, and how it ended.
struct Child {
  pid_t pid = -1;
  bool ended = false;
  int status = 0;
  // True while it runs (an ended one is reaped here, its status kept).
  bool running() {
    if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
    return !ended;
  }
  // Waits for the end; one that has not ended within a minute (a stop that is never
  // honoured) is killed, so that the test fails instead of hanging.
  int wait() {
    for (int i = 0; i < 60000 && running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (running()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ended = true;
      ADD_FAILURE() << "the program did not end";
    }
    return status;
  }
};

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

// The numbers of the whole labels "N=<6 digits>;Q=1" CR LF in the printer's bytes
// (the set-up byte "H" of a first job skipped); a run killed while sending may leave
// the beginning of one more label. Any other byte is a failure.
std::vector<long> printedNumbers(const std::string& job) {
  std::vector<long> numbers;
  std::size_t pos = 0;
  while (pos < job.size()) {
    if (job[pos] == 'H') {
      ++pos;
      continue;
    }
    const std::string rest = job.substr(pos, 14);
    if (rest.size() < 14) {
      EXPECT_EQ(rest.compare(0, 2, "N=", 0, rest.size()), 0) << "not a label at the end: " << rest;
      break;
    }
    const long n = serialValue(rest.substr(2, 6));
    if (rest.compare(0, 2, "N=") != 0 || n < 0 || rest.compare(8, 6, ";Q=1\r\n") != 0) {
      ADD_FAILURE() << "not a label at byte " << pos << ": " << rest;
      break;
    }
    numbers.push_back(n);
    pos += 14;
  }
  return numbers;
}

// Commands of a batch of `records` one-record jobs of `perJob` labels each.
std::string batchCommands(const char* label, int records, int perJob) {
  std::string commands = "LABELNAME = " + std::string(label) +
                         "\nLABELCOUNT = " + std::to_string(perJob) +
                         "\nDATATYPE = DELIMITED\nFIELD = Tag\nLABELDATA = THISFILE\n";
  for (int i = 0; i < records; ++i) commands += "r" + std::to_string(i) + "\n";
  return commands + ";\n";
}

// Every number printed so far must be new; the next run must start past all of them.
struct NumberLedger {
  std::set<long> printed;
  long highest = -1;
  void add(const std::vector<long>& numbers) {
    for (const long n : numbers) {
      EXPECT_TRUE(printed.insert(n).second) << n << " printed twice";
      highest = std::max(highest, n);
    }
  }
};

// The program is killed (SIGKILL) at moments spread over whole runs: after a growing
// share of the job file has been written (from before the first label to after the
// last, when the run settles its files and ends), and inside the writing of a new
// value (while its ".tmp" file exists: the first reservation, one half way through a
// batch, the exact value at the end). After every kill:
// - the serial-number file holds a whole six-digit value (so does the terminal's
//   cache block);
// - the value the next run starts from is past every number printed so far;
// - no number was ever printed twice.
// A run that is not killed leaves exactly the value that its labels lead to.
TEST(SerialNumbersProgram, AKilledProgramNeverPrintsANumberTwice) {
  struct RunKind {
    const char* name;
    int records;
    int perJob;
  };
  // A batch of one-record jobs (reserved in blocks of 1,000 and then 2,000 labels)
  // and one long job.
  const RunKind kinds[] = {{"a batch of 400 jobs of 3 labels", 400, 3},
                           {"one job of 1,200 labels", 1, 1200}};
  constexpr int kSpread = 12;         // rounds killed after a share of the job file
  constexpr int kInsideTheWrite = 3;  // rounds killed while a new value is written
  constexpr int kRounds = kSpread + kInsideTheWrite + 1;  // and one run to its end
  for (const CrashMode& mode : kCrashModes) {
    SCOPED_TRACE(mode.name);
    const std::string dir = makeLabelDirectory({{"crash.srl", "000000"}});
    writeFile(dir + "/keys.txt", "");
    writeFile(dir + "/quillbox.ini", "COM1:9600:8:0:1:0:0\r\n");
    const std::string output = dir + "/" + mode.output;
    const std::string temporary = dir + "/crash.srl.tmp";
    NumberLedger ledger;
    for (const RunKind& kind : kinds) {
      SCOPED_TRACE(kind.name);
      writeFile(dir + "/crash.cmd", batchCommands(mode.label, kind.records, kind.perJob));
      const long labels = static_cast<long>(kind.records) * kind.perJob;
      const long runBytes = 1 + labels * 14;  // the bytes of a whole run
      int killed = 0;
      for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const long start = nextValue(dir, mode);
        ASSERT_GT(start, ledger.highest) << "the next run would repeat a number";
        writeFile(output, "");
        Child child{startProgram(dir, mode, "crash.cmd")};
        ASSERT_GT(child.pid, 0);
        const bool toTheEnd = round == kRounds - 1;
        if (round < kSpread) {
          const long target = runBytes * round / (kSpread - 1);
          while (fileSize(output) < target && child.running()) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
          }
        } else if (!toTheEnd) {
          const long target = runBytes * (round - kSpread) / (kInsideTheWrite - 1);
          while (!(fileSize(output) >= target && exists(temporary)) && child.running()) {
          }
        }
        if (!toTheEnd && child.running()) ::kill(child.pid, SIGKILL);
        const int status = child.wait();
        if (WIFSIGNALED(status)) ++killed;

        const std::string stored = readFile(dir + "/crash.srl");
        ASSERT_GE(serialValue(stored), 0) << "the file holds \"" << stored << "\"";
        const long next = nextValue(dir, mode);
        ASSERT_GE(next, 0) << "the cache block holds no whole value";
        const std::vector<long> numbers = printedNumbers(readFile(output));
        for (std::size_t i = 0; i < numbers.size(); ++i) {
          ASSERT_EQ(numbers[i], start + static_cast<long>(i)) << "labels out of order";
        }
        ledger.add(numbers);
        ASSERT_GT(next, ledger.highest) << "numbers up to " << ledger.highest
                                        << " are printed, the next run starts at " << next;
        if (WIFEXITED(status)) {
          // A whole run: every label, and the exact value after them (on the terminal
          // through the flush at shutdown).
          ASSERT_EQ(static_cast<long>(numbers.size()), labels);
          EXPECT_EQ(serialValue(stored), start + labels);
          EXPECT_EQ(next, start + labels);
        }
      }
      EXPECT_GE(killed, kSpread / 2);
      EXPECT_TRUE(ledger.printed.size() > static_cast<std::size_t>(labels));
    }
    removeDirectory(dir);
  }
}

// Two programs printing from one serial-number file at the same moment (two windows
// on one label set) take disjoint numbers, and the file ends past both.
TEST(SerialNumbersProgram, TwoProgramsOnOneFilePrintDisjointNumbers) {
  const CrashMode& mode = kCrashModes[0];
  const std::string dir = makeLabelDirectory({{"crash.srl", "000000"}});
  writeFile(dir + "/keys.txt", "");
  writeFile(dir + "/quillbox.ini", "COM1:9600:8:0:1:0:0\r\n");
  writeFile(dir + "/a.cmd", batchCommands(mode.label, 1500, 2));
  writeFile(dir + "/b.cmd", batchCommands(mode.label, 3000, 1));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const long start = serialValue(readFile(dir + "/crash.srl"));
    Child a{startProgram(dir, mode, "a.cmd", "a.job")};
    Child b{startProgram(dir, mode, "b.cmd", "b.job")};
    ASSERT_GT(a.pid, 0);
    ASSERT_GT(b.pid, 0);
    const int statusA = a.wait();
    const int statusB = b.wait();
    ASSERT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 1);
    ASSERT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 1);
    EXPECT_EQ(readFile(dir + "/a.cmd.stderr"), "");
    EXPECT_EQ(readFile(dir + "/b.cmd.stderr"), "");
    const std::vector<long> numbersA = printedNumbers(readFile(dir + "/a.job"));
    const std::vector<long> numbersB = printedNumbers(readFile(dir + "/b.job"));
    ASSERT_EQ(numbersA.size(), 3000u);
    ASSERT_EQ(numbersB.size(), 3000u);
    NumberLedger ledger;
    ledger.add(numbersA);
    ledger.add(numbersB);
    EXPECT_GE(*ledger.printed.begin(), start);
    EXPECT_GT(serialValue(readFile(dir + "/crash.srl")), ledger.highest);
  }
  removeDirectory(dir);
}

// SIGTERM, SIGINT and SIGHUP stop a run in order: the label in hand is finished, the
// serial-number file holds exactly the number after the last one printed, the working
// copy of the command file and every other temporary file are gone, exit status 4.
TEST(SerialNumbersProgram, AStopSignalEndsTheRunInOrder) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    for (const CrashMode& mode : kCrashModes) {
      SCOPED_TRACE(std::string(mode.name) + ", signal " + std::to_string(sig));
      const std::string dir = makeLabelDirectory({{"crash.srl", "000100"}});
      writeFile(dir + "/keys.txt", "");
      writeFile(dir + "/quillbox.ini", "COM1:9600:8:0:1:0:0\r\n");
      // One job far longer than any test waits, then a batch that must not print.
      writeFile(dir + "/crash.cmd", "LABELNAME = " + std::string(mode.label) +
                                        "\nLABELQUANTITY = 899999\nLABELCOUNT = 1\n"
                                        "DATATYPE = DELIMITED\nFIELD = Tag\n"
                                        "LABELDATA = THISFILE\nr0\nr1\n;\n");
      const std::string output = dir + "/" + mode.output;
      writeFile(output, "");
      Child child{startProgram(dir, mode, "crash.cmd")};
      ASSERT_GT(child.pid, 0);
      while (fileSize(output) < 1400 && child.running()) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      ::kill(child.pid, sig);
      const int status = child.wait();
      ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
      EXPECT_EQ(WEXITSTATUS(status), 4);
      const std::string job = readFile(output);
      ASSERT_EQ((job.size() - 1) % 14, 0u) << "the label in hand was not finished";
      const std::vector<long> numbers = printedNumbers(job);
      ASSERT_GE(numbers.size(), 100u);
      ASSERT_LT(numbers.size(), 899999u);
      EXPECT_EQ(numbers.front(), 100);
      EXPECT_EQ(serialValue(readFile(dir + "/crash.srl")), numbers.back() + 1);
      std::vector<std::string> left;
      for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.find(".tmp") != std::string::npos || name.find(".TMP") != std::string::npos) {
          left.push_back(name);
        }
      }
      EXPECT_TRUE(left.empty()) << left.front();
      removeDirectory(dir);
    }
  }
}

}  // namespace
