// The interactive print job end to end: the built program in a temporary directory
// holding fixture labels, driven by QUILLBOX_KEYS, watched through QUILLBOX_SCREENS,
// standard error and the job file.
#include "app/print_job.h"

#include <gtest/gtest.h>

#include <string>

#include "app_fixture.h"
#include "interactive_support.h"

namespace {

using apptest::dumpLine;

const std::string kMenuTop =
    "       \u2554\u2550\u2550\u2550Corvane Quillbox\u2550\u2550\u2550\u2550\u2557";
const std::string kAbove = "\u25b2";  // display byte 30
const std::string kBelow = "\u25bc";  // display byte 31

std::string repeat(const char* s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class PrintJobTest : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(dir_.path / "quillbox.ini") << "WAND:0\r\n"; }
  void use(std::initializer_list<const char*> names) { apptest::copyFixtures(dir_.path, names); }
  apptest::Run run(const std::string& keys) { return apptest::runProgram(dir_.path, keys); }
  apptest::TempDirectory dir_{"quillbox_print_job"};
};

TEST_F(PrintJobTest, OneLabelIsTakenWithoutAListAndEscapeLeadsToTheMenu) {
  use({"three.hdr", "three.tpt"});
  const apptest::Run r = run("<Esc>e");
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.screens.size(), 2u);
  // Three prompts on rows 1 to 3, each ending at column 18, the values from column 20.
  EXPECT_EQ(dumpLine(r.screens[0], 0), "");
  EXPECT_EQ(dumpLine(r.screens[0], 1), "              Name: Widget");
  EXPECT_EQ(dumpLine(r.screens[0], 2), "             Price: 1.50");
  EXPECT_EQ(dumpLine(r.screens[0], 3), "       [Label Qty]: 1");
  EXPECT_EQ(dumpLine(r.screens[0], 4), "");
  EXPECT_EQ(dumpLine(r.screens[0], 8), "inverse: 1,20-31");
  EXPECT_EQ(dumpLine(r.screens[0], 9), "cursor: 1,20 shown");
  EXPECT_EQ(dumpLine(r.screens[1], 0), kMenuTop);
  EXPECT_EQ(r.job, "");
}

TEST_F(PrintJobTest, DownOnTheLastPromptReturnsToTheFirstAndEnterPrints) {
  use({"three.hdr", "three.tpt"});
  const apptest::Run r =
      run("<Down><Down><Down><Enter><Enter><Enter>Gear<Enter><Enter>2<Enter><Esc>e");
  EXPECT_EQ(r.status, 1);
  ASSERT_GE(r.screens.size(), 11u);
  EXPECT_EQ(dumpLine(r.screens[2], 9), "cursor: 3,20 shown");
  EXPECT_EQ(dumpLine(r.screens[3], 9), "cursor: 1,20 shown");
  // After the print the prompt screen shows the values just printed.
  EXPECT_EQ(dumpLine(r.screens[6], 1), "              Name: Widget");
  EXPECT_EQ(dumpLine(r.screens[6], 9), "cursor: 1,20 shown");
  // The second print of the label starts behind the template's restart mark.
  EXPECT_EQ(r.job,
            "^XAName=Widget;Price=1.50;Q=1;^XZ"
            "Name=Gear;Price=1.50;Q=2;^XZ");
}

TEST_F(PrintJobTest, OnePromptOnRowTwo) {
  use({"one.hdr", "one.tpt"});
  const apptest::Run r = run("<Enter><Esc>e");
  ASSERT_EQ(r.screens.size(), 3u);
  EXPECT_EQ(dumpLine(r.screens[0], 1), "");
  EXPECT_EQ(dumpLine(r.screens[0], 2), "        Lot number: L100");
  EXPECT_EQ(dumpLine(r.screens[0], 3), "");
  EXPECT_EQ(dumpLine(r.screens[0], 8), "inverse: 2,20-27");
  EXPECT_EQ(r.job, "^XALot=L100;Q=2;^XZ");
}

