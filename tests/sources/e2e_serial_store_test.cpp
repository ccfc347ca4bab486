// Serial numbers kept in a PostgreSQL store ("Serial Store = ..." in quillbox.ini),
// through the program itself against a server that the test starts: a batch prints
// what it prints against files, programs at once take disjoint numbers, kills of a
// program or of its connection never repeat a number, and a store that fails stops
// the job with a message that names the store without its password.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "console/text.h"
#include "support/postgres_server.h"
#include "support/program_run.h"

namespace {

using namespace batchtest;

const std::string kFixtures = std::string(QUILLBOX_FIXTURES) + "/e2e_sources/";

pgtest::PostgresServer* server = nullptr;
std::string notStarted;  // why there is no server ("" when there is one)

std::string iniFor(const std::string& store) {
  std::string ini = "COM1:9600:8:0:1:0:0\r\n";
  if (!store.empty()) ini += "Serial Store = " + store + "\r\n";
  return ini;
}

// A fresh directory with the label sets, the serial-number files and a quillbox.ini
// whose store is `store` ("" for none).
std::string makeLabelDirectory(const std::map<std::string, std::string>& files,
                               const std::string& store) {
  const std::string dir = makeTempDirectory();
  for (const char* name :
       {"serial.hdr", "serial.tpt", "sers.hdr", "sers.tpt", "crash.hdr", "crash.tpt"}) {
    writeFile(dir + "/" + name, readFile(kFixtures + name));
  }
  for (const auto& [name, bytes] : files) writeFile(dir + "/" + name, bytes);
  writeFile(dir + "/quillbox.ini", iniFor(store));
  writeFile(dir + "/keys.txt", "");
  return dir;
}

// Commands of a batch of `records` one-record jobs of `perJob` labels of "crash".
std::string batchCommands(int records, int perJob) {
  std::string commands = "LABELNAME = crash\nLABELCOUNT = " + std::to_string(perJob) +
                         "\nDATATYPE = DELIMITED\nFIELD = Tag\nLABELDATA = THISFILE\n";
  for (int i = 0; i < records; ++i) commands += "r" + std::to_string(i) + "\n";
  return commands + ";\n";
}

// The numbers of the labels "N=<6 digits>;Q=1" CR LF of the crash label (the set-up
// byte "H" skipped); a run killed while sending may leave the start of one more.
std::vector<long> printedNumbers(const std::string& job) {
  std::vector<long> numbers;
  std::size_t pos = 0;
  while (pos < job.size()) {
    if (job[pos] == 'H') {
      ++pos;
      continue;
    }
    if (job.size() - pos < 14) break;
    const std::string label = job.substr(pos, 14);
    long n = 0;
    for (int i = 2; i < 8; ++i) n = n * 10 + (label[static_cast<std::size_t>(i)] - '0');
    if (label.compare(0, 2, "N=") != 0 || label.compare(8, 6, ";Q=1\r\n") != 0) {
      ADD_FAILURE() << "not a label at byte " << pos << ": " << label;
      break;
    }
    numbers.push_back(n);
    pos += 14;
  }
  return numbers;
}

struct Child {
  pid_t pid = -1;
  int outFd = -1;  // the read end of its standard output, when asked for
  bool ended = false;
  int status = 0;
  bool running() {
    if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
    return !ended;
  }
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

// Starts "quillbox /O <job> /CMD <cmd>" in dir; with job "-" its standard output (the
// printer's bytes) is a pipe that Child::outFd reads.
Child startProgram(const std::string& dir, const std::string& cmd, const std::string& job) {
  int pipeFds[2] = {-1, -1};
  if (job == "-" && ::pipe(pipeFds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid != 0) {
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    return Child{pid, pipeFds[0]};
  }
  if (::chdir(dir.c_str()) != 0) ::_exit(127);
  const int errFd = ::open((cmd + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int outFd = pipeFds[1] >= 0 ? pipeFds[1] : ::open("/dev/null", O_WRONLY);
  if (errFd < 0 || outFd < 0) ::_exit(127);
  ::dup2(errFd, 2);
  ::dup2(outFd, 1);
  if (pipeFds[0] >= 0) ::close(pipeFds[0]);
  ::setenv("QUILLBOX_KEYS", "keys.txt", 1);
  ::unsetenv("QUILLBOX_SCREENS");
  ::unsetenv("QUILLBOX_TERMINAL");
  ::setenv("QUILLBOX_CLOCK", "2024-03-05T10:20:30", 1);
  ::execl(QUILLBOX_BINARY, QUILLBOX_BINARY, "/O", job.c_str(), "/CMD", cmd.c_str(),
          static_cast<char*>(nullptr));
  ::_exit(127);
}

class SerialStoreProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new pgtest::PostgresServer;
    if (!server->start(notStarted) && notStarted.empty()) notStarted = "the server did not start";
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!notStarted.empty()) GTEST_SKIP() << "no PostgreSQL server: " << notStarted;
    // Every test starts from a store that has no table yet: the program makes it.
    int status = 0;
    server->sql("DROP TABLE IF EXISTS quillbox_serials", &status);
    ASSERT_EQ(status, 0);
  }

  // The row's value, or "(none)".
  static std::string rowValue(const std::string& name) {
    std::string out = server->sql("SELECT value FROM quillbox_serials WHERE name = '" + name + "'");
    if (out.empty()) return "(none)";
    if (out.back() == '\n') out.pop_back();
    return out;
  }
  static long rowNumber(const std::string& name) { return std::stol(rowValue(name)); }
};

// The same command file against files and against the store (whose rows start from
// the same files): the same printer bytes and messages, run after run, and the rows
// end where the files do. The files of the store's label set are only read.
TEST_F(SerialStoreProgram, ABatchPrintsWhatItPrintsAgainstFiles) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::string commands;
  };
  const Case cases[] = {
      {"one job of a label with Repeat 2",
       {{"ser.srl", "0041"}},
       "LABELNAME = serial\nLABELQUANTITY = 5\n"},
      {"two serial files of one label",
       {{"ser.srl", "0041"}, {"ser1.srl", "0100"}},
       "LABELNAME = sers\nLABELQUANTITY = 2\nLABELNAME = sers\nLABELQUANTITY = 3\n"},
      {"a batch of 1,500 jobs reserved in blocks",
       {{"crash.srl", "000007\r\n"}},
       batchCommands(1500, 2)},
      {"a file copied from DOS with an upper-case name",
       {{"SER.SRL", "0041"}},
       "LABELNAME = serial\nLABELQUANTITY = 1\n"},
      {"a name with neither a row nor a file", {}, "LABELNAME = serial\nLABELQUANTITY = 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->sql("DROP TABLE IF EXISTS quillbox_serials");
    const std::string files = makeLabelDirectory(c.files, "");
    const std::string stored = makeLabelDirectory(c.files, server->uri());
    writeFile(files + "/job.cmd", c.commands);
    writeFile(stored + "/job.cmd", c.commands);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("run " + std::to_string(round + 1));
      const ProgramRun fromFiles = runProgram(files, "job.cmd");
      const ProgramRun fromStore = runProgram(stored, "job.cmd");
      EXPECT_EQ(fromStore.status, fromFiles.status);
      EXPECT_EQ(fromStore.messages, fromFiles.messages);
      EXPECT_EQ(fromStore.job, fromFiles.job);
      ASSERT_FALSE(fromFiles.job.empty());
      for (const auto& [name, before] : c.files) {
        const std::string key = text::lowerCase(name.substr(0, name.size() - 4));
        EXPECT_EQ(rowValue(key), readFile(files + "/" + name)) << name;
        EXPECT_EQ(readFile(stored + "/" + name), before) << name;
      }
    }
    if (c.files.empty()) {
      EXPECT_EQ(rowValue("ser"), "(none)");
      EXPECT_FALSE(exists(stored + "/ser.srl"));
    }
    removeDirectory(files);
    removeDirectory(stored);
  }
}

