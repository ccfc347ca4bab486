// Runs of the program that must fail, and say so: a job file that is one of the
// run's inputs, a job over "Max Labels", a job that fails, a settings file that is
// no settings file, a header too large for a label, a working folder that cannot be
// written. Each is judged by the message on standard error, the exit status and the
// files left on the card.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace {

using namespace batchtest;

const std::string kFixtures = std::string(QUILLBOX_FIXTURES);

struct Outcome {
  int status = -1;
  std::string messages;
  bool jobWritten = false;
  std::string job;
};

// A fresh directory with the tag, stock and serial label sets and a settings file.
std::string makeCard(const std::string& settings = "COM1:9600:8:0:1:0:0\r\n") {
  const std::string dir = makeTempDirectory();
  for (const char* name : {"tag.hdr", "tag.tpt", "stock.hdr", "stock.tpt", "stock.db"}) {
    writeFile(dir + "/" + name, readFile(kFixtures + "/batch/" + name));
  }
  for (const char* name : {"serial.hdr", "serial.tpt"}) {
    writeFile(dir + "/" + name, readFile(kFixtures + "/e2e_sources/" + name));
  }
  writeFile(dir + "/ser.srl", "000001");
  writeFile(dir + "/quillbox.ini", settings);
  return dir;
}

