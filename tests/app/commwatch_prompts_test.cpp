// The print job with CommWatch fields, on a simulated terminal: a label whose weight
// prompt is read from a scale on a pseudo-terminal and printed on a parallel printer
// (a file), a screen of device prompts only, the device-repeat mode, and where the
// prompt screen goes after a reading.
#include <string>

#include "app/commwatch_prompts.h"
#include "app/print_job.h"
#include "label/header_reader.h"
#include "output/printer_output.h"
#include "render/job_state.h"
#include "sources/commwatch_harness.h"
#include "sources/database.h"

namespace {

using commwatch_test::CommWatchTest;
using commwatch_test::PtyDevice;

class CommWatchPromptsTest : public CommWatchTest {
 protected:
  void SetUp() override {
    CommWatchTest::SetUp();
    output::resetOutput(render::runOutput());
    app::resetPrintJob();
    sources::resetDatabase(sources::database());
    copyFixture("scale.cmw");
    writeFile("printer.out", "");
    ::setenv("QUILLBOX_LPT1", (directory_ / "printer.out").c_str(), 1);
  }
  void TearDown() override {
    output::resetOutput(render::runOutput());
    ::unsetenv("QUILLBOX_LPT1");
    CommWatchTest::TearDown();
  }
  // Loads the label <name>.hdr with its template.
  void loadLabel(const std::string& name) {
    copyFixture(name + ".hdr");
    copyFixture(name + ".tpt");
    label::current().labelName = name + ".hdr";
    ASSERT_EQ(label::loadLabelHeader(label::current(), name, console::displaySink()), 1);
  }
  std::string printed() { return readFile(directory_ / "printer.out"); }
};

TEST_F(CommWatchPromptsTest, WeightPromptIsFilledFromTheScale) {
  PtyDevice scale(1);
  scale.send("12.5 kg\r\n");  // the scale's answer to the request below
  loadLabel("weigh");
  // The key that asks the scale, Enter at the quantity prompt (prints), then Escape when
  // the scale would be asked again and Escape at the quantity prompt.
  console::queueKeyScript("<Enter><Enter><Esc><Esc>");
  EXPECT_EQ(app::runPrintJob(0), 0);
  EXPECT_EQ(printed(), "<W=12.5 kg;Q=1\r\n");
  EXPECT_EQ(scale.receive(4, 200), "W\r");  // asked once; the Escape came before the second
  EXPECT_EQ(label::current().fields[0].Value.str(), "");  // the cancelled second reading
}

TEST_F(CommWatchPromptsTest, ScreenOfOnlyADevicePromptPrintsAfterTheReading) {
  PtyDevice scale(1);
  scale.send("7.25 kg\r\n");
  loadLabel("weighonly");
  console::queueKeyScript("<Enter><Esc>");
  EXPECT_EQ(app::runPrintJob(0), 0);
  EXPECT_EQ(printed(), "<W=7.25 kg;Q=2\r\n");
}

TEST_F(CommWatchPromptsTest, DeviceRepeatModePrintsOncePerReading) {
  PtyDevice scale(1);
  scale.send("12.5 kg\r\n13.0 kg\r\n");
  loadLabel("repeat");
  EXPECT_EQ(label::current().repeatPromptMode, 1);
  console::queueKeyScript("<Enter><Enter><Esc>");
  EXPECT_EQ(app::runPrintJob(0), 0);
  // The second label skips what comes before the restart mark.
  EXPECT_EQ(printed(), "<W=12.5 kg;Q=1\r\nW=13.0 kg;Q=1\r\n");
  EXPECT_EQ(scale.receive(6, 200), "W\rW\r");
  EXPECT_EQ(sources::commWatchState().commWatchOpen, 0);
}

TEST_F(CommWatchPromptsTest, DeviceRepeatModeWithoutTheDeviceReturns0) {
  ::setenv("QUILLBOX_COM1", (directory_ / "no-such-port").c_str(), 1);
  loadLabel("repeat");
  console::queueKeyScript("n");
  app::PromptScreen screen;
  EXPECT_EQ(app::runDeviceRepeat(screen), app::DeviceRepeatFailed);
  EXPECT_EQ(screen.labelAlreadySent, 0);
  EXPECT_EQ(printed(), "");
  ::unsetenv("QUILLBOX_COM1");
}

TEST_F(CommWatchPromptsTest, DeviceRepeatFieldIsTheFirstDeviceFieldWithoutRepeatPrompts) {
  label::LabelDefinition& d = label::current();
  d.fields.assign(4, label::LabelField{});
  d.fieldCount = 4;
  d.fields[0].SourceType = label::SourceKeyboard;
  d.fields[1].SourceType = label::SourceCommWatch;
  d.fields[1].RepeatPrompts = 1;
  d.fields[2].SourceType = label::SourceCommWatch;
  d.fields[3].SourceType = label::SourceCommWatch;
  EXPECT_EQ(app::findDeviceRepeatField(), 2);
  d.fieldCount = 2;  // entries past the count are not the label's
  EXPECT_EQ(app::findDeviceRepeatField(), -1);
  app::PromptScreen screen;
  EXPECT_EQ(app::runDeviceRepeat(screen), app::DeviceRepeatNoField);
}

// Where the prompt screen goes after a reading, on a screen with a typed prompt.
struct NextKeyCase {
  const char* name;
  int promptRow;
  const char* deviceFile;  // "" = the device does not open
  const char* answer;      // what the scale sends
  int read;
  int16_t wantKey;  // -1 = the key before the reading
};

TEST_F(CommWatchPromptsTest, KeyAfterTheReadingTable) {
  const int16_t escape = console::keys().keyEscape;
  const NextKeyCase cases[] = {
      {"read on row 1: the key that came here", 1, "scale", "1 kg\r\n", 1, -1},
      {"read on the top row: Down", 0, "scale", "1 kg\r\n", 1, console::scanDown},
      {"cancelled on row 1: the key that came here", 1, "scale", "", 0, -1},
      {"cancelled on the top row: Down", 0, "scale", "", 0, console::scanDown},
      {"device does not open: Escape", 1, "", "", 0, escape},
  };
  for (const NextKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    label::resetLabel();
    label::LabelDefinition& d = label::current();
    d.fields.assign(2, label::LabelField{});
    d.fieldCount = 2;
    d.fields[0].SourceType = label::SourceKeyboard;
    label::LabelField& f = d.fields[1];
    f.SourceType = label::SourceCommWatch;
    f.RepeatPrompts = 1;
    f.MaxLength = 10;
    f.ComWatchFile = "scale";
    app::PromptScreen screen;
    screen.prompts = {0, 1};
    screen.promptRow = c.promptRow;
    PtyDevice scale(1);
    if (*c.deviceFile == '\0') {
      ::setenv("QUILLBOX_COM1", (directory_ / "no-such-port").c_str(), 1);
    }
    scale.send(c.answer);
    console::resetConsole();
    // The key that asks the scale: Enter, or Escape for the cancelled readings.
    console::queueKeyScript(*c.deviceFile == '\0' ? "n" : (*c.answer ? "<Enter>" : "<Esc>"));
    console::lastKey = console::scanUp;
    FixedText<label::kValueCapacity> buffer = "old";
    EXPECT_EQ(app::readCommWatchPrompt(f, buffer, 2, screen), c.read);
    EXPECT_EQ(console::lastKey, c.wantKey < 0 ? int16_t{console::scanUp} : c.wantKey);
    if (c.read) {
      EXPECT_EQ(buffer.str(), "1 kg");
    } else if (*c.deviceFile != '\0') {
      EXPECT_EQ(buffer.str(), "");
    }
    EXPECT_EQ(sources::commWatchState().commWatchOpen, 0);
  }
}

}  // namespace