// Four programs started together on one serial name, 500 labels each: 2,000 distinct
// numbers, and the row ends past all of them.
TEST_F(SerialStoreProgram, FourProgramsAtOnceTakeDisjointNumbers) {
  const std::string dir = makeLabelDirectory({{"crash.srl", "000000"}}, server->uri());
  std::vector<Child> children;
  for (int i = 0; i < 4; ++i) {
    const std::string cmd = "p" + std::to_string(i) + ".cmd";
    writeFile(dir + "/" + cmd, batchCommands(500, 1));
    children.push_back(startProgram(dir, cmd, "p" + std::to_string(i) + ".job"));
    ASSERT_GT(children.back().pid, 0);
  }
  std::set<long> printed;
  for (int i = 0; i < 4; ++i) {
    const int status = children[static_cast<std::size_t>(i)].wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "program " << i;
    const std::string prefix = dir + "/p" + std::to_string(i);
    EXPECT_EQ(readFile(prefix + ".cmd.stderr"), "") << "program " << i;
    const std::vector<long> numbers = printedNumbers(readFile(prefix + ".job"));
    EXPECT_EQ(numbers.size(), 500u) << "program " << i;
    printed.insert(numbers.begin(), numbers.end());
  }
  EXPECT_EQ(printed.size(), 2000u);
  ASSERT_FALSE(printed.empty());
  EXPECT_GT(rowNumber("crash"), *printed.rbegin());
  removeDirectory(dir);
}