TEST_F(PrintJobTest, SevenPromptsOnRowsZeroToSix) {
  use({"seven.hdr", "seven.tpt"});
  const apptest::Run r = run("<Esc>e");
  ASSERT_EQ(r.screens.size(), 2u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dumpLine(r.screens[0], i),
              "           Field " + std::to_string(i + 1) + ": v" + std::to_string(i + 1));
  }
  EXPECT_EQ(dumpLine(r.screens[0], 6), "       [Label Qty]: 1");
  EXPECT_EQ(dumpLine(r.screens[0], 7), "");
  EXPECT_EQ(dumpLine(r.screens[0], 9), "cursor: 0,20 shown");
}

TEST_F(PrintJobTest, TenPromptsScrollOneAtATime) {
  use({"ten.hdr", "ten.tpt"});
  const apptest::Run r =
      run(repeat("<Down>", 9) + repeat("<Up>", 8) + repeat("<Down>", 9) + "<Esc>e");
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.screens.size(), 28u);
  // Eight prompts, the glyph for prompts hidden below.
  EXPECT_EQ(dumpLine(r.screens[0], 0), "           Field 1: v1");
  EXPECT_EQ(dumpLine(r.screens[0], 7), kBelow + "          Field 8: v8");
  EXPECT_EQ(dumpLine(r.screens[7], 9), "cursor: 7,20 shown");
  // Down on the bottom row scrolls by one: prompts hidden above and below.
  EXPECT_EQ(dumpLine(r.screens[8], 0), kAbove + "          Field 2: v2");
  EXPECT_EQ(dumpLine(r.screens[8], 7), kBelow + "          Field 9: v9");
  EXPECT_EQ(dumpLine(r.screens[8], 9), "cursor: 7,20 shown");
  // The last prompt on the bottom row: nothing hidden below.
  EXPECT_EQ(dumpLine(r.screens[9], 0), kAbove + "          Field 3: v3");
  EXPECT_EQ(dumpLine(r.screens[9], 7), "          Field 10: v10");
  // Up to the top row, then Up scrolls back by one.
  EXPECT_EQ(dumpLine(r.screens[16], 9), "cursor: 0,20 shown");
  EXPECT_EQ(dumpLine(r.screens[16], 0), kAbove + "          Field 3: v3");
  EXPECT_EQ(dumpLine(r.screens[17], 0), kAbove + "          Field 2: v2");
  EXPECT_EQ(dumpLine(r.screens[17], 9), "cursor: 0,20 shown");
  // Down from the last prompt moves on past it: the job prints, and the prompt screen
  // starts again at the top.
  EXPECT_EQ(dumpLine(r.screens[26], 0), "           Field 1: v1");
  EXPECT_EQ(dumpLine(r.screens[26], 9), "cursor: 0,20 shown");
  EXPECT_EQ(r.job, "^XAF1=v1;F2=v2;F3=v3;F4=v4;F5=v5;F6=v6;F7=v7;F8=v8;F9=v9;F10=v10;Q=1;^XZ");
}

TEST_F(PrintJobTest, BarcodePromptTakesALowerCaseLetterAsCapitalQuantityRefusesLetters) {
  use({"code.hdr", "code.tpt"});
  const apptest::Run r = run("ab1<Enter><Enter>x5<Enter><Esc>e");
  EXPECT_EQ(r.status, 1);
  ASSERT_GE(r.screens.size(), 8u);
  EXPECT_EQ(dumpLine(r.screens[0], 1), "               Part X12");
  EXPECT_EQ(dumpLine(r.screens[1], 1), "               Part A");
  EXPECT_EQ(dumpLine(r.screens[2], 1), "               Part AB");
  // The letter x is refused at the quantity prompt, which starts at 1.
  EXPECT_EQ(dumpLine(r.screens[5], 3), "       [Label Qty]: 1");
  EXPECT_EQ(dumpLine(r.screens[6], 3), "       [Label Qty]: 1");
  EXPECT_EQ(dumpLine(r.screens[6], 9), "cursor: 3,20 shown");
  EXPECT_EQ(dumpLine(r.screens[7], 3), "       [Label Qty]: 5");
  EXPECT_EQ(r.job, "^XAPart=AB1;Batch=B01;Q=5;^XZ");
}