// Runs the program in dir with the arguments, no keys to press and a frozen clock;
// prefix runs before the program in the same shell (a mount, say).
Outcome runIn(const std::string& dir, const std::string& args, const std::string& prefix = "") {
  writeFile(dir + "/keys.txt", "");
  const std::string line = prefix + "cd '" + dir +
                           "' && QUILLBOX_KEYS=keys.txt QUILLBOX_CLOCK=2024-03-05T10:20:30 '" +
                           QUILLBOX_BINARY + "' " + args + " 2>stderr.txt >stdout.txt";
  Outcome run;
  const int raw = std::system(line.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.messages = readFile(dir + "/stderr.txt");
  run.jobWritten = exists(dir + "/quillbox.job");
  run.job = readFile(dir + "/quillbox.job");
  return run;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// --- a job file that is an input of the run -----------------------------------

struct InputCase {
  const char* what;
  std::string commands;  // job.cmd
  std::string jobFile;   // the /O argument
  std::string input;     // the input file it names (compared before and after)
  std::string named;     // how the message names that input
};

TEST(RunFailures, JobFileNamingAnInputIsRefusedAtStart) {
  const std::string tagJob = "LABELNAME = tag\nName = Bolt\nLABELQUANTITY = 2\n";
  const InputCase cases[] = {
      {"the command file", tagJob, "job.cmd", "job.cmd", "job.cmd"},
      {"the header", tagJob, "tag.hdr", "tag.hdr", "tag.hdr"},
      {"the header in other letter case", tagJob, "TAG.HDR", "tag.hdr", "tag.hdr"},
      {"the template by another path", tagJob, "./sub/../tag.tpt", "tag.tpt", "tag.tpt"},
      {"the settings file", tagJob, "quillbox.ini", "quillbox.ini", "quillbox.ini"},
      {"the serial file", "LABELNAME = serial\nLABELQUANTITY = 2\n", "ser.srl", "ser.srl",
       "ser.srl"},
      {"the table", "LABELNAME = stock\nDesc = B200\n", "stock.db", "stock.db", "stock.db"},
      {"a later label's header", tagJob + "LABELNAME = serial\nLABELQUANTITY = 1\n", "serial.hdr",
       "serial.hdr", "serial.hdr"},
      {"a data file", "LABELNAME = tag\nDATATYPE = ASSIGNED\nLABELDATA = rows.txt\n", "rows.txt",
       "rows.txt", "rows.txt"},
      {"a link to the header", tagJob, "link.job", "tag.hdr", "tag.hdr"},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = makeCard();
    ::mkdir((dir + "/sub").c_str(), 0755);
    writeFile(dir + "/rows.txt", "Name=Nut\n");
    ASSERT_EQ(::symlink("tag.hdr", (dir + "/link.job").c_str()), 0);
    writeFile(dir + "/job.cmd", c.commands);
    const std::string before = readFile(dir + "/" + c.input);
    const Outcome run = runIn(dir, "/CMD job.cmd /O " + c.jobFile);
    EXPECT_EQ(run.status, 6);
    EXPECT_TRUE(contains(run.messages, "is " + c.named + ", an input of this run: refused"))
        << run.messages;
    EXPECT_EQ(readFile(dir + "/" + c.input), before);
    EXPECT_EQ(readFile(dir + "/ser.srl"), "000001");
    EXPECT_FALSE(run.jobWritten);
    removeDirectory(dir);
  }
}

TEST(RunFailures, JobFileBesideTheInputsIsWritten) {
  const std::string dir = makeCard();
  writeFile(dir + "/job.cmd", "LABELNAME = tag\nName = Bolt\nLABELQUANTITY = 2\n");
  const Outcome run = runIn(dir, "/CMD job.cmd /O out.job");
  EXPECT_EQ(run.status, 1) << run.messages;
  EXPECT_EQ(run.messages, "");
  EXPECT_TRUE(contains(readFile(dir + "/out.job"), "N=Bolt;"));
  removeDirectory(dir);
}

TEST(RunFailures, JobFileNameTooLongIsRefusedAtStart) {
  const std::string dir = makeCard();
  writeFile(dir + "/job.cmd", "LABELNAME = tag\nLABELQUANTITY = 1\n");
  const Outcome run = runIn(dir, "/CMD job.cmd /O " + std::string(300, 'x'));
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(run.messages, "\n/O: file name too long\n");
  EXPECT_FALSE(run.jobWritten);
  removeDirectory(dir);
}

// A label chosen at the keypad is known only when it prints: its job is refused
// then, before a byte reaches the job file.
TEST(RunFailures, InteractiveJobIntoItsOwnHeaderIsRefused) {
  const std::string dir = makeCard("WAND:0\r\n");
  for (const char* name : {"fixed.hdr", "fixed.tpt"}) {
    writeFile(dir + "/" + name, readFile(kFixtures + "/interactive/" + name));
  }
  for (const char* name :
       {"tag.hdr", "tag.tpt", "stock.hdr", "stock.tpt", "serial.hdr", "serial.tpt"}) {
    std::remove((dir + "/" + name).c_str());
  }
  const std::string header = readFile(dir + "/fixed.hdr");
  writeFile(dir + "/keys.txt", "<Esc>e");
  const std::string line = "cd '" + dir + "' && QUILLBOX_KEYS=keys.txt '" + QUILLBOX_BINARY +
                           "' /O fixed.hdr 2>stderr.txt >stdout.txt";
  const int raw = std::system(line.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  EXPECT_TRUE(contains(readFile(dir + "/stderr.txt"), "Job refused: the job file fixed.hdr is "))
      << readFile(dir + "/stderr.txt");
  EXPECT_EQ(readFile(dir + "/fixed.hdr"), header);
  removeDirectory(dir);
}

// --- jobs that fail -------------------------------------------------------------

TEST(RunFailures, FailedJobEndsWithStatus5) {
  struct FailedCase {
    const char* what;
    const char* commands;
    const char* spoil;    // the file made unusable
    const char* message;  // part of what standard error says
  };
  const FailedCase cases[] = {
      {"template missing", "LABELNAME = tag\nLABELQUANTITY = 2\n", "tag.tpt",
       "Error opening file (tag.tpt)"},
      {"serial file a folder", "LABELNAME = serial\nLABELQUANTITY = 2\n", "ser.srl", "ser.srl"},
  };
  for (const FailedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = makeCard();
    std::remove((dir + "/" + c.spoil).c_str());
    if (std::string(c.spoil) == "ser.srl") ::mkdir((dir + "/ser.srl").c_str(), 0755);
    writeFile(dir + "/job.cmd", c.commands);
    const Outcome run = runIn(dir, "/CMD job.cmd");
    EXPECT_EQ(run.status, 5);
    EXPECT_TRUE(contains(run.messages, c.message)) << run.messages;
    EXPECT_FALSE(contains(run.job, "N="));
    removeDirectory(dir);
  }
}

struct LimitCase {
  const char* what;
  std::string settings;
  std::string commands;
  int status;
  std::string message;  // "" when the job prints
};

TEST(RunFailures, MaxLabelsRefusesALargerJobBeforeAnythingIsSent) {
  const std::string limit = "COM1:9600:8:0:1:0:0\r\nMax Labels = 100\r\n";
  const LimitCase cases[] = {
      {"over the limit", limit, "LABELNAME = tag\nLABELQUANTITY = 101\n", 5,
       "\nJob refused: quantity 101 from job.cmd line 2: LABELQUANTITY = 101 is more than Max "
       "Labels = 100\n"},
      {"a minus sign is a gap", limit, "LABELNAME = tag\nLABELQUANTITY = -2147483647\n", 5,
       "\nJob refused: quantity 999999999 from job.cmd line 2: LABELQUANTITY = 2147483647 is more "
       "than Max Labels = 100\n"},
      {"a record's LABELCOUNT", limit,
       "LABELNAME = tag\nDATATYPE = DELIMITED\nFIELD = Name\nFIELD = LABELCOUNT\n"
       "LABELDATA = THISFILE\nBolt,3\nNut,500\n;\n",
       5,
       "\nJob refused: quantity 500 from job.cmd record 2: LABELCOUNT = 500 is more than Max "
       "Labels = 100\n"},
      {"copies count as labels", limit, "LABELNAME = serial\nLABELQUANTITY = 60\n", 5,
       "\nJob refused: quantity 60 (120 labels) from job.cmd line 2: LABELQUANTITY = 60 is more "
       "than Max Labels = 100\n"},
      {"at the limit", limit, "LABELNAME = tag\nLABELQUANTITY = 100\n", 1, ""},
      {"no limit unless set", "COM1:9600:8:0:1:0:0\r\n", "LABELNAME = tag\nLABELQUANTITY = 5000\n",
       1, ""},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = makeCard(c.settings);
    writeFile(dir + "/job.cmd", c.commands);
    const Outcome run = runIn(dir, "/CMD job.cmd");
    EXPECT_EQ(run.status, c.status);
    if (c.message.empty()) {
      EXPECT_EQ(run.messages, "");
      EXPECT_TRUE(run.jobWritten);
    } else {
      // The refusal stands after what printed before it.
      ASSERT_GE(run.messages.size(), c.message.size()) << run.messages;
      EXPECT_EQ(run.messages.substr(run.messages.size() - c.message.size()), c.message);
      EXPECT_FALSE(contains(run.job, "Q=500") || contains(run.job, "Q=101"));
    }
    EXPECT_EQ(readFile(dir + "/ser.srl"), "000001");
    removeDirectory(dir);
  }
}

TEST(RunFailures, MaxLabelsNamesTheHeaderLineOfAFixedQuantity) {
  const std::string dir = makeCard("Max Labels:10\n");
  std::string header = readFile(kFixtures + "/interactive/fixed.hdr");
  const std::string one = "QuantityDetail=1";
  header.replace(header.find(one), one.size(), "QuantityDetail=11");
  writeFile(dir + "/fixed.hdr", header);
  writeFile(dir + "/fixed.tpt", readFile(kFixtures + "/interactive/fixed.tpt"));
  writeFile(dir + "/job.cmd", "LABELNAME = fixed\n");
  const Outcome run = runIn(dir, "/CMD job.cmd");
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.messages,
            "\nJob refused: quantity 11 from fixed.hdr line 10 (QuantityDetail) is more than Max "
            "Labels = 10\n");
  EXPECT_FALSE(run.jobWritten);
  removeDirectory(dir);
}

// --- files that are not what they should be -------------------------------------

TEST(RunFailures, SettingsFileThatIsAFolderOrBinaryIsReportedAsMissing) {
  for (const char* kind : {"folder", "binary"}) {
    SCOPED_TRACE(kind);
    const std::string dir = makeCard();
    std::remove((dir + "/quillbox.ini").c_str());
    if (std::string(kind) == "folder") {
      ::mkdir((dir + "/quillbox.ini").c_str(), 0755);
    } else {
      // A limit that would refuse the job, hidden in a file that is not text.
      const char binary[] =
          "Max Labels = 1\n\x7f"
          "ELF\x02\x01\x01\0\0";
      writeFile(dir + "/quillbox.ini", std::string(binary, sizeof binary - 1));
    }
    writeFile(dir + "/job.cmd", "LABELNAME = tag\nLABELQUANTITY = 3\n");
    const Outcome run = runIn(dir, "/CMD job.cmd");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.messages, "\nError opening file (quillbox.ini)\n");
    EXPECT_TRUE(contains(run.job, "Q=3"));
    removeDirectory(dir);
  }
}

TEST(RunFailures, HeaderOfEndlessFontSectionsIsRefusedAtItsLine) {
  const std::string dir = makeCard();
  std::string header = "[General]\r\nIdentification=32320\r\nVersion=2\r\nUnit=1\r\n";
  header.reserve(10u << 20);
  while (header.size() < (10u << 20)) header += "[Font1.1]\r\n";
  writeFile(dir + "/big.hdr", header);
  writeFile(dir + "/big.tpt", "Big:1\nX");
  writeFile(dir + "/job.cmd", "LABELNAME = big\n");
  const Outcome run = runIn(dir, "/CMD job.cmd");
  EXPECT_EQ(run.status, 7);  // the command file stopped at its label
  // Four lines of the General section, then 256 fonts: the 257th is refused.
  EXPECT_EQ(run.messages,
            "\nERROR: Too many sections : [Font1.1] at line 261 of big.hdr (a label holds at most "
            "256 fonts)\n\n1090: Unable to open label file big.hdr");
  EXPECT_FALSE(run.jobWritten);
  removeDirectory(dir);
}

// The working copy of the command file cannot be made in a read-only folder (a
// read-only mount in a private mount namespace: the tests may run as root).
TEST(RunFailures, ReadOnlyWorkingFolderIsNamedWithTheCause) {
  if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespaces";
  const std::string dir = makeCard();
  writeFile(dir + "/job.cmd", "LABELNAME = tag\nLABELQUANTITY = 1\n");
  writeFile(dir + "/keys.txt", "");
  const std::string out = makeTempDirectory();
  writeFile(out + "/run.sh",
            "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && cd \"$1\" &&\n"
            "QUILLBOX_KEYS=keys.txt \"$2\" /CMD job.cmd 2>\"$3/stderr.txt\"\n"
            "echo $? >\"$3/status.txt\"\n");
  const std::string line =
      "unshare -m sh '" + out + "/run.sh' '" + dir + "' '" + QUILLBOX_BINARY + "' '" + out + "'";
  ASSERT_EQ(std::system(line.c_str()), 0);
  EXPECT_EQ(readFile(out + "/status.txt"), "7\n");
  EXPECT_EQ(readFile(out + "/stderr.txt"),
            "\nCannot create the working copy of job.cmd in the folder " + dir +
                ": Read-only file system\n");
  removeDirectory(out);
  EXPECT_FALSE(exists(dir + "/quillbox.job"));
  removeDirectory(dir);
}

}  // namespace