// Reads up to `bytes` more of the pipe into job; false at its end.
bool readPipe(int fd, std::string& job, long bytes) {
  char buffer[65536];
  while (bytes > 0) {
    const ssize_t n = ::read(fd, buffer, static_cast<std::size_t>(std::min<long>(bytes, 65536)));
    if (n <= 0) return false;
    job.append(buffer, static_cast<std::size_t>(n));
    bytes -= n;
  }
  return true;
}

// Kills at random moments: of the program (SIGKILL) while it prints a batch, and of
// its database connection (pg_terminate_backend) while it runs. The printer's bytes
// go to a pipe that the test reads: the program waits on it, so a kill lands at the
// share of the run that the test has read. After every run the numbers printed so far
// are all different, each run's rise, and the row is past every one of them. A
// program whose connection was ended makes a new one and prints its whole batch.
TEST_F(SerialStoreProgram, KillsOfTheProgramOrItsConnectionNeverRepeatANumber) {
  const std::string dir = makeLabelDirectory({{"crash.srl", "000000"}}, server->uri());
  // 30,000 labels: reserved in blocks up to 1,000, 3,000, 7,000, 15,000 and 31,000,
  // and settled at the end.
  writeFile(dir + "/crash.cmd", batchCommands(300, 100));
  constexpr long kLabels = 30000;
  constexpr long kRunBytes = 1 + kLabels * 14;
  // A connection is ended while the program still waits on the pipe, ahead of the
  // reader by what the pipe (64 kB) and the job's buffer (256 kB) hold at most: it has
  // the settling, and maybe reservations, still to do.
  constexpr long kPipeBytes = (64 + 256 + 8) * 1024;
  constexpr int kRounds = 24;  // alternately the program and its connection
  std::mt19937 random(20270103);
  std::set<long> printed;
  long highest = -1;
  int programKills = 0;
  int connectionKills = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool killProgram = round % 2 == 0;
    Child child = startProgram(dir, "crash.cmd", "-");
    ASSERT_GT(child.pid, 0);
    std::string job;
    const long target = std::uniform_int_distribution<long>(
        1, killProgram ? kRunBytes : kRunBytes - kPipeBytes)(random);
    readPipe(child.outFd, job, target);
    if (killProgram) {
      if (child.running() && ::kill(child.pid, SIGKILL) == 0) ++programKills;
    } else {
      const std::string ended = server->sql(
          "SELECT count(*) FROM (SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
          "WHERE application_name = 'quillbox') AS ended");
      if (ended.rfind("1", 0) == 0) ++connectionKills;
    }
    readPipe(child.outFd, job, kRunBytes);
    ::close(child.outFd);
    const int status = child.wait();
    const std::vector<long> numbers = printedNumbers(job);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      ASSERT_TRUE(printed.insert(numbers[i]).second) << numbers[i] << " printed twice";
      if (i > 0) {
        ASSERT_GT(numbers[i], numbers[i - 1]) << "labels out of order";
      }
      highest = std::max(highest, numbers[i]);
    }
    if (!killProgram) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
      EXPECT_EQ(readFile(dir + "/crash.cmd.stderr"), "");
      EXPECT_EQ(static_cast<long>(numbers.size()), kLabels);
    }
    ASSERT_GT(rowNumber("crash"), highest) << "the next run would repeat a number";
  }
  EXPECT_GE(programKills, 10);
  EXPECT_EQ(connectionKills, kRounds / 2);
  removeDirectory(dir);
}

