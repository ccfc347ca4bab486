// A whole job of a label loaded from its header and template: the exact bytes in
// the job file, and the same bytes on a serial printer played by a pseudo-terminal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "label/header_reader.h"
#include "render/print_job.h"
#include "render/render_harness.h"
#include "render/template_walk.h"

namespace {

const std::string kFixtures = std::string(QUILLBOX_FIXTURES) + "/render/";

// Two labels across, then the third alone from the section for one. The "^FO"
// positions come from right-aligned text: BOLT is 4 x 20 dots, 39 model units, so
// x = 50 + 100 - 39 = 111 model units, 225 dots at 203 dpi; the second label's
// offset adds 400 dots.
const std::string kShipJob =
    "^XA^PR4~SD12^FO225,10^FDBOLT^FS^FO625,10^FDBOLT^FS"
    "^BY2^FO10,60^B2N,50^FD0099^FS^FO410,60^B2N,50^FD0100^FS^PQ1^XZ"
    "^XA^PR4~SD12^FO225,10^FDBOLT^FS^BY2^FO10,60^B2N,50^FD0101^FS^PQ1^XZ";

class PrintJob : public ::testing::Test {
 protected:
  void SetUp() override {
    rh::resetAll();
    std::filesystem::copy_file(kFixtures + "ship.hdr", dir.path / "ship.hdr");
    std::filesystem::copy_file(kFixtures + "ship.tpt", dir.path / "ship.tpt");
    ASSERT_EQ(label::loadLabelHeader(label::current(), "ship.hdr", console::displaySink()), 1);
  }
  void TearDown() override {
    output::resetOutput(render::runOutput());
    ::unsetenv("QUILLBOX_COM1");
  }
  harness::TempDir dir;
};

TEST_F(PrintJob, ALoadedLabelPrintsItsBytesIntoTheJobFile) {
  EXPECT_EQ(render::printJob("ship.hdr", 0), 1);
  EXPECT_EQ(harness::readFile("quillbox.job"), kShipJob);
  EXPECT_EQ(label::current().quantityText.view(), "3");
}

TEST_F(PrintJob, TheJobsMessagesGoToTheSinkItIsHanded) {
  // Item's value becomes a formula with an error: each evaluation reports 307.
  label::LabelField& item =
      label::current().fields[static_cast<std::size_t>(label::findField(label::current(), "Item"))];
  item.SourceType = label::SourceFormula;
  item.Value = "year";
  console::CollectedSink sink;
  testing::internal::CaptureStderr();
  EXPECT_EQ(render::printJob("ship.hdr", 0, sink), 1);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_EQ(shown.find("307"), std::string::npos) << shown;
  ASSERT_FALSE(sink.messages.empty());
  for (const std::string& m : sink.messages) EXPECT_EQ(m, "\n307: Error");
  // The next job without a sink of its own shows them again.
  testing::internal::CaptureStderr();
  EXPECT_EQ(render::printJob("ship.hdr", 1), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("\n307: Error"), std::string::npos);
}

TEST_F(PrintJob, AJobWithStateAndOutputOfItsOwnLeavesTheRunsAlone) {
  console::AppSettings settings = console::settings();
  settings.jobFileName = "own.job";
  render::JobState state;
  output::OutputState output;
  sources::SerialSession serials(settings);
  sources::DatabaseState database;
  console::CollectedSink sink;
  render::PrintJob job{label::current(), settings, state,    sink,
                       output,           serials,  database, label::current().quantityText};
  const std::string screen = console::screenDump();
  EXPECT_EQ(render::printJob(job, "ship.hdr", 0), 1);
  output::resetOutput(output);
  EXPECT_EQ(harness::readFile("own.job"), kShipJob);
  EXPECT_FALSE(std::filesystem::exists("quillbox.job"));
  EXPECT_EQ(render::runOutput().jobFileCreated, 0);
  EXPECT_EQ(render::jobState().labelsSent, 0);
  EXPECT_EQ(state.labelsSent, 3);
  EXPECT_EQ(sink.messages, std::vector<std::string>{});
  // Its messages are collected: not even the progress line reaches the display.
  EXPECT_EQ(console::screenDump(), screen);
}

// A job refused before it prints reports why to its own sink (the template that
// cannot be opened included), and the display shows
// nothing of it.
TEST_F(PrintJob, ARefusedJobReportsToItsSink) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::vector<std::string> want;  // the start of each message
  };
  const Case cases[] = {
      {"no template",
       [] { std::filesystem::remove("ship.tpt"); },
       {"\nError opening file (ship.tpt)\n", "\n315: "}},
      {"over Max Labels",
       [] { console::settings().maxLabels = 2; },
       {"\nJob refused: quantity 3 from "}},
      {"a job file that cannot be created",
       [] { console::settings().jobFileName = "missing/out.job"; },
       {"\nError opening file (missing/out.job)\n"}},
      // Nobody answers the prompt of a job whose messages are collected.
      {"a printer that cannot be reached",
       [] {
         console::settings().pcPortSwitch = 1;
         ::setenv("QUILLBOX_COM1", "/nonexistent/tty", 1);
       },
       {"\nPrinter Not Ready: /nonexistent/tty: No such file or directory\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rh::resetAll();
    std::filesystem::copy_file(kFixtures + "ship.tpt", dir.path / "ship.tpt",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(label::loadLabelHeader(label::current(), "ship.hdr", console::displaySink()), 1);
    c.setUp();
    console::CollectedSink sink;
    testing::internal::CaptureStderr();
    EXPECT_EQ(render::printJob("ship.hdr", 0, sink), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(sink.messages.size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(sink.messages[i].rfind(c.want[i], 0), 0u) << sink.messages[i];
    }
    EXPECT_FALSE(std::filesystem::exists("quillbox.job"));
  }
}

TEST_F(PrintJob, TheSameBytesReachASerialPrinter) {
  console::settings().pcPortSwitch = 1;
  console::settings().ports[0] = console::ComPortSettings{9600, 8, 0, 1, 0, 0};
  harness::PtyPrinter printer(1);
  printer.start(kShipJob.size());
  EXPECT_EQ(render::printJob("ship.hdr", 0), 1);
  const std::vector<uint8_t> got = printer.finish();
  EXPECT_EQ(std::string(got.begin(), got.end()), kShipJob);
  EXPECT_FALSE(std::filesystem::exists("quillbox.job"));
}

}  // namespace
