// The job file when its writes fail, through the program itself: a file size limit,
// a full disk (a small tmpfs in a private mount namespace) and /O /dev/full. The
// failed write is reported at once naming the job file and the cause, and the job
// file ends with a whole job.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/program_run.h"

namespace {

using namespace batchtest;

const std::string kFixtures = std::string(QUILLBOX_FIXTURES) + "/batch/";

// A command file of n delimited records for the tag label.
std::string records(int n) {
  std::string commands =
      "LABELNAME = tag\nDATATYPE = DELIMITED\nFIELD = Name\nFIELD = LABELCOUNT\nFIELD = Price\n"
      "LABELDATA = THISFILE\n";
  for (int i = 1; i <= n; ++i) {
    commands += "Item" + std::to_string(i) + "," + std::to_string(i % 5 + 1) + ",1.25\n";
  }
  return commands + ";\n";
}

struct Outcome {
  int status = -1;
  bool signalled = false;
  std::string job;
  std::string messages;
};

// Runs the program in a fresh directory holding the tag label and job.cmd, through a
// bash script: setup (shell lines run first), then "quillbox args". The script runs
// under wrapper ("" or "unshare -rm"); jobPath is where the job file lands.
Outcome runIn(const std::string& commands, const std::string& wrapper, const std::string& setup,
              const std::string& args, const std::string& jobPath) {
  const std::string dir = makeTempDirectory();
  for (const char* name : {"tag.hdr", "tag.tpt"}) {
    writeFile(dir + "/" + name, readFile(kFixtures + name));
  }
  writeFile(dir + "/quillbox.ini", "COM1:9600:8:0:1:0:0\r\n");
  writeFile(dir + "/job.cmd", commands);
  writeFile(dir + "/run.sh", "cd '" + dir + "' || exit 99\n" + setup +
                                 "\nQUILLBOX_CLOCK=2024-03-05T10:20:30 '" + QUILLBOX_BINARY + "' " +
                                 args + " < /dev/null > /dev/null 2> stderr.txt\ns=$?\ncp " +
                                 jobPath + " job.copy 2> /dev/null\nexit $s\n");
  const int raw = std::system((wrapper + " bash '" + dir + "/run.sh'").c_str());
  Outcome run;
  run.signalled = WIFSIGNALED(raw) || (WIFEXITED(raw) && WEXITSTATUS(raw) > 128);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.job = readFile(dir + "/job.copy");
  run.messages = readFile(dir + "/stderr.txt");
  EXPECT_TRUE(workingCopies(dir).empty()) << "a working copy was left behind";
  removeDirectory(dir);
  return run;
}

// The job file holds the first jobs of the whole run, each whole.
void expectWholeJobs(const std::string& job, const std::string& whole) {
  EXPECT_LT(job.size(), whole.size());
  EXPECT_EQ(whole.substr(0, job.size()), job) << "not the start of the run's jobs";
  if (!job.empty()) {
    EXPECT_EQ(job.substr(job.size() - 2), "\r\n") << "a torn job at the end";
  }
}

TEST(JobFileFailure, AFileSizeLimitFailsTheJobAndLeavesWholeJobs) {
  const std::string commands = records(60);
  const Outcome whole = runIn(commands, "", "", "/CMD job.cmd", "quillbox.job");
  ASSERT_EQ(whole.messages, "");
  ASSERT_GT(whole.job.size(), 2048u);
  // bash counts the limit in 1024-byte blocks.
  const Outcome limited = runIn(commands, "", "ulimit -f 1", "/CMD job.cmd", "quillbox.job");
  EXPECT_FALSE(limited.signalled) << "the file size signal ended the program";
  EXPECT_NE(limited.messages.find("Error writing file (quillbox.job): File too large"),
            std::string::npos)
      << limited.messages;
  EXPECT_GT(limited.job.size(), 0u);
  EXPECT_LE(limited.job.size(), 1024u);
  expectWholeJobs(limited.job, whole.job);
}

TEST(JobFileFailure, AFullDiskFailsTheJobAndLeavesWholeJobs) {
  if (std::system("unshare -rm true > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no private mount namespace here (unshare -rm)";
  }
  const std::string commands = records(2000);
  const Outcome whole = runIn(commands, "", "", "/CMD job.cmd", "quillbox.job");
  ASSERT_EQ(whole.messages, "");
  // 16 KB of disk for the job file, the label set beside it.
  const Outcome full = runIn(commands, "unshare -rm",
                             "mkdir full && mount -t tmpfs -o size=16k tmpfs full || exit 98",
                             "/O full/quillbox.job /CMD job.cmd", "full/quillbox.job");
  EXPECT_NE(full.messages.find("Error writing file (full/quillbox.job): No space left on device"),
            std::string::npos)
      << full.messages;
  EXPECT_GT(full.job.size(), 0u);
  EXPECT_LE(full.job.size(), 16384u);
  expectWholeJobs(full.job, whole.job);
}

TEST(JobFileFailure, AJobFileThatTakesNothingIsReported) {
  const Outcome run = runIn("LABELNAME = tag\nLABELQUANTITY = 3\n", "", "",
                            "/O /dev/full /CMD job.cmd", "/dev/null");
  EXPECT_NE(run.messages.find("Error writing file (/dev/full): No space left on device"),
            std::string::npos)
      << run.messages;
}

}  // namespace
