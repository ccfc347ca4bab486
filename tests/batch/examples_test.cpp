// The label sets in examples/ run as a user runs them: the set copied to a fresh
// directory, then "quillbox /CMD <file>" there. Each leaves the job file recorded
// beside the batch fixtures, and the serial number of the shipping label moves on by
// the labels printed. A user's own runs in examples/ (which advance its serial-number
// file and leave a job file there) must not change what the tests see: the copy
// leaves out what the program writes and starts the serial-number file from the value
// the example ships with.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "support/program_run.h"

namespace {

using namespace batchtest;

struct ExampleCase {
  const char* folder;
  const char* commandFile;
  const char* serialFile;  // nullptr when the set has none
  const char* serialStart;
  const char* serialAfter;
};

const ExampleCase kExamples[] = {
    {"zpl-shipping", "ship.cmd", "shipser.srl", "000100", "000103"},
    {"datamax-parts", "parts.cmd", nullptr, nullptr, nullptr},
    {"sato-price", "price.cmd", nullptr, nullptr, nullptr},
    // The shipping job as an XML print request prints the same job file.
    {"zpl-shipping", "order.xml", "shipser.srl", "000100", "000103"},
};

// The label set of examples/<folder> as it ships, in a fresh directory.
std::string copyExample(const ExampleCase& c) {
  const std::string dir = makeTempDirectory();
  const std::filesystem::path from =
      std::filesystem::path(QUILLBOX_SOURCE_DIR) / "examples" / c.folder;
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // What the program itself writes: the job file and its temporary files.
    if (name == "quillbox.job" || name.ends_with(".tmp")) continue;
    std::filesystem::copy_file(entry.path(), std::filesystem::path(dir) / entry.path().filename());
  }
  if (c.serialFile != nullptr) writeFile(dir + "/" + c.serialFile, c.serialStart);
  return dir;
}

TEST(Examples, EachSetPrintsItsJob) {
  for (const ExampleCase& c : kExamples) {
    SCOPED_TRACE(c.folder);
    const std::string dir = copyExample(c);
    const ProgramRun run = runProgram(dir, c.commandFile);
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.job,
              readFile(std::string(QUILLBOX_FIXTURES) + "/batch/examples/" + c.folder + ".job"));
    if (c.serialFile != nullptr) {
      EXPECT_EQ(readFile(dir + "/" + c.serialFile), c.serialAfter);
    }
    removeDirectory(dir);
  }
}

// The GS1 check digit of the digits: weights 3 and 1 alternating from the right.
int gs1CheckDigit(const std::string& digits) {
  int sum = 0;
  int weight = 3;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = 4 - weight;
  }
  return (10 - sum % 10) % 10;
}

// An SSCC names one carton: every label of the shipping job carries its own, made of
// the extension digit, the company prefix, the carton's number and the check digit.
TEST(Examples, EveryShippingCartonHasItsOwnSscc) {
  const std::string dir = copyExample(kExamples[0]);
  const ProgramRun run = runProgram(dir, "ship.cmd");
  removeDirectory(dir);
  std::set<std::string> seen;
  int cartons = 0;
  const std::string cartonMark = "^FDCarton ";
  const std::string ssccMark = "^FD>;>800";  // Code C, FNC1, the application identifier 00
  for (std::size_t at = run.job.find(cartonMark); at != std::string::npos;
       at = run.job.find(cartonMark, at + 1)) {
    ++cartons;
    const std::size_t numberAt = at + cartonMark.size();
    const std::string carton = run.job.substr(numberAt, run.job.find('^', numberAt) - numberAt);
    const std::size_t ssccAt = run.job.find(ssccMark, at);
    ASSERT_NE(ssccAt, std::string::npos);
    const std::string sscc = run.job.substr(ssccAt + ssccMark.size(), 18);
    SCOPED_TRACE(sscc);
    ASSERT_EQ(run.job.compare(ssccAt + ssccMark.size() + 18, 3, "^FS"), 0);
    ASSERT_EQ(sscc.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_TRUE(seen.insert(sscc).second) << "an SSCC printed twice";
    EXPECT_EQ(sscc.substr(0, 8), "00614141");  // extension digit 0, company prefix 0614141
    EXPECT_EQ(sscc.substr(8, 9), std::string(9 - carton.size(), '0') + carton);
    EXPECT_EQ(sscc.back() - '0', gs1CheckDigit(sscc.substr(0, 17)));
  }
  EXPECT_EQ(cartons, 3);
}

}  // namespace