TEST_F(PrintJobTest, ShortValuesGiveMessages2003And2004AndTheSamePromptAgain) {
  use({"code.hdr", "code.tpt"});
  const apptest::Run r = run("<End><BS><Enter>.ABC<Enter><End><BS><Enter>.<Esc>e");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("2003: Part needs 3 characters."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2004: Batch needs at least 3 character(s)."), std::string::npos) << r.err;
  ASSERT_EQ(r.screens.size(), 14u);
  // The message waits for a key; then the prompt screen is back, the same prompt in edit.
  EXPECT_EQ(dumpLine(r.screens[4], 1), "               Part X2");
  EXPECT_EQ(dumpLine(r.screens[4], 8), "inverse: 1,20-22");
  EXPECT_EQ(dumpLine(r.screens[12], 2), "              Batch B0");
  EXPECT_EQ(dumpLine(r.screens[12], 8), "inverse: 2,20-29");
  EXPECT_EQ(r.job, "");
}

TEST_F(PrintJobTest, TwoLabelsListWithAllWhichPrintsBothInNameOrder) {
  use({"three.hdr", "three.tpt", "one.hdr", "one.tpt"});
  const apptest::Run r = run("<End><Enter><Enter><Enter><Enter><Enter><Esc>e");
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.screens.size(), 8u);
  // The list: three rows at the top row from column 3, the first entry selected.
  EXPECT_EQ(dumpLine(r.screens[0], 0), "   \u2554" + repeat("\u2550", 9) + "\u2557");
  EXPECT_EQ(dumpLine(r.screens[0], 1), "   \u2551one      \u2551");
  EXPECT_EQ(dumpLine(r.screens[0], 2), "   \u2551three    \u2551");
  EXPECT_EQ(dumpLine(r.screens[0], 3), "   \u2551<all>    \u2551");
  EXPECT_EQ(dumpLine(r.screens[0], 4), "   \u255a" + repeat("\u2550", 9) + "\u255d");
  EXPECT_EQ(dumpLine(r.screens[0], 8), "inverse: 1,4-11");
  // "<all>": each label after its own prompt screen, each once.
  EXPECT_EQ(dumpLine(r.screens[2], 2), "        Lot number: L100");
  EXPECT_EQ(dumpLine(r.screens[3], 1), "              Name: Widget");
  // Then the list again.
  EXPECT_EQ(dumpLine(r.screens[6], 3), "   \u2551<all>    \u2551");
  EXPECT_EQ(dumpLine(r.screens[7], 0), kMenuTop);
  EXPECT_EQ(r.job, "^XALot=L100;Q=2;^XZ^XAName=Widget;Price=1.50;Q=1;^XZ");
}

TEST_F(PrintJobTest, TwoLabelsListChoosesOneAndComesBackToTheList) {
  use({"three.hdr", "three.tpt", "one.hdr", "one.tpt"});
  const apptest::Run r = run("t<Enter><Esc><Esc>e");
  ASSERT_EQ(r.screens.size(), 5u);
  EXPECT_EQ(dumpLine(r.screens[1], 0), "   \u2554t" + repeat("\u2550", 8) + "\u2557");
  EXPECT_EQ(dumpLine(r.screens[1], 8), "inverse: 2,4-11");
  EXPECT_EQ(dumpLine(r.screens[2], 1), "              Name: Widget");
  // Escape on the prompt screen shows the list again.
  EXPECT_EQ(dumpLine(r.screens[3], 2), "   \u2551three    \u2551");
  EXPECT_EQ(dumpLine(r.screens[4], 0), kMenuTop);
}

