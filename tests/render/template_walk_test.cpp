/*
 * Runs whole print jobs from small templates written on the spot and compares the complete job
 * file. A template has a section per number of labels across, each with set-up bytes, an optional
 * restart mark and the part repeated for later passes. printJob picks the section, sends its
 * bytes, runs its commands and goes back for further passes, from the mark where there is one. The
 * tests also follow what outlives a pass or a job: the quantity text, the remembered mark, serial
 * files and the appended job file.
 */
#include "render/template_walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "render/job_state.h"
#include "render/render_harness.h"

namespace {

// Template pieces: a section header for n across, a field value command, the
// quantity command, the restart mark.
std::string section(const std::string& across) {
  // The literal is split after \x01 because a hex escape takes in all hex digits that follow:
  // joined to FMT, it would read the F as part of the number.
  return "\x01"
         "FMT:" +
         across + "\x01";
}
std::string value(const std::string& text) {
  return "\x1f" + text + "\x1f";
}
const std::string kQuantity = "\x16Q\x16";
const std::string kMark = "\x15";

// A template for up to three labels across: set-up "Sn", restart mark, then the
// labels' serial values and the quantity, with line breaks that are never sent.
std::string threeAcross() {
  // The set-up and body texts carry the section's number, so the expected bytes show which section
  // was used and whether a pass began at its set-up or at the mark.
  return section("3") + "S3\r\n" + kMark + "B3<" + value("SER:0:0:1") + "," + value("SER:0:0:2") +
         "," + value("SER:0:0:3") + ">" + kQuantity + "\r\n" + section("2") + "S2" + kMark + "B2<" +
         value("SER:0:0:1") + "," + value("SER:0:0:2") + ">" + kQuantity + "\r\n" + section("1") +
         "S1" + kMark + "B1<" + value("SER:0:0:1") + ">" + kQuantity + "\r\n";
}

std::string oneAcross() {
  return section("1") + "S\r\n" + kMark + "B<" + value("SER:0:0:1") + ">" + kQuantity + "\r\n";
}

// n escaped "!" bytes in a row: as many separate sends.
std::string manyEscapes(int n) {
  // An escape is 0x20 followed by the wanted byte plus 0x20, so 0x41 stands for 0x21, the
  // exclamation mark.
  std::string s;
  for (int i = 0; i < n; ++i) s += "\x20\x41";
  return s;
}

// `quantityAfter` is the number of labels in the whole job, copies included: quantity 4 with
// Repeat 2 gives 8.
struct WalkCase {
  const char* name;
  std::string tpt;
  const char* quantity;
  int repeat;
  int across;
  int renderEachLabel;
  std::string want;
  const char* quantityAfter;
};

class TemplateWalk : public ::testing::Test {
 protected:
  // SER becomes field 0, and the tests that add fields count their indexes from there. Its
  // increment of 1 makes the serial value show which label a pass was rendered for.
  void SetUp() override {
    rh::resetAll();
    rh::basicLabel();
    label::current().labelName = "tag.hdr";
    rh::field(rh::addField("SER", label::SourceKeyboard, "001")).Increment = 1;
  }
  // Sets a fixed quantity, as the text a label definition holds, so that texts which are not
  // numbers can be tried too.
  static void setJob(const char* quantity, int repeat, int across, int each) {
    label::LabelDefinition& d = label::current();
    d.quantitySource = label::SourceFixed;
    d.QuantityDetail = quantity;
    d.Repeat = static_cast<int16_t>(repeat);
    d.HorzNumber = static_cast<int16_t>(across);
    d.renderEachLabel = static_cast<int16_t>(each);
  }
};

// Seven labels on 3 across are two full rows, sent as one pass with quantity 2, and one label left
// over, sent from the section for 1 with serial 001 + 6 = 007. With Repeat 2, quantity 4 makes 8
// labels: two rows of 3, then labels 7 and 8, which are both copies of 004. When every label is
// rendered, each pass carries quantity 1, and a change of section sends the new section's set-up.
TEST_F(TemplateWalk, JobsAsTheJobFileReceivesThem) {
  const WalkCase cases[] = {
      {"7 on 3 across: two rows, then the last label alone", threeAcross(), "7", 1, 3, 0,
       "S3B3<001,002,003>2S1B1<007>1", "7"},
      {"6 on 3 across: one pass", threeAcross(), "6", 1, 3, 0, "S3B3<001,002,003>2", "6"},
      {"2 on 3 across: the section for 2", threeAcross(), "2", 1, 3, 0, "S2B2<001,002>1", "2"},
      {"Repeat 2: copies of each label", threeAcross(), "4", 2, 3, 0,
       "S3B3<001,001,002>2S2B2<004,004>1", "8"},
      {"every label rendered: later passes from the mark", oneAcross(), "5", 1, 1, 1,
       "SB<001>1B<002>1B<003>1B<004>1B<005>1", "5"},
      {"every label rendered with Repeat 2", oneAcross(), "2", 2, 1, 1,
       "SB<001>1B<001>1B<002>1B<002>1", "4"},
      {"every label rendered, 3 across", threeAcross(), "4", 1, 3, 1,
       "S3B3<001,002,003>1S1B1<004>1", "4"},
      {"no restart mark: every pass whole", section("1") + "S" + value("SER:0:0:1") + kQuantity,
       "3", 1, 1, 1, "S0011S0021S0031", "3"},
      {"HorzNumber 0 counts as 1", oneAcross(), "2", 1, 0, 0, "SB<001>2", "2"},
      {"a header without a colon is 1 across",
       "\x01NOCOLON\x01"
       "A" +
           kQuantity,
       "2", 1, 1, 0, "A2", "2"},
      {"escapes and line breaks", section("1") + "\x20\x22|\x20\x40|\x20\r\n\x41|\r\n", "1", 1, 1,
       0, "\x02| |!|", "1"},
      {"bytes before the first header are not sent", "junk" + oneAcross(), "1", 1, 1, 0, "SB<001>1",
       "1"},
      {"a pass of thousands of escaped bytes, every label rendered",
       section("1") + "S" + kMark + manyEscapes(5000) + value("SER:0:0:1") + kQuantity, "2", 1, 1,
       1, "S" + std::string(5000, '!') + "0011" + std::string(5000, '!') + "0021", "2"},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture runs SetUp once per test, so it is called again here to give each case a fresh
    // label and no remembered mark.
    SetUp();
    harness::TempDir dir;
    harness::writeFile("tag.tpt", c.tpt);
    setJob(c.quantity, c.repeat, c.across, c.renderEachLabel);
    // The second argument is 0 for a label's first job; the tests below pass 1 for its later jobs.
    EXPECT_EQ(render::printJob("tag.hdr", 0), 1);
    EXPECT_EQ(harness::readFile("quillbox.job"), c.want);
    EXPECT_EQ(label::current().quantityText.view(), c.quantityAfter);
    EXPECT_EQ(render::jobState().jobLabelCount, std::atoi(c.quantityAfter));
  }
}

// The set-up S is missing from the second job because that one begins at the mark. The typed
// serial stays 001 from job to job; it counts within a job and is not written back.
TEST_F(TemplateWalk, LaterJobsOfALabelStartAtTheMarkAndAddToTheJobFile) {
  harness::TempDir dir;
  harness::writeFile("tag.tpt", oneAcross());
  setJob("5", 1, 1, 0);
  EXPECT_EQ(render::printJob("tag.hdr", 0), 1);
  EXPECT_EQ(render::printJob("tag.hdr", 1), 1);
  EXPECT_EQ(harness::readFile("quillbox.job"), "SB<001>5B<001>5");
  // With graphics the set-up (where graphics are downloaded) goes again.
  label::current().hasGraphics = 1;
  EXPECT_EQ(render::printJob("tag.hdr", 1), 1);
  EXPECT_EQ(harness::readFile("quillbox.job"), "SB<001>5B<001>5SB<001>5");
  // A label loaded afresh forgets the mark.
  label::current().hasGraphics = 0;
  render::forgetRestartMark();
  EXPECT_EQ(render::printJob("tag.hdr", 1), 1);
  EXPECT_EQ(harness::readFile("quillbox.job"), "SB<001>5B<001>5SB<001>5SB<001>5");
}

TEST_F(TemplateWalk, TheFirstJobOfAnotherLabelNeverUsesTheMarkOfTheLastOne) {
  // Two labels in a row (as a command file loads them): the second template has no
  // restart mark, so each of its passes is sent whole, never from the position the
  // first template's mark had.
  harness::TempDir dir;
  harness::writeFile("tag.tpt", oneAcross());
  setJob("1", 1, 1, 0);
  EXPECT_EQ(render::printJob("tag.hdr", 0), 1);
  harness::writeFile("other.tpt", section("1") + "HEAD" + value("SER:0:0:1") + ";");
  label::current().labelName = "other.hdr";
  setJob("2", 1, 1, 1);
  EXPECT_EQ(render::printJob("other.hdr", 0), 1);
  EXPECT_EQ(harness::readFile("quillbox.job"), "SB<001>1HEAD001;HEAD002;");
}

// A keyboard quantity comes from the last field, which here has an empty name. The three jobs give
// 3, then 1, then mult(2,2) = 4.
TEST_F(TemplateWalk, QuantityFromThePromptAndFromAFormula) {
  harness::TempDir dir;
  harness::writeFile("tag.tpt", oneAcross());
  label::current().quantitySource = label::SourceKeyboard;
  rh::addField("", label::SourceKeyboard, "3");  // the quantity prompt, last field
  EXPECT_EQ(render::printJob("tag.hdr", 0), 1);
  // Field 1 is the prompt, after SER. A prompted 0 still prints one label, whereas a fixed
  // quantity of 0 prints nothing.
  rh::field(1).Value = "0";  // below 1: one label
  EXPECT_EQ(render::printJob("tag.hdr", 1), 1);
  label::current().quantitySource = label::SourceFormula;
  label::current().QuantityDetail = "mult(2,2)";
  EXPECT_EQ(render::printJob("tag.hdr", 1), 1);
  EXPECT_EQ(harness::readFile("quillbox.job"), "SB<001>3B<001>1B<001>4");
}

TEST_F(TemplateWalk, AFormulaThatVariesPerLabelRendersEveryLabelFromTheFirstJob) {
  // The cycle function makes every label differ; the first job of the label must
  // already send each label once, not the full quantity with every label.
  harness::TempDir dir;
  const int cyc = rh::addField("CYC", label::SourceFormula, "cyclenumber(1,9)");
  rh::field(cyc).FieldKind = label::FieldText;
  harness::writeFile("tag.tpt",
                     section("1") + "S" + kMark + "B<" + value("CYC:0:0:1") + ">" + kQuantity);
  // The last argument leaves renderEachLabel at 0, so the job itself has to notice that the
  // formula varies.
  setJob("3", 1, 1, 0);
  EXPECT_EQ(render::printJob("tag.hdr", 0), 1);
  EXPECT_EQ(harness::readFile("quillbox.job"), "SB<1>1B<2>1B<3>1");
  // The passes each sent 1, but the text ends up as the job's total again.
  EXPECT_EQ(label::current().quantityText.view(), "3");
}

// The result is still 1, so a caller cannot tell from it that nothing was printed. The screen is
// 40 columns wide: 17 blanks, the 5 letters of Error and 18 blanks fill a row, and the 25
// characters of the prompt start at column 7.
TEST_F(TemplateWalk, QuantitiesBelowOneShowTheErrorScreenAndSendNothing) {
  for (const char* quantity : {"0", "A5", "-3", ""}) {
    SCOPED_TRACE(quantity);
    SetUp();
    harness::TempDir dir;
    harness::writeFile("tag.tpt", oneAcross());
    setJob(quantity, 1, 1, 0);
    EXPECT_EQ(render::printJob("tag.hdr", 0), 1);
    EXPECT_EQ(console::screenRow(4), std::string(17, ' ') + "Error" + std::string(18, ' '));
    EXPECT_EQ(console::screenRow(5).substr(7, 25), "Press any key to continue");
    EXPECT_FALSE(std::filesystem::exists("quillbox.job"));
  }
}

// Unlike a bad quantity, this returns 0. The template's name is the label's with the extension
// tpt.
TEST_F(TemplateWalk, AMissingTemplateIsMessage315) {
  harness::TempDir dir;
  setJob("1", 1, 1, 0);
  EXPECT_EQ(render::printJob("tag.hdr", 0), 0);
  const std::string screen = console::screenDump();
  EXPECT_NE(screen.find("Error opening file (tag.tpt)"), std::string::npos);
  EXPECT_NE(screen.find("315: Error"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("quillbox.job"));
}

struct FailCase {
  const char* name;
  std::string tpt;
  int result;
  std::string want;
};

// The bytes sent before the failure stay in the file. With quantity 3 and every label rendered
// there would be three passes, so a single A shows that the first one ended the job. The name of
// 101 characters is accepted as a command, but no such field exists, so it stops the job with
// result 1 before B. After the lone escape, the line break is skipped and no byte is left to
// complete it.
TEST_F(TemplateWalk, FailuresEndTheJobAndStillRunTheEndOfJobSteps) {
  const FailCase cases[] = {
      {"a command text over 101 characters", section("1") + "A" + value(std::string(102, 'N')), 0,
       "A"},
      {"101 characters are a command", section("1") + "A" + value(std::string(101, 'N')) + "B", 1,
       "A"},
      {"end of file after an escape", section("1") + "A\x20\r\n", 0, "A"},
      {"end of file inside a command", section("1") + "A\x1fSER:0", 0, "A"},
      {"a missing field ends the job, result kept", section("1") + "A" + value("NONE:0:0:1") + "B",
       1, "A"},
      {"a template without sections", "A" + kQuantity, 0, ""},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    harness::TempDir dir;
    harness::writeFile("tag.tpt", c.tpt);
    setJob("3", 1, 1, 1);
    EXPECT_EQ(render::printJob("tag.hdr", 0), c.result);
    EXPECT_EQ(harness::readFile("quillbox.job"), c.want);
  }
}

// The serial file holds the next number to use: 0041 with three labels leaves 0044. The second job
// prints two copies each of two numbers, so it advances by 2 and not by 4, to 0046, although it
// returns 0.
TEST_F(TemplateWalk, SerialFilesAdvanceAfterEveryJobAlsoAFailedOne) {
  harness::TempDir dir;
  label::LabelDefinition& d = label::current();
  const int sn = rh::addField("SN", label::SourceSerialFile, "");
  rh::field(sn).SerialFile = "ser";
  rh::field(sn).Increment = 1;
  harness::writeFile("ser.srl", "0041");
  harness::writeFile("tag.tpt", section("1") + "S" + kMark + value("SN:0:0:1") + ";");
  setJob("3", 1, 1, 1);
  EXPECT_EQ(render::printJob("tag.hdr", 0), 1);
  EXPECT_EQ(harness::readFile("quillbox.job"), "S0041;0042;0043;");
  EXPECT_EQ(harness::readFile("ser.srl"), "0044");
  // Repeat 2: 2 distinct labels of 4 printed; the job fails in its first pass.
  harness::writeFile("tag.tpt", section("1") + "S" + value("SN:0:0:1") + "\x20");
  d.Repeat = 2;
  d.QuantityDetail = "2";
  EXPECT_EQ(render::printJob("tag.hdr", 1), 0);
  EXPECT_EQ(harness::readFile("ser.srl"), "0046");
  EXPECT_EQ(d.quantityText.view(), "4");
}

}  // namespace

struct TrialCase {
  const char* name;
  const char* formula;  // the formula field CYC
  const char* xValue;   // the formula of field X ("" keeps it a typed value "x")
  std::string want;
};

// Whether labels are rendered one by one depends on the formulas behind the fields that the
// template names. Without a varying one, a single pass carries quantity 3. With cyclestring, the
// list starts over after its end, so the third label is a again.
TEST_F(TemplateWalk, OnlyFormulasThatTheTemplateReachesDecideOnRenderingEachLabel) {
  const TrialCase cases[] = {
      {"an unused cycle formula changes nothing", "cyclestring(\"a;b\")", "", "x:3;"},
      {"a used cycle formula renders each label once", "cyclestring(\"a;b\")", "CYC",
       "a:1;b:1;a:1;"},
      {"reached through another formula", "cyclenumber(1,9)", "MID", "1:1;2:1;3:1;"},
  };
  for (const TrialCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    harness::TempDir dir;
    const int x = rh::addField("X", label::SourceKeyboard, "x");
    if (*c.xValue != 0) {
      rh::field(x).SourceType = label::SourceFormula;
      rh::field(x).Value = c.xValue;
    }
    // MID refers to CYC in all cases, but it counts just in the last one, where X leads to it. The
    // first case thus also shows that an unused chain has no effect.
    rh::addField("MID", label::SourceFormula, "CYC");
    rh::addField("CYC", label::SourceFormula, c.formula);
    harness::writeFile("tag.tpt", section("1") + kMark + value("X:0:0:1") + ":" + kQuantity + ";");
    setJob("3", 1, 1, 0);
    EXPECT_EQ(render::printJob("tag.hdr", 0), 1);
    EXPECT_EQ(harness::readFile("quillbox.job"), c.want);
  }
}

// The gap puts the section past 2147483647, the largest position a signed 32-bit number can hold.
TEST_F(TemplateWalk, ASectionBeyondTwoGigabytesPrints) {
  harness::TempDir dir;
  // A sparse file: 2 GiB and a little of zero bytes before the first header, which
  // are never sent.
  const off_t gap = (off_t{1} << 31) + 4096;
  {
    std::FILE* f = std::fopen("tag.tpt", "wb");
    ASSERT_NE(f, nullptr);
    // Extending the file this way writes no data, so the gap takes up next to no disk space where
    // the file system supports sparse files.
    ASSERT_EQ(::ftruncate(::fileno(f), gap), 0);
    ASSERT_EQ(::fseeko(f, gap, SEEK_SET), 0);
    const std::string tail =
        section("1") + "S" + kMark + "B<" + value("SER:0:0:1") + ">" + kQuantity;
    ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), f), tail.size());
    std::fclose(f);
  }
  // Two labels rendered one by one make the second pass seek back to the mark, so the remembered
  // position has to hold the large offset as well.
  setJob("2", 1, 1, 1);
  EXPECT_EQ(render::printJob("tag.hdr", 0), 1);
  EXPECT_EQ(harness::readFile("quillbox.job"), "SB<001>1B<002>1");
}

// On Linux, /dev/full can be opened but refuses writes with the error for a full disk. The
// template and quantity are good, so the result 0 comes from the output alone, and the message on
// stderr names the configured file.
TEST_F(TemplateWalk, AJobFileThatTakesNothingFailsTheJob) {
  harness::TempDir dir;
  harness::writeFile("tag.tpt", oneAcross());
  console::settings().jobFileName = "/dev/full";
  setJob("1", 1, 1, 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(render::printJob("tag.hdr", 0), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "Error writing file (/dev/full): No space left on device"),
            std::string::npos);
}
