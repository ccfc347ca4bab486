/*
 * Exercises a console of eight rows by 40 columns through the calls a program would make, then
 * checks rows, cursor and text dumps. Display, save stack, held writes and key queue are state
 * shared by the whole process, so the fixture resets them before a test body runs. Text goes in
 * through direct, teletype or held writes and is read back with screenRow or screenDump. Key
 * scripts stand in for a person typing, and one test runs a console in a child process until it
 * exits.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "console/keyboard.h"

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::resetConsole();
    console::resetKeyboard();
  }
  // The keyboard is left as the test leaves it, because the next SetUp resets it before use.
  void TearDown() override { console::resetConsole(); }
};

// Cuts trailing blanks only, so leading spaces still prove the column: "abc" written at column 3
// must come back as "   abc". A blank row gives an empty string.
std::string trimmedRow(int row) {
  std::string r = console::screenRow(row);
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

TEST_F(ConsoleTest, WriteTextKeepsOrMovesTheCursorAndStopsAtTheRowEnd) {
  console::setCursorPosition(5, 5, -1);
  console::writeText("abc", 2, 3, -1, console::AttrNormal, console::KeepCursor);
  EXPECT_EQ(console::screen().cursorRow, 5);
  EXPECT_EQ(console::screen().cursorColumn, 5);
  // Row and column -1 mean the cursor's place, here 5,5. The text fills columns 5 to 7, so
  // MoveCursor leaves the cursor at column 8.
  console::writeText("xyz", -1, -1, -1, console::AttrInverse, console::MoveCursor);
  EXPECT_EQ(trimmedRow(2), "   abc");
  EXPECT_EQ(trimmedRow(5), "     xyz");
  EXPECT_EQ(console::screen().cursorColumn, 8);
  // From column 30 just 10 of the 50 characters fit. The other 40 are dropped, not wrapped, which
  // is why row 7 must stay blank.
  console::writeText(std::string(50, 'q'), 6, 30, -1, console::AttrNormal, console::MoveCursor);
  EXPECT_EQ(console::screenRow(6).substr(30), std::string(10, 'q'));
  EXPECT_EQ(console::screenRow(7), std::string(40, ' '));
}

TEST_F(ConsoleTest, TeletypeWrapsAndScrollsOnTheLastRow) {
  console::writeText("top", 0, 0, -1, console::AttrNormal, console::KeepCursor);
  console::setCursorPosition(7, 0, -1);
  console::teletype("last");
  // The newline on row 7, the last, scrolls the display up by one, so "last" lands on row 6. It
  // also returns to column 0, and the ten characters of "308: Error" end with the cursor at column
  // 10.
  console::teletype("\n308: Error");
  EXPECT_EQ(trimmedRow(6), "last");
  EXPECT_EQ(trimmedRow(7), "308: Error");
  EXPECT_EQ(trimmedRow(0), "");  // "top" scrolled away
  EXPECT_EQ(console::screen().cursorRow, 7);
  EXPECT_EQ(console::screen().cursorColumn, 10);
  console::clearScreen();
  console::teletype(std::string(41, 'w'));
  EXPECT_EQ(console::screenRow(0), std::string(40, 'w'));
  EXPECT_EQ(trimmedRow(1), "w");
  // The cursor stands behind the wrapped "w", so the row first reads "wab". The carriage return
  // goes to column 0 without erasing, X replaces the w, and the newline moves to the start of row
  // 2.
  console::teletype("ab\rX\n");
  EXPECT_EQ(trimmedRow(1), "Xab");
  EXPECT_EQ(console::screen().cursorRow, 2);
  EXPECT_EQ(console::screen().cursorColumn, 0);
}

TEST_F(ConsoleTest, SaveStackHoldsFiveScreensWithTheirCursor) {
  for (int i = 0; i < 5; ++i) {
    console::writeText(std::string(1, static_cast<char>('a' + i)), 0, 0, -1, 1, 2);
    EXPECT_EQ(console::saveScreen(0), 0);
  }
  // A sixth save returns 8 and leaves the stack as it was: the next restore still brings back "e",
  // the fifth screen.
  EXPECT_EQ(console::saveScreen(0), 8);
  console::clearScreen();
  console::restoreScreen();
  EXPECT_EQ(trimmedRow(0), "e");
  EXPECT_EQ(console::screen().cursorColumn, 1);
  console::restoreScreen();
  EXPECT_EQ(trimmedRow(0), "d");
  EXPECT_EQ(console::savedScreens(), 3);
  console::writeText("keep", 3, 0, -1, 1, 1);
  // With argument 1 the save also blanks the display, so "keep" can come back only from the stack.
  EXPECT_EQ(console::saveScreen(1), 0);
  EXPECT_EQ(trimmedRow(3), "");
  console::restoreScreen();
  EXPECT_EQ(trimmedRow(3), "keep");
}

TEST_F(ConsoleTest, DumpShowsGlyphsInverseRunsAndCursor) {
  // Bytes are shown as their code page 437 glyphs. The dump is UTF-8, so a row is still 40 cells,
  // 3 glyphs and 37 blanks, although it holds more than 40 bytes.
  console::writeText("\xc9\xcd\xbb", 0, 0, -1, console::AttrNormal, console::KeepCursor);
  console::writeText("\x1e\x1f\x82", 1, 0, -1, console::AttrNormal, console::KeepCursor);
  console::writeText("ab", 2, 5, -1, console::AttrInverse, console::KeepCursor);
  // Inverse and inverse blinking cells join into one run, 5-7, while the merely blinking "e" on
  // row 4 is not listed.
  console::writeText("c", 2, 7, -1, console::AttrInverseBlink, console::KeepCursor);
  console::writeText("d", 3, 39, -1, console::AttrInverse, console::KeepCursor);
  console::writeText("e", 4, 0, -1, console::AttrBlink, console::KeepCursor);
  console::setCursorPosition(4, 2, 255);
  console::setCursorShape(1, 7, 7);
  std::istringstream dump(console::screenDump());
  std::string line;
  std::getline(dump, line);
  EXPECT_EQ(line, "\u2554\u2550\u2557" + std::string(37, ' '));
  std::getline(dump, line);
  EXPECT_EQ(line, "\u25b2\u25bc\u00e9" + std::string(37, ' '));
  // Two rows have been read already; these six finish the eight, so the next line is the list of
  // inverse runs.
  for (int i = 2; i < 8; ++i) std::getline(dump, line);
  std::getline(dump, line);
  EXPECT_EQ(line, "inverse: 2,5-7 3,39-39");
  std::getline(dump, line);
  EXPECT_EQ(line, "cursor: 4,2 hidden");
  console::clearScreen();
  console::setCursorShape(0, 7, 7);
  const std::string plain = console::screenDump();
  EXPECT_NE(plain.find("\ninverse:\ncursor: 0,0 shown\n"), std::string::npos);
}

TEST_F(ConsoleTest, ScreensFileGetsANumberedDumpBeforeEveryRead) {
  const std::string path = ::testing::TempDir() + "screens." + std::to_string(getpid());
  std::remove(path.c_str());
  ASSERT_EQ(console::setScreensFile(path), 1);
  console::queueKeyScript("ab");
  console::writeText("one", 0, 0, -1, 1, 1);
  int key = 0;
  // The dump is written before the key is delivered, so the first one shows "one" and the second
  // "two".
  console::readKey(key);
  console::writeText("two", 0, 0, -1, 1, 1);
  console::readKey(key);
  console::setScreensFile("");
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  // Searching backwards from position 0 can match only at the start, so this checks that the file
  // begins with dump 1.
  EXPECT_EQ(text.rfind("#1\none", 0), 0u);
  EXPECT_NE(text.find("\n#2\ntwo"), std::string::npos);
  EXPECT_EQ(text.find("#3"), std::string::npos);
  std::remove(path.c_str());
}

TEST_F(ConsoleTest, UsedUpScriptDeliversEscape) {
  console::queueKeyScript("x");
  int key = 0;
  // Peeking leaves the key in the queue, so the read after it must return the same x.
  EXPECT_EQ(console::peekKey(key), console::KeyOrdinary);
  EXPECT_EQ(key, 'x');
  EXPECT_EQ(console::readKey(key), console::KeyOrdinary);
  EXPECT_EQ(key, 'x');
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(console::readKey(key), console::KeyOrdinary);
    EXPECT_EQ(key, 27);
  }
}

void endsOrderly() {
  std::fputs("orderly end\n", stderr);
}

// EXPECT_EXIT runs the block in a child process, which keeps the environment variable and the hook
// out of other tests. The first message appears once kUsedUpReadLimit reads have returned, and the
// hook's message must follow it, so an exit that came too early or skipped the hook fails.
TEST_F(ConsoleTest, TwoHundredUsedUpReadsEndTheProgramWithStatusThree) {
  EXPECT_EXIT(
      {
        setenv("QUILLBOX_KEYS", "/dev/null", 1);
        console::startConsole();
        console::waitHooks().endWithoutKeys = endsOrderly;
        for (int i = 0; i < console::kUsedUpReadLimit; ++i) console::waitAnyKey();
        std::fputs("200 Escapes read\n", stderr);
        for (;;) console::waitAnyKey();
      },
      ::testing::ExitedWithCode(console::kExitKeysUsedUp), "200 Escapes read\norderly end");
}

TEST_F(ConsoleTest, ClearingAfterAnyChangeBlanksTheDisplayAgain) {
  // Each change leaves something that the next clearScreen must take away.
  const struct {
    const char* name;
    void (*change)();
  } cases[] = {
      {"writeText", [] { console::writeText("x", 3, 5, -1, 2, 2); }},
      {"teletype", [] { console::teletype("\n\ny"); }},
      {"cursor", [] { console::setCursorPosition(6, 7, -1); }},
      {"held write drawn",
       [] {
         // The screen call that follows draws the held write, so the clear meets changed cells and
         // not a write that is still waiting.
         console::writeTextLater("z", 1, 1, 1, 2);
         console::screen();
       }},
      {"restore", [] { console::restoreScreen(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    console::writeText("saved", 0, 0, -1, 2, 2);
    // The restore case needs a saved screen. Saving only when the stack is empty keeps it at one
    // entry, well below the limit of five.
    if (console::savedScreens() == 0) {
      ASSERT_EQ(console::saveScreen(0), 0);
    }
    // Starts the change from a blank display, so a clear that wrongly takes the display for still
    // blank is caught by the second call.
    console::clearScreen();
    c.change();
    console::clearScreen();
    for (int r = 0; r < console::kRows; ++r) EXPECT_EQ(trimmedRow(r), "");
    // Eight rows of 40 blanks and their line ends, no inverse cells, the cursor at 0,0.
    EXPECT_EQ(console::screenDump().find("inverse:\ncursor: 0,0 "), 8u * 41u);
  }
}

// The text of a made write: the figure as it is when the text is made.
int gMadeFigure = 0;
// Returns the length and writes no terminator, so the returned count alone marks the end of the
// text.
std::size_t makeFigureText(const void*, char* out) {
  const std::string t = std::to_string(gMadeFigure) + "% done";
  t.copy(out, t.size());
  return t.size();
}

TEST_F(ConsoleTest, AHeldWriteOfMadeTextShowsItsTextAsItIsWhenDrawn) {
  console::writeText("abcdefghijklmnopqrstuvwxyz", 2, 0, -1, 1, 1);
  gMadeFigure = 12;
  const uint64_t mark = console::writeMadeTextLater(makeFigureText, nullptr, 2, 3, 2, 2);
  ASSERT_NE(mark, 0u);
  // Changed while the write waits: the drawing shows the change.
  gMadeFigure = 34;
  EXPECT_EQ(console::heldWriteMark(), mark);
  // "34% done" has 8 characters and replaces d to k in columns 3 to 10, hence the cursor at column
  // 11 and the inverse run 3-10.
  EXPECT_EQ(trimmedRow(2), "abc34% donelmnopqrstuvwxyz");
  EXPECT_EQ(console::screen().cursorColumn, 11);
  EXPECT_NE(console::screenDump().find("inverse: 2,3-10\n"), std::string::npos);
  // Drawn: a later change shows nothing.
  EXPECT_EQ(console::heldWriteMark(), 0u);
  gMadeFigure = 56;
  EXPECT_EQ(trimmedRow(2), "abc34% donelmnopqrstuvwxyz");
  // A write after it sees the text made at that moment: one that covers less of it
  // comes after its drawing.
  gMadeFigure = 100;
  ASSERT_NE(console::writeMadeTextLater(makeFigureText, nullptr, 2, 3, 2, 2), 0u);
  gMadeFigure = 7;
  // Makes the waiting text with figure 7: "7% done" covers columns 3 to 9 and leaves the old "e"
  // in column 10. Then x replaces the 7, which gives "abcx% donee" before the l.
  ASSERT_NE(console::writeTextLater("x", 2, 3, 2, 2), 0u);
  gMadeFigure = 8;
  EXPECT_EQ(trimmedRow(2), "abcx% doneelmnopqrstuvwxyz");
  // Cleared while it waits: nothing of it is drawn.
  ASSERT_NE(console::writeMadeTextLater(makeFigureText, nullptr, 5, 0, 1, 1), 0u);
  console::clearScreen();
  EXPECT_EQ(trimmedRow(5), "");
}

TEST_F(ConsoleTest, PcServicesFailWith220) {
  FixedText<6> id;
  FixedText<40> message;
  int32_t length = 0;
  int type = 0, size = 0;
  EXPECT_NE(console::isDesktop(), 0);
  EXPECT_EQ(console::getBiosIdentification(id), 220);
  EXPECT_EQ(console::cardPresent(0), 220);
  EXPECT_EQ(console::cardInfo(0, type, size), 220);
  EXPECT_EQ(console::pollPcLink(0), 220);
  EXPECT_EQ(console::receivePcMessage(0, message, length), 220);
  EXPECT_EQ(console::sendPcMessage(0, "x", 1, 0), 220);
  EXPECT_EQ(console::requestBiosUpdate(19), 220);
  EXPECT_EQ(console::startLabelDownload(4, 0), 220);
  EXPECT_EQ(console::setUpWand(1), 220);
  EXPECT_EQ(console::parallelEnable(), 220);
  EXPECT_EQ(console::endProgram(), 220);
}

}  // namespace