TEST_F(PrintJobTest, ALabelThatDoesNotLoadIsSkippedByAllAndLeadsBackToTheMenu) {
  use({"broken.hdr", "one.hdr", "one.tpt"});
  const apptest::Run all = run("<End><Enter>.<Enter><Esc>e");
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.job, "^XALot=L100;Q=2;^XZ");
  ASSERT_EQ(all.screens.size(), 6u);
  // The reader's report waits for a key; then the next label's prompt screen.
  EXPECT_EQ(dumpLine(all.screens[2], 3).substr(0, 35), "Error - Unknown File Identification");
  EXPECT_EQ(dumpLine(all.screens[3], 2), "        Lot number: L100");
  EXPECT_EQ(dumpLine(all.screens[4], 1), "   \u2551broken   \u2551");

  const apptest::Run chosen = run("<Enter>.e");
  EXPECT_EQ(chosen.status, 1);
  ASSERT_EQ(chosen.screens.size(), 3u);
  EXPECT_EQ(dumpLine(chosen.screens[1], 3).substr(0, 35), "Error - Unknown File Identification");
  EXPECT_EQ(dumpLine(chosen.screens[2], 0), kMenuTop);
  EXPECT_EQ(chosen.job, "");
}

TEST_F(PrintJobTest, LabelWithoutPromptsPrintsAtOnceThenTheListIsShown) {
  use({"fixed.hdr", "fixed.tpt"});
  const apptest::Run r = run("<Esc>e");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_EQ(dumpLine(r.screens[0], 1), "   \u2551fixed    \u2551");
  EXPECT_EQ(dumpLine(r.screens[0], 2), "   \u2551<all>    \u2551");
  EXPECT_EQ(r.job, "^XAFixed=STATIC;Q=1;^XZ");
}

TEST_F(PrintJobTest, PrintingFrameAndAFailedPrintLeadBackToTheMenu) {
  use({"one.hdr"});  // its template is missing
  const apptest::Run r = run("<Enter>..e");
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.screens.size(), 4u);
  EXPECT_NE(r.err.find("Error opening file (one.tpt)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("315: Error"), std::string::npos) << r.err;
  // The report waits inside the frame of the print.
  const std::string& s = r.screens[1];
  EXPECT_EQ(dumpLine(s, 0),
            "\u2554" + repeat("\u2550", 15) + " (one) " + repeat("\u2550", 16) + "\u2557");
  EXPECT_EQ(dumpLine(s, 1), "\u2551     Printing ...... Please Wait      \u2551");
  // The job failed: with one label on the card, back to the menu.
  EXPECT_EQ(dumpLine(r.screens[3], 0), kMenuTop);
  EXPECT_EQ(r.job, "");
}

TEST_F(PrintJobTest, UpdateSerialNumbersShortensAValue) {
  use({"lot.srl", "box.srl"});
  const apptest::Run r = run("u<Down><Enter><End><Del><BS><Enter><Esc>e");
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.screens.size(), 9u);
  EXPECT_EQ(dumpLine(r.screens[1], 1), "   \u2551box      \u2551");
  EXPECT_EQ(dumpLine(r.screens[1], 2), "   \u2551lot      \u2551");
  const std::string& s = r.screens[3];
  EXPECT_EQ(dumpLine(s, 0),
            "\u2554" + repeat("\u2550", 17) + "lot" + repeat("\u2550", 18) + "\u2557");
  EXPECT_EQ(dumpLine(s, 2), "\u2551 Serial Number:  000123               \u2551");
  EXPECT_EQ(dumpLine(s, 8), "inverse: 2,18-23");
  EXPECT_EQ(dumpLine(s, 9), "cursor: 2,18 shown");
  // Back to the list after the store, then the menu.
  EXPECT_EQ(dumpLine(r.screens[7], 2), "   \u2551lot      \u2551");
  EXPECT_EQ(dumpLine(r.screens[8], 0), kMenuTop);
  EXPECT_EQ(apptest::slurp(dir_.path / "lot.srl"), "0001");
  EXPECT_EQ(apptest::slurp(dir_.path / "box.srl"), "42");
}

