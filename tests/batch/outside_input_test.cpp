// Batch runs fed with what another program or a bad day brings: names that leave the
// label set, records that are not text, values too long for their fields, printers
// that nobody can answer for, a full disk, a command file too large, and kills at
// random moments. Each runs the program itself in a temporary label set.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "console/text.h"
#include "output/network_printer.h"
#include "support/program_run.h"

namespace {

using namespace batchtest;
namespace fs = std::filesystem;

const std::string kFixtures = std::string(QUILLBOX_FIXTURES) + "/batch/";
const std::string kIni = "COM1:9600:8:0:1:0:0\r\n";

// A fresh folder "set" holding the tag label, beside a secret file; returns the root.
std::string makeRoot() {
  const std::string root = makeTempDirectory();
  fs::create_directory(root + "/set");
  for (const char* name : {"tag.hdr", "tag.tpt"}) {
    writeFile(root + "/set/" + name, readFile(kFixtures + name));
  }
  writeFile(root + "/set/quillbox.ini", kIni);
  writeFile(root + "/secret.txt", "TOPSECRET\n");
  ::chmod((root + "/secret.txt").c_str(), 0600);
  return root;
}

std::string tagLine(const std::string& name, const char* price = "0.00", const char* qty = "1") {
  return "N=" + name + ";P=" + price + ";C= ;D=24.03.05;Q=" + qty + "\r\n";
}

std::string dataCommands(const std::string& source) {
  return "LABELNAME = tag\nDATATYPE = DELIMITED\nFIELD = Name\nLABELDATA = \"" + source + "\"\n";
}

// --- names outside the label set ------------------------------------------------

struct NameCase {
  const char* source;  // the data file the command file names
  bool confined;       // "Confine Paths = 1"
  bool printed;        // the secret reaches the job file
};

const NameCase kNameCases[] = {
    {"../secret.txt", false, true},    {"link.csv", false, true},
    {"../secret.txt", true, false},    {"link.csv", true, false},
    {"@ROOT/secret.txt", true, false},
};

// A user's own /CMD run reads what the user names; "Confine Paths = 1" gives it the
// service's rule.
TEST(OutsideInput, ConfinePathsGivesACommandRunTheServicesRule) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(std::string(c.source) + (c.confined ? " confined" : ""));
    const std::string root = makeRoot();
    const std::string set = root + "/set";
    fs::create_symlink("../secret.txt", set + "/link.csv");
    writeFile(set + "/quillbox.ini", kIni + (c.confined ? "Confine Paths = 1\r\n" : ""));
    std::string source = c.source;
    if (source.rfind("@ROOT", 0) == 0) source = root + source.substr(5);
    writeFile(set + "/job.cmd", dataCommands(source));
    const ProgramRun run = runProgram(set, "job.cmd");
    EXPECT_EQ(run.job.find("TOPSECRET") != std::string::npos, c.printed) << run.job;
    if (!c.printed) {
      EXPECT_NE(
          run.messages.find("Refused: " + text::lowerCase(source) + " lies outside the label set"),
          std::string::npos)
          << run.messages;
    }
    removeDirectory(root);
  }
}

// --- records and values ------------------------------------------------------------

struct NulCase {
  const char* name;
  std::string commands;
  std::string dataFile;  // items.csv, when the records are there
  std::string message;
};

constexpr char kNulBytes[] = "First,1.00\nSecond\0x,2.00\nThird,3.00\n";
const std::string kNulRecords(kNulBytes, sizeof kNulBytes - 1);

const NulCase kNulCases[] = {
    {"delimited in the command file",
     "LABELNAME = tag\nDATATYPE = DELIMITED\nFIELD = Name\nFIELD = Price\nLABELDATA = THISFILE\n" +
         kNulRecords + ";\n",
     "", "job.cmd line 7: the record holds a NUL byte: refused"},
    {"delimited in a data file",
     "LABELNAME = tag\nDATATYPE = DELIMITED\nFIELD = Name\nFIELD = Price\nLABELDATA = items.csv\n",
     kNulRecords, "items.csv line 2: the record holds a NUL byte: refused"},
    {"fixed columns",
     "LABELNAME = tag\nDATATYPE = FIXED\nFIELD = Name 1 5\nFIELD = Price 7 10\n"
     "LABELDATA = items.csv\n",
     kNulRecords, "items.csv line 2: the record holds a NUL byte: refused"},
};

// A record holding a NUL byte is refused at its line, and nothing of it or of the
// records after it is printed.
TEST(OutsideInput, ARecordHoldingANulIsRefusedAtItsLine) {
  for (const NulCase& c : kNulCases) {
    SCOPED_TRACE(c.name);
    const std::string root = makeRoot();
    const std::string set = root + "/set";
    writeFile(set + "/job.cmd", c.commands);
    if (!c.dataFile.empty()) writeFile(set + "/items.csv", c.dataFile);
    const ProgramRun run = runProgram(set, "job.cmd");
    EXPECT_NE(run.messages.find(c.message), std::string::npos) << run.messages;
    EXPECT_EQ(run.job, "<" + tagLine("First", "1.00"));
    removeDirectory(root);
  }
}

