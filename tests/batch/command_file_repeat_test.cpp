// Command files processed one after another in one process, as the print service runs
// them: each run must print exactly what a run of its own program would.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "batch/command_file.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "console/settings.h"
#include "label/label_model.h"
#include "output/printer_output.h"
#include "render/job_state.h"
#include "sources/database.h"
#include "support/program_run.h"

namespace {

using namespace batchtest;

const std::string kFixtures = std::string(QUILLBOX_FIXTURES) + "/batch/";

// A label set in a fresh directory that is the current one while the test runs.
class RepeatedRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    home_ = here;
    dir_ = makeTempDirectory();
    for (const char* name : {"tag.hdr", "tag.tpt", "stock.hdr", "stock.tpt", "stock.db"}) {
      writeFile(dir_ + "/" + name, readFile(kFixtures + name));
    }
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    ::setenv("QUILLBOX_CLOCK", "2024-03-05T10:20:30", 1);
    console::resetConsole();
    console::resetKeyboard();
    console::resetSettings();
    console::settings().desktopMode = 1;
    label::resetLabel();
    render::resetJobState();
    output::resetOutput(render::runOutput());
    sources::resetDatabase(sources::database());
    batch::resetCommandFileState();
  }
  void TearDown() override {
    output::resetOutput(render::runOutput());
    sources::resetDatabase(sources::database());
    ::unsetenv("QUILLBOX_CLOCK");
    EXPECT_EQ(::chdir(home_.c_str()), 0);
    removeDirectory(dir_);
  }

  int run(const std::string& name, const std::string& commands) {
    writeFile(name, commands);
    return batch::processCommandFile(name);
  }

  std::string home_;
  std::string dir_;
};

std::string tag(const char* name, const char* price) {
  return std::string("N=") + name + ";P=" + price + ";C= ;D=24.03.05;Q=1\r\n";
}

TEST_F(RepeatedRuns, EachRunStartsAsTheFirstRunOfTheProgram) {
  // The first run changes the delimiter and sends the label's set-up part.
  ASSERT_EQ(run("one.cmd",
                "LABELNAME = tag\nDATATYPE = DELIMITED\nDELIMITER = ;\nFIELD = Name\n"
                "FIELD = Price\nLABELDATA = THISFILE\nBolt;1.20\n;\n"),
            1);
  // The second, of the same label, takes "," again and sends the set-up part again.
  ASSERT_EQ(run("two.cmd",
                "LABELNAME = tag\nDATATYPE = DELIMITED\nFIELD = Name\nFIELD = Price\n"
                "LABELDATA = THISFILE\nNut,0.80\n;\n"),
            1);
  output::resetOutput(render::runOutput());
  EXPECT_EQ(readFile("quillbox.job"), "<" + tag("Bolt", "1.20") + "<" + tag("Nut", "0.80"));
}

// A run that stops after a record whose job expected another one to follow leaves
// no template behind: the next run reads the label's template as it is now.
TEST_F(RepeatedRuns, NextRunReadsTheTemplateAgain) {
  const std::string records =
      "LABELNAME = stock\nDATATYPE = DELIMITED\nFIELD = Desc\nLABELDATA = THISFILE\n";
  EXPECT_EQ(run("one.cmd", records + "B200\nZ999\n;\n"), 0);
  std::string changed = readFile("stock.tpt");
  changed.replace(changed.find("D="), 2, "X=");
  writeFile("stock.tpt", changed);
  ASSERT_EQ(run("two.cmd", records + "B200\n;\n"), 1);
  output::resetOutput(render::runOutput());
  EXPECT_EQ(readFile("quillbox.job"), "D=Gadget;C=B200;Q=1\r\nX=Gadget;C=B200;Q=1\r\n");
}

}  // namespace