TEST_F(PrintJobTest, UpdateSerialNumbersDoesNotLengthenAValue) {
  use({"lot.srl", "box.srl"});
  const apptest::Run r = run("u<Down><Enter>1234567<Enter><Enter>9<Esc><Esc>e");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(apptest::slurp(dir_.path / "lot.srl"), "123457");
  // Escape in the editor stores nothing.
  EXPECT_EQ(apptest::slurp(dir_.path / "box.srl"), "42");
}

TEST_F(PrintJobTest, DatabaseFieldsFromTheLookUpListAndFromATypedKey) {
  use({"parts.hdr", "parts.tpt", "parts.db"});
  const apptest::Run r =
      run("<Home><Down><Enter><Enter>b150<Enter><Enter>zzz<Enter><Enter>.<Esc>e");
  EXPECT_EQ(r.status, 1);
  ASSERT_GE(r.screens.size(), 4u);
  // Home opens the look-up list over the whole display, the prompt's record first.
  const std::string& list = r.screens[1];
  EXPECT_EQ(dumpLine(list, 0),
            "\u2554" + repeat("\u2550", 12) + " PARTS - CODE" + repeat("\u2550", 13) + "\u2557");
  EXPECT_EQ(dumpLine(list, 1), "\u2551A100  ,Widget      ,1.50   ,B1   ,12  \u2551");
  EXPECT_EQ(dumpLine(list, 8), "inverse: 1,1-38");
  EXPECT_EQ(dumpLine(r.screens[2], 8), "inverse: 2,1-38");
  // The value picked is the prompt's, and the edit moved on to the quantity.
  EXPECT_EQ(dumpLine(r.screens[3], 2), "              Code: A200");
  EXPECT_EQ(dumpLine(r.screens[3], 9), "cursor: 3,20 shown");
  // A key that no record has: the notice, then the prompt screen with the values kept.
  bool notice = false;
  for (const std::string& d : r.screens) {
    if (dumpLine(d, 2) == "  Unable to find zzz" && dumpLine(d, 3) == "  in database parts.db") {
      notice = true;
    }
  }
  EXPECT_TRUE(notice);
  EXPECT_EQ(dumpLine(r.screens[r.screens.size() - 2], 2), "              Code: zzz");
  EXPECT_EQ(r.job,
            "^XAKeyCODE=A200;Desc=Gadget;Price=2.25;Q=1;^XZ"
            "KeyCODE=b150;Desc=Bolt M6;Price=0.05;Q=1;^XZ");
}

TEST_F(PrintJobTest, AFailedLookUpOfALabelWithoutPromptsEndsTheJob) {
  // Its fixed key is in no record; there is no prompt to change, so after the notice
  // the job ends (with one label on the card: the menu) instead of failing for ever.
  use({"nokey.hdr", "nokey.tpt", "parts.db"});
  const apptest::Run r = run(".e");
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_EQ(dumpLine(r.screens[0], 2), "  Unable to find Z999");
  EXPECT_EQ(dumpLine(r.screens[0], 3), "  in database parts.db");
  EXPECT_EQ(dumpLine(r.screens[1], 0), kMenuTop);
  EXPECT_EQ(r.job, "");
}

// On a PC the device's readings are made up (Xs). Where readings alone lead from print
// to print, each one waits for a key, or the label would print for ever without a look
// at the keyboard; Escape cancels the reading and leaves the job.
TEST_F(PrintJobTest, DeviceReadingsOnAPcWaitForAKeyWhereTheyAloneLeadToThePrint) {
  struct Case {
    const char* name;
    const char* label;  // fixture of tests/fixtures/commwatch, copied as dev.hdr/.tpt
    int row;            // the prompt's row
    const char* job;
  } cases[] = {
      {"device-repeat mode", "repeat", 3, "<W=XXXXXXXXXX;Q=1\r\nW=XXXXXXXXXX;Q=1\r\n"},
      {"screen of one device prompt", "weighonly", 2, "<W=XXXXXXXXXX;Q=2\r\nW=XXXXXXXXXX;Q=2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = std::string(QUILLBOX_FIXTURES) + "/commwatch/";
    const auto overwrite = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(from + c.label + ".hdr", dir_.path / "dev.hdr", overwrite);
    std::filesystem::copy_file(from + c.label + ".tpt", dir_.path / "dev.tpt", overwrite);
    std::filesystem::copy_file(from + "scale.cmw", dir_.path / "scale.cmw", overwrite);
    // Two readings, each printing once, then Escape at the third; E in the menu.
    const apptest::Run r = run("..<Esc>e");
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.screens.size(), 4u);
    // The prompt waits for the first reading.
    EXPECT_EQ(dumpLine(r.screens[0], c.row), "            Weight:");
    EXPECT_EQ(dumpLine(r.screens[3], 0), kMenuTop);
    EXPECT_EQ(r.job, c.job);
  }
}

