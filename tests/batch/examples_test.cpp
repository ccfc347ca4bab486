// The label sets in examples/ run as a user runs them: the whole folder copied to
// a fresh directory, then "quillbox /CMD <file>" there. Each leaves the job file
// recorded beside the batch fixtures, and the serial number of the shipping label
// moves on by the labels printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/program_run.h"

namespace {

using namespace batchtest;

struct ExampleCase {
  const char* folder;
  const char* commandFile;
};

const ExampleCase kExamples[] = {
    {"zpl-shipping", "ship.cmd"},
    {"datamax-parts", "parts.cmd"},
    {"sato-price", "price.cmd"},
};

TEST(Examples, EachSetPrintsItsJob) {
  for (const ExampleCase& c : kExamples) {
    SCOPED_TRACE(c.folder);
    const std::string dir = makeTempDirectory();
    std::filesystem::copy(std::string(QUILLBOX_SOURCE_DIR) + "/examples/" + c.folder, dir,
                          std::filesystem::copy_options::recursive);
    const ProgramRun run = runProgram(dir, c.commandFile);
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.job,
              readFile(std::string(QUILLBOX_FIXTURES) + "/batch/examples/" + c.folder + ".job"));
    if (std::string(c.folder) == "zpl-shipping") {
      EXPECT_EQ(readFile(dir + "/shipser.srl"), "000103");
    }
    removeDirectory(dir);
  }
}

}  // namespace