// The database stopped while a batch prints: the labels of the blocks reserved before
// still print, the jobs that need the next block fail with a message that names the
// store and the cause (status 5), and after the database is back the next run goes on
// past every number printed.
TEST_F(SerialStoreProgram, ADatabaseStoppedInABatchFailsTheJob) {
  const std::string dir = makeLabelDirectory({{"crash.srl", "000000"}}, server->uri());
  // 100 jobs of 100 labels: reserved in blocks up to 1,000, 3,000, 7,000 and 15,000.
  writeFile(dir + "/crash.cmd", batchCommands(100, 100));
  // The printer's bytes go to a pipe that is not read until the database is down:
  // the program stops on it after some 4,700 labels, with the blocks up to 7,000
  // reserved at most.
  Child child = startProgram(dir, "crash.cmd", "-");
  ASSERT_GT(child.pid, 0);
  char first = 0;
  ASSERT_EQ(::read(child.outFd, &first, 1), 1);
  server->stop();
  std::string job(1, first);
  readPipe(child.outFd, job, 1L << 30);
  ::close(child.outFd);
  const int status = child.wait();
  ASSERT_TRUE(server->restart());
  const std::string messages = readFile(dir + "/crash.cmd.stderr");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << status << messages;
  const std::string store = "postgresql://quillbox@:5432/serials?host=" + server->socketFolder();
  EXPECT_NE(messages.find("\nSerial number crash in the store " + store + ": "), std::string::npos)
      << messages;
  EXPECT_NE(messages.find("306: Error"), std::string::npos) << messages;
  EXPECT_EQ(messages.find("secret"), std::string::npos) << messages;
  const std::vector<long> numbers = printedNumbers(job);
  ASSERT_FALSE(numbers.empty());
  EXPECT_LT(numbers.size(), 10000u);
  EXPECT_EQ(numbers.size() % 100, 0u) << "a job was cut short";
  for (std::size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], static_cast<long>(i));
  // Every printed number was reserved: the row is past them.
  EXPECT_GT(rowNumber("crash"), numbers.back());

  writeFile(dir + "/again.cmd", batchCommands(10, 1));
  const ProgramRun again = runProgram(dir, "again.cmd", "/O again.job");
  EXPECT_EQ(again.status, 1) << again.messages;
  const std::vector<long> next = printedNumbers(readFile(dir + "/again.job"));
  ASSERT_EQ(next.size(), 10u);
  EXPECT_GT(next.front(), numbers.back());
  removeDirectory(dir);
}

