// Printer outputs in two threads at once: each output keeps its connection, its job
// file and its prompts in the state it is handed and reports to the sink of its job,
// so the job files and messages are those of the same jobs one after the other. Also
// built with ThreadSanitizer by .ci/tsan, which reports any state the two threads share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "console/messages.h"
#include "console/settings.h"
#include "output/printer_output.h"

namespace {

constexpr int kJobs = 300;

// What one run of jobs left: the job file and the messages of its jobs.
struct Results {
  std::string jobFile;
  std::vector<std::string> messages;
  std::vector<int> gaveUp;  // the printer gave up, job by job
  bool operator==(const Results&) const = default;
};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The jobs of one run, each through a new open of the output, with the job file kept
// open from one job to the next: a byte, a text and a run of bytes per job.
Results runJobs(const console::AppSettings& settings, const std::string& tag) {
  output::OutputState out;
  console::CollectedSink sink;
  Results run;
  output::setJobsFollow(out, 1);
  for (int job = 0; job < kJobs; ++job) {
    const std::string text = tag + " job " + std::to_string(job) + "\n";
    const int32_t total = static_cast<int32_t>(text.size()) + 1;
    if (output::openPrinterOutput(out, settings, 1, total, sink)) {
      int sent = output::printerPutByte(out, '[', 1, total);
      sent = sent && output::printerPutString(out, text.substr(0, 4), 5, total);
      const std::string rest = text.substr(4);
      sent = sent && output::printerPutRun(out, reinterpret_cast<const uint8_t*>(rest.data()),
                                           rest.size(), 6, total);
      output::closePrinterOutput(out, sent);
    }
    run.gaveUp.push_back(out.printerGaveUp);
    output::clearPrinterGaveUp(out);
  }
  output::finishJobFile(out, sink);
  output::resetOutput(out);
  run.messages = sink.messages;
  run.jobFile = readFile(std::string(settings.jobFileName.view()));
  return run;
}

class ParallelOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillbox-parallel-output-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  // Job-file mode (a PC without /PCPORT) into name.
  static console::AppSettings jobFileSettings(const char* name) {
    console::AppSettings s;
    s.desktopMode = 1;
    s.pcPortSwitch = 0;
    s.jobFileName = name;
    return s;
  }
  // COM2 on a PC with /PCPORT, printing to target.
  static console::AppSettings portSettings(const char* target) {
    console::AppSettings s;
    s.desktopMode = 1;
    s.pcPortSwitch = 1;
    s.targetOverride = target;
    return s;
  }

 private:
  std::filesystem::path directory_;
  std::filesystem::path previous_;
};

TEST_F(ParallelOutput, TwoOutputsInTwoThreadsWriteWhatTheyWriteOneAfterTheOther) {
  struct Case {
    const char* name;
    console::AppSettings first;
    console::AppSettings second;
    std::string secondJobFile;  // its start
    std::string secondMessage;  // the message of each of its jobs ("": none)
  };
  const Case cases[] = {
      {"two job files", jobFileSettings("first.job"), jobFileSettings("second.job"),
       "[second job 0\n[second job 1\n", ""},
      // Every job of the second asks the retry prompt, which nobody answers.
      {"a job file and a printer that is not there", jobFileSettings("first.job"),
       portSettings("/nonexistent/quillbox-tty"), "",
       "\nPrinter Not Ready: /nonexistent/quillbox-tty: No such file or directory\n"},
      {"a job file that cannot be created", jobFileSettings("first.job"),
       jobFileSettings("missing/second.job"), "", "\nError opening file (missing/second.job)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Results firstAlone = runJobs(c.first, "first");
    const Results secondAlone = runJobs(c.second, "second");
    EXPECT_EQ(firstAlone.jobFile.rfind("[first job 0\n[first job 1\n", 0), 0u);
    EXPECT_EQ(secondAlone.jobFile.rfind(c.secondJobFile, 0), 0u);
    for (const std::string& message : secondAlone.messages) EXPECT_EQ(message, c.secondMessage);
    EXPECT_EQ(secondAlone.messages.empty(), c.secondMessage.empty());
    Results first;
    Results second;
    std::thread a([&] { first = runJobs(c.first, "first"); });
    std::thread b([&] { second = runJobs(c.second, "second"); });
    a.join();
    b.join();
    EXPECT_EQ(first, firstAlone);
    EXPECT_EQ(second, secondAlone);
  }
}

}  // namespace