// In a confined run a value cut to its field's 179 characters is named, once.
TEST(OutsideInput, CutValuesAreNamedOnceInAConfinedRun) {
  const std::string root = makeRoot();
  const std::string set = root + "/set";
  writeFile(set + "/quillbox.ini", kIni + "Confine Paths = 1\r\n");
  writeFile(set + "/job.cmd", "LABELNAME = tag\nName = " + std::string(1000, 'a') +
                                  "\nPrice = 1\nDATATYPE = DELIMITED\nFIELD = Name\n"
                                  "LABELDATA = THISFILE\n" +
                                  std::string(400, 'b') + "\n;\n");
  const ProgramRun run = runProgram(set, "job.cmd");
  EXPECT_EQ(run.messages, "\nLine 2: the value of Name is cut to 179 characters\n");
  EXPECT_EQ(run.job, "<" + tagLine(std::string(179, 'b'), "1"));
  removeDirectory(root);
}

// --- printers that nobody answers for ------------------------------------------------

// A printer that refuses the connection, or takes the connection and never reads: in
// a run without keys the first record's prompt gives up, and the command file ends
// there with status 5 and the cause, however many records follow.
TEST(OutsideInput, APrinterNobodyAnswersForEndsTheBatch) {
  for (const bool listens : {false, true}) {
    SCOPED_TRACE(listens ? "never reads" : "refused");
    sockaddr_in address{};
    const int socket = testprinter::boundLoopbackSocket(address);
    ASSERT_GE(socket, 0);
    if (listens) {
      const int small = 4096;
      ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      ASSERT_EQ(::listen(socket, 4), 0);
    }
    const std::string root = makeRoot();
    const std::string set = root + "/set";
    writeFile(set + "/quillbox.ini",
              kIni + "Port COM1 = socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                  "\r\nPort Timeout = 1\r\n");
    std::string commands =
        "LABELNAME = tag\nDATATYPE = DELIMITED\nFIELD = Name\nLABELDATA = THISFILE\n";
    for (int i = 0; i < 20000; ++i)
      commands += "record" + std::to_string(i) + std::string(200, 'x') + "\n";
    writeFile(set + "/job.cmd", commands + ";\n");
    const ProgramRun run = runProgram(set, "job.cmd", "/PCPORT");
    ::close(socket);
    EXPECT_EQ(run.status, 5);
    EXPECT_NE(run.messages.find("The printer gave up: COM1"), std::string::npos) << run.messages;
    EXPECT_NE(run.messages.find("; the command file stops here\n"), std::string::npos)
        << run.messages;
    removeDirectory(root);
  }
}

// --- the disk -----------------------------------------------------------------------

// Runs script (bash, in the label set) in a private mount namespace; false when this
// machine has none for the test (not root), after a notice.
bool runPrivately(const std::string& set, const std::string& script) {
  if (::geteuid() != 0 || std::system("unshare -m true > /dev/null 2>&1") != 0) {
    std::printf("[ NOTICE ] no private mount namespace (unshare -m as root): skipped\n");
    return false;
  }
  writeFile(set + "/run.sh", "cd '" + set + "' || exit 99\n" + script);
  return std::system(("unshare -m bash '" + set + "/run.sh'").c_str()) == 0;
}

// The job file on a full disk: the run stops there, and the serial file ends where
// the labels that reached the job file lead, not at the end of its reserved block.
TEST(OutsideInput, AFullDiskSettlesTheSerialFileToTheLabelsWritten) {
  const std::string root = makeTempDirectory();
  const std::string set = root + "/set";
  fs::copy(std::string(QUILLBOX_SOURCE_DIR) + "/examples/zpl-shipping", set);
  std::string commands =
      "LABELNAME = ship\nDATATYPE = DELIMITED\nFIELD = ShipTo\nFIELD = City\nFIELD = EAN\n"
      "FIELD = LABELCOUNT\nLABELDATA = THISFILE\n";
  for (int i = 0; i < 2000; ++i)
    commands += "Dock " + std::to_string(i) + ",Leiden NL,590123412345,1\n";
  writeFile(set + "/big.cmd", commands + ";\n");
  if (!runPrivately(set,
                    "mkdir full && mount -t tmpfs -o size=64k tmpfs full || exit 98\n"
                    "QUILLBOX_CLOCK=2024-03-05T10:20:30 '" QUILLBOX_BINARY
                    "' /O full/q.job /CMD big.cmd < /dev/null > /dev/null 2> err.txt\n"
                    "echo $? > status.txt; cp full/q.job q.job\n")) {
    removeDirectory(root);
    return;
  }
  EXPECT_EQ(readFile(set + "/status.txt"), "5\n");
  EXPECT_NE(readFile(set + "/err.txt").find("No space left on device"), std::string::npos);
  const std::string job = readFile(set + "/q.job");
  const std::size_t last = job.rfind("Carton ");
  ASSERT_NE(last, std::string::npos);
  const int lastCarton = std::stoi(job.substr(last + 7, 6));
  EXPECT_GT(lastCarton, 100);
  EXPECT_LT(lastCarton, 2100);
  char expected[16];  // room for any int: GCC 12 counts the widest
  std::snprintf(expected, sizeof expected, "%06d", lastCarton + 1);
  EXPECT_EQ(readFile(set + "/shipser.srl"), expected);
  removeDirectory(root);
}

// The working copy is not made where it would leave the serial files' folder almost
// full: the run says why and prints nothing; the serial file stays as it was.
TEST(OutsideInput, NoWorkingCopyWhereItWouldFillTheFolder) {
  const std::string root = makeTempDirectory();
  const std::string set = root + "/set";
  fs::create_directory(set);
  std::string commands = "LABELNAME = ship\n";
  while (commands.size() < 40000) commands += "; filler line of a long command file\n";
  writeFile(root + "/big.cmd", commands);
  if (!runPrivately(set, "mount -t tmpfs -o size=1m tmpfs '" + set + "' && cd '" + set +
                             "' || exit 98\n"
                             "cp -r '" QUILLBOX_SOURCE_DIR "/examples/zpl-shipping/.' . &&\n"
                             "cp '" +
                             root +
                             "/big.cmd' . || exit 97\n"
                             "'" QUILLBOX_BINARY "' /CMD big.cmd < /dev/null > /dev/null 2> '" +
                             root +
                             "/err.txt'\n"
                             "echo $? > '" +
                             root +
                             "/status.txt'\n"
                             "cat shipser.srl > '" +
                             root +
                             "/srl.txt'\n"
                             "ls > '" +
                             root + "/files.txt'\n")) {
    removeDirectory(root);
    return;
  }
  EXPECT_EQ(readFile(root + "/status.txt"), "7\n");  // the command file stopped there
  EXPECT_NE(readFile(root + "/err.txt")
                .find("Cannot create the working copy of big.cmd in the folder " + set +
                      ": the copy of " + std::to_string(commands.size()) +
                      " bytes would leave less than 1048576 bytes free"),
            std::string::npos)
      << readFile(root + "/err.txt");
  EXPECT_EQ(readFile(root + "/srl.txt"), "000100");
  EXPECT_EQ(readFile(root + "/files.txt").find("quillbox.job"), std::string::npos);
  removeDirectory(root);
}

// A command file over "Max Command File" is refused before anything runs.
TEST(OutsideInput, ACommandFileOverTheLimitIsRefused) {
  const std::string root = makeRoot();
  const std::string set = root + "/set";
  writeFile(set + "/quillbox.ini", kIni + "Max Command File = 20\r\n");
  writeFile(set + "/job.cmd", "LABELNAME = tag\nName = \"over the limit\"\n");
  const ProgramRun run = runProgram(set, "job.cmd");
  EXPECT_EQ(run.messages,
            "\nThe command file job.cmd is larger than 20 bytes (Max Command File): refused\n");
  EXPECT_FALSE(run.jobWritten);
  removeDirectory(root);
}

// --- kills ----------------------------------------------------------------------------

// A run killed at a random moment leaves the jobs it wrote, whole, and at most the job
// in flight cut short at the end; the next run starts the job file afresh, so no cut
// job is ever glued to later ones.
TEST(OutsideInput, AKilledRunLeavesWholeJobsAndTheNextStartsAfresh) {
  const std::string root = makeRoot();
  const std::string set = root + "/set";
  std::string commands =
      "LABELNAME = tag\nDATATYPE = DELIMITED\nFIELD = Name\nFIELD = Price\n"
      "LABELDATA = THISFILE\n";
  std::string whole = "<";
  for (int i = 0; i < 300000; ++i) {
    const std::string name = "item" + std::to_string(i);
    commands += name + ",1.00\n";
    whole += tagLine(name, "1.00");
  }
  writeFile(set + "/job.cmd", commands + ";\n");
  writeFile(set + "/small.cmd", "LABELNAME = tag\nName = after\n");
  std::mt19937 pick(std::random_device{}());
  std::uniform_int_distribution<int> delay(20, 400);
  for (int kill = 0; kill < 4; ++kill) {
    SCOPED_TRACE(kill);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(set.c_str()) != 0) ::_exit(127);
      ::setenv("QUILLBOX_CLOCK", "2024-03-05T10:20:30", 1);
      ::setenv("QUILLBOX_KEYS", "/dev/null", 1);
      ::execl(QUILLBOX_BINARY, "quillbox", "/O", "killed.job", "/CMD", "job.cmd",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(pick)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::string job = readFile(set + "/killed.job");
    ASSERT_LE(job.size(), whole.size());
    EXPECT_TRUE(whole.compare(0, job.size(), job) == 0) << "not the run's jobs, " << job.size();
    // The killed run's working copy stays, as after any kill.
    for (const std::string& copy : workingCopies(set)) ::unlink((set + "/" + copy).c_str());
    // The next run into the same job file holds its own job only.
    runProgram(set, "small.cmd", "/O killed.job");
    EXPECT_EQ(readFile(set + "/killed.job"), "<" + tagLine("after"));
    ::unlink((set + "/killed.job").c_str());
  }
  removeDirectory(root);
}

}  // namespace