// A store that refuses or cannot be reached: the job prints nothing and fails
// (status 5); the message names the store without its password, and the cause.
TEST_F(SerialStoreProgram, AFailingStoreIsNamedWithItsCause) {
  struct Case {
    const char* name;
    std::string store;
    std::string shown;  // the store as the message names it
    std::string cause;  // a part of the cause
  };
  const std::string socket = server->socketFolder();
  const std::string nowhere = socket + "/nowhere";
  const Case cases[] = {
      {"a wrong password", server->uri("quillbox", "not-the-secret"),
       "postgresql://quillbox@:5432/serials?host=" + socket,
       "password authentication failed for user \"quillbox\""},
      {"a database that does not exist", server->uri("quillbox", "secret", "nodb"),
       "postgresql://quillbox@:5432/nodb?host=" + socket, "database \"nodb\" does not exist"},
      {"no server at the address, as key=value",
       "host=" + nowhere + " user=quillbox password=hidden dbname=serials",
       "postgresql://quillbox@/serials?host=" + nowhere, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = makeLabelDirectory({{"ser.srl", "0041"}}, c.store);
    writeFile(dir + "/job.cmd", "LABELNAME = serial\nLABELQUANTITY = 1\n");
    const ProgramRun run = runProgram(dir, "job.cmd");
    EXPECT_EQ(run.status, 5);
    EXPECT_FALSE(run.jobWritten) << run.job;
    const std::string opening = "\nSerial number ser in the store " + c.shown + ": ";
    EXPECT_EQ(run.messages.rfind(opening, 0), 0u) << run.messages;
    EXPECT_NE(run.messages.find(c.cause), std::string::npos) << run.messages;
    EXPECT_NE(run.messages.find("\n\n306: Error"), std::string::npos) << run.messages;
    EXPECT_EQ(run.messages.find("secret"), std::string::npos) << run.messages;
    EXPECT_EQ(run.messages.find("hidden"), std::string::npos) << run.messages;
    EXPECT_EQ(readFile(dir + "/ser.srl"), "0041");
    removeDirectory(dir);
  }
}

// A name without a row starts from its file only where the run may read it: a
// confined run ("Confine Paths = 1") refuses a file outside the label set as it does
// without a store, and the job does not print; a user's own run reads it.
TEST_F(SerialStoreProgram, AConfinedRunSeedsOnlyFromInsideTheLabelSet) {
  struct Case {
    const char* name;
    bool confined;
    int status;
    std::string row;  // of "../out" afterwards
    std::string messages;
  };
  const std::string shown = "postgresql://quillbox@:5432/serials?host=" + server->socketFolder();
  const Case cases[] = {
      {"confined", true, 5, "(none)",
       "\nSerial number ../out in the store " + shown +
           " lies outside the label set: refused\n\n306: Error"},
      {"a user's own run", false, 1, "0042", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->sql("DROP TABLE IF EXISTS quillbox_serials");
    const std::string dir = makeTempDirectory();
    const std::string set = dir + "/set";
    ASSERT_EQ(::mkdir(set.c_str(), 0755), 0);
    std::string header = readFile(kFixtures + "serial.hdr");
    const std::size_t at = header.find("SerialFile=ser.srl");
    ASSERT_NE(at, std::string::npos);
    header.replace(at, 18, "SerialFile=../out.srl");
    writeFile(set + "/serial.hdr", header);
    writeFile(set + "/serial.tpt", readFile(kFixtures + "serial.tpt"));
    writeFile(dir + "/out.srl", "0041");
    writeFile(set + "/quillbox.ini",
              iniFor(server->uri()) + (c.confined ? "Confine Paths = 1\r\n" : ""));
    writeFile(set + "/job.cmd", "LABELNAME = serial\nLABELQUANTITY = 1\n");
    const ProgramRun run = runProgram(set, "job.cmd");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.messages, c.messages);
    EXPECT_EQ(run.jobWritten, !c.confined);
    EXPECT_EQ(rowValue("../out"), c.row);
    EXPECT_EQ(readFile(dir + "/out.srl"), "0041");
    removeDirectory(dir);
  }
}

}  // namespace