// Names longer than 8 characters are listed in full as far as the window's width
// allows (36 characters); files that still cannot be listed are named in a notice
// first, which is not repeated when the list comes back.
TEST_F(PrintJobTest, LongLabelNamesAreListedAndTheOthersNamedInANotice) {
  use({"one.hdr", "one.tpt"});
  const std::string widest = "label-with-a-name-of-36-characters-a";
  const std::string tooLong = widest + "b";
  for (const std::string& name : {widest, tooLong, std::string("Two.Dots")}) {
    std::filesystem::copy_file(apptest::interactiveFixture("one.hdr"), dir_.path / (name + ".hdr"));
    std::filesystem::copy_file(apptest::interactiveFixture("one.tpt"), dir_.path / (name + ".tpt"));
  }
  // The label of the example prints its own template.
  std::filesystem::copy_file(apptest::interactiveFixture("one.hdr"),
                             dir_.path / "shipping-large.hdr");
  std::string big = apptest::slurp(apptest::interactiveFixture("one.tpt"));
  big.replace(big.find("Lot="), 4, "Big=");
  std::ofstream(dir_.path / "shipping-large.tpt", std::ios::binary) << big;

  const apptest::Run r = run("<Enter><Down><Down><Enter><Enter><Esc><Esc>e");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\nNot listed (name too long or two '.'):\n Two.Dots.hdr\n " + tooLong +
                       ".hdr\nPress any key to continue\n");
  ASSERT_EQ(r.screens.size(), 8u);
  EXPECT_EQ(dumpLine(r.screens[0], 1), "Not listed (name too long or two '.'):");
  EXPECT_EQ(dumpLine(r.screens[0], 2), " Two.Dots.hdr");
  // The list: entries as wide as the longest name, the window from column 1 to 39.
  const std::string bar = repeat("\u2550", 37);
  EXPECT_EQ(dumpLine(r.screens[1], 0), " \u2554" + bar + "\u2557");
  EXPECT_EQ(dumpLine(r.screens[1], 1), " \u2551" + widest + " \u2551");
  EXPECT_EQ(dumpLine(r.screens[1], 2), " \u2551one" + std::string(34, ' ') + "\u2551");
  EXPECT_EQ(dumpLine(r.screens[1], 3), " \u2551shipping-large" + std::string(23, ' ') + "\u2551");
  EXPECT_EQ(dumpLine(r.screens[1], 4), " \u2551<all>" + std::string(32, ' ') + "\u2551");
  EXPECT_EQ(dumpLine(r.screens[1], 5), " \u255a" + bar + "\u255d");
  EXPECT_EQ(dumpLine(r.screens[3], 8), "inverse: 3,2-37");
  EXPECT_EQ(dumpLine(r.screens[4], 2), "        Lot number: L100");
  EXPECT_EQ(r.job, "^XABig=L100;Q=2;^XZ");
  // Escape on the prompt screen brings the list back, without the notice.
  EXPECT_EQ(dumpLine(r.screens[6], 3), " \u2551shipping-large" + std::string(23, ' ') + "\u2551");
  EXPECT_EQ(dumpLine(r.screens[7], 0), kMenuTop);
}

}  // namespace
