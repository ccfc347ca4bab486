/*
 * Drives the menu window and the list windows with key scripts and checks the entry number they
 * return, -1 for Escape, and what they draw. The entries are passed as one flat block of
 * fixed-size texts, so the size given in a call must match the array. In the menu a fitting letter
 * ends the call at once, while the placed list collects letters into a search text and waits for
 * Enter. Keys are queued before a window opens, because the call reads them until one ends it.
 */
#include "app/list_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "app_fixture.h"
#include "interactive_support.h"

namespace {

// The empty entry ends the menu and cannot be selected: Up on the first entry goes to Exit at 5,
// not to 6.
constexpr char kEntries[7][23] = {"Print Labels",
                                  "Update serial numbers",
                                  "Download Labels",
                                  "System status",
                                  "About...",
                                  "Exit",
                                  ""};

class MenuWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { apptest::resetAll(); }
  void TearDown() override { apptest::resetAll(); }
  int run(const char* keys, int restore = 0) {
    console::queueKeyScript(keys);
    return app::menuWindow("Corvane Quillbox", 0, 7, &kEntries[0][0], 23, restore);
  }
};

struct MenuCase {
  const char* name;
  const char* keys;
  int want;
};

// A letter is looked for among the capitals of the entries, whatever case it is typed in: e finds
// Exit although Update holds an e, and L finds Print Labels before Download Labels. A blank
// selects nothing although several entries contain one.
const MenuCase kMenuCases[] = {
    {"Enter takes the first entry", "<Enter>", 0},
    {"E selects Exit at once", "E", 5},
    {"lower-case e too", "e", 5},
    {"L selects the first entry holding a capital L", "L", 0},
    {"A selects About", "a", 4},
    {"point selects About", ".", 4},
    {"unknown letter and blank ignored", "Q <Down><Enter>", 1},
    {"Down on Exit wraps to the first", "<Up><Down><Enter>", 0},
    {"Up on the first wraps to Exit", "<Up><Enter>", 5},
    {"Down moves", "<Down><Down><Down><Enter>", 3},
    {"other keys ignored", "<F1><Home><Down><Enter>", 1},
    {"Escape", "<Esc>", -1},
};

TEST_F(MenuWindowTest, KeyTable) {
  for (const MenuCase& c : kMenuCases) {
    SCOPED_TRACE(c.name);
    apptest::resetAll();
    EXPECT_EQ(run(c.keys), c.want);
    EXPECT_EQ(console::keysWaiting(), 0);
    // A selected entry leaves 0 in lastKey, not the key that selected it; Escape leaves its own
    // code.
    EXPECT_EQ(console::lastKey, c.want == -1 ? console::keys().keyEscape : 0);
  }
}

TEST_F(MenuWindowTest, DrawsTheFrameAndMovesTheHighlight) {
  console::queueKeyScript("<Down>");
  console::queueKey(console::KeyExtended, 59);  // F1 is ignored: the wait goes on
  console::queueKeyScript("<Esc>");
  app::menuWindow("Corvane Quillbox", 0, 7, &kEntries[0][0], 23, 0);
  // The window stays on the display when restore is off.
  EXPECT_EQ(console::screenRow(0).substr(7, 25),
            "\xc9\xcd\xcd\xcd"
            "Corvane Quillbox"
            "\xcd\xcd\xcd\xcd\xbb");
  EXPECT_EQ(console::screenRow(6).substr(7, 25),
            "\xba"
            "Exit                   \xba");
  EXPECT_EQ(console::screenRow(7).substr(7, 1), "\xc8");
  EXPECT_EQ(console::screen().attributes[1][8], console::AttrNormal);
  EXPECT_EQ(console::screen().attributes[2][8], console::AttrInverse);
  // The highlight covers columns 8 to 29, the 22 characters a 23-byte entry can hold; the last
  // column before the frame stays normal.
  EXPECT_EQ(console::screen().attributes[2][29], console::AttrInverse);
  EXPECT_EQ(console::screen().attributes[2][30], console::AttrNormal);
}

TEST_F(MenuWindowTest, RestoreFlagBringsTheScreenBack) {
  // The window starts at column 7 and covers the last three letters of this text, so the row is
  // whole again only if the screen was restored.
  console::writeText("underneath", 3, 0, -1, 1, 1);
  EXPECT_EQ(run("<Down><Enter>", 1), 1);
  EXPECT_EQ(apptest::shownRow(3), "underneath");
  EXPECT_EQ(console::savedScreens(), 0);
  EXPECT_EQ(run("<Esc>", 1), -1);
  EXPECT_EQ(apptest::shownRow(3), "underneath");
}

}  // namespace

namespace {

// Ten names in entries of 9 bytes, an empty entry behind them.
constexpr char kNames[11][9] = {"alpha",   "beta", "bravo", "charlie", "delta", "echo",
                                "foxtrot", "golf", "hotel", "india",   ""};

class ListWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { apptest::resetAll(); }
  void TearDown() override { apptest::resetAll(); }
};

// Twelve names: two whole pages of six, so that paging meets the exact page boundaries.
constexpr char kTwelveNames[13][9] = {"alpha",   "beta",    "bravo", "charlie", "delta",
                                      "echo",    "foxtrot", "golf",  "hotel",   "india",
                                      "juliett", "kilo",    ""};

struct ListCase {
  const char* name;
  const char* keys;  // letters as the program receives them: the script swaps their case
  int want;
  // No count goes with the names: placeListWindow finds their end at the empty entry, so a table
  // used here needs one.
  const char (*names)[9] = kNames;
};

// Paging depends on how many names lie outside the six shown. With ten names, PgDn on the first
// finds only four below and goes to the last, 9; with twelve it finds six and moves on to 6. PgUp
// works the same way: after End and Up the page holds 4 to 9 with four names above it, so the
// selection goes from 8 to 0, not to 2.
const ListCase kPlacedCases[] = {
    {"Enter takes the first", "<Enter>", 0},
    {"Down twice", "<Down><Down><Enter>", 2},
    {"Up on the first wraps to the last", "<Up><Enter>", 9},
    {"End", "<End><Enter>", 9},
    {"Down on the last wraps to the first", "<End><Down><Enter>", 0},
    {"Home", "<End><Home><Enter>", 0},
    {"PgDn with fewer than a page left ends on the last", "<PgDn><Enter>", 9},
    {"PgDn on the last wraps to the first", "<PgDn><PgDn><Enter>", 0},
    {"PgUp back to the start", "<PgDn><PgUp><Enter>", 0},
    {"PgUp on the first wraps to the last", "<PgUp><Enter>", 9},
    {"PgUp from the second page", "<End><Up><PgUp><Enter>", 0},
    {"PgDn within the page stops on the last", "<End><Up><Up><PgDn><Enter>", 9},
    {"PgDn onto a last page of exactly six", "<Down><Down><PgDn><Enter>", 8, kTwelveNames},
    {"PgDn from the first onto a last page of six", "<PgDn><Enter>", 6, kTwelveNames},
    {"PgUp onto a first page of exactly six", "<End><Up><Up><Up><PgUp><Enter>", 2, kTwelveNames},
    {"b selects beta", "B<Enter>", 1},
    {"then r selects bravo", "BR<Enter>", 2},
    {"then x is refused and bravo stays", "BRX<Enter>", 2},
    {"the search ignores letter case", "b<Enter>", 1},
    {"backspace takes the last search character back", "BR<BS><Enter>", 1},
    {"a move empties the search text", "BR<Down>B<Enter>", 1},
    {"h selects hotel", "H<Enter>", 8},
    {"Escape", "<Esc>", -1},
    {"other keys are ignored", "<F1><Left><Right><Ins><Down><Enter>", 1},
};

TEST_F(ListWindowTest, PlacedKeyTable) {
  for (const ListCase& c : kPlacedCases) {
    SCOPED_TRACE(c.name);
    apptest::resetAll();
    console::queueKeyScript(c.keys);
    // In the row where a move empties the search text, BR selects bravo and Down goes on to
    // charlie. The next B then starts a new search and finds beta; added to the old text it would
    // make brb, which fits no name.
    EXPECT_EQ(app::placeListWindow(3, 0, &c.names[0][0], 9, 0), c.want);
    EXPECT_EQ(console::keysWaiting(), 0);
    EXPECT_EQ(console::lastKey,
              c.want == -1 ? console::keys().keyEscape : console::keys().keyEnter);
    EXPECT_EQ(console::savedScreens(), 0);
  }
}

const ListCase kUnwrappedCases[] = {
    {"Up on the first stays", "<Up><Enter>", 0},
    {"Down on the last stays", "<End><Down><Enter>", 9},
    {"PgDn on the last stays", "<End><PgDn><Enter>", 9},
    {"PgUp on the first stays", "<PgUp><Enter>", 0},
    {"no search", "B<Enter>", 0},
};

TEST_F(ListWindowTest, UnwrappedKeyTable) {
  for (const ListCase& c : kUnwrappedCases) {
    SCOPED_TRACE(c.name);
    apptest::resetAll();
    console::queueKeyScript(c.keys);
    // Here the number of names, 10, and the page length, 6, are given by the caller. In this form
    // the selection stops at both ends and letters are ignored.
    EXPECT_EQ(app::listWindow("", &kNames[0][0], 9, 10, 0, 3, 0, console::stopFlag, 6, 0, 0),
              c.want);
  }
}

TEST_F(ListWindowTest, RestoresTheScreenItCovered) {
  // The text lies partly under the window, which starts at column 3. Row 0 takes the top of the
  // frame and has to be blank again afterwards.
  console::writeText("underneath", 1, 0, -1, console::AttrNormal, console::KeepCursor);
  console::queueKeyScript("<Down><Enter>");
  EXPECT_EQ(app::placeListWindow(3, 0, &kNames[0][0], 9, 0), 1);
  EXPECT_EQ(apptest::shownRow(1), "underneath");
  EXPECT_EQ(apptest::shownRow(0), "");
}

// The window while it waits for a key: the list window's own display, read through a
// screens dump of the key reads.
class ListWindowScreens : public ListWindowTest {
 protected:
  // Returns the display as it was at each key read: the first text is the window as it opened, and
  // each later one shows the effect of one more key. The ending key adds none after itself, so
  // there are as many texts as keys.
  std::vector<std::string> dumps(const char* keys, const char (*names)[9]) {
    // The process number keeps test programs running side by side from sharing the file.
    const std::string path =
        ::testing::TempDir() + "list_window_screens." + std::to_string(getpid());
    std::remove(path.c_str());
    console::setScreensFile(path);
    console::queueKeyScript(keys);
    app::placeListWindow(3, 0, &names[0][0], 9, 0);
    console::setScreensFile("");
    std::vector<std::string> out;
    std::ifstream in(path, std::ios::binary);
    std::string line, current;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] == '#') {
        if (!current.empty()) out.push_back(current);
        current.clear();
        continue;
      }
      current += line + "\n";
    }
    // A dump is stored when the next "#" line turns up; the last one has none behind it and is
    // stored here.
    if (!current.empty()) out.push_back(current);
    return out;
  }
};

// Keeps the trailing blanks, so an expected row spells out all 40 columns: 3 before the window, 11
// for the window and 26 behind it.
std::string dumpRow(const std::string& dump, int row) {
  std::istringstream in(dump);
  std::string l;
  for (int k = 0; k <= row; ++k) std::getline(in, l);
  return l;
}

TEST_F(ListWindowScreens, ThreeNamesAndTheSearchText) {
  constexpr char names[4][9] = {"alpha", "beta", "bravo", ""};
  const std::vector<std::string> d = dumps("BRX<Esc>", names);
  ASSERT_EQ(d.size(), 4u);
  // Three rows at row 0 from column 3, the first entry selected.
  EXPECT_EQ(dumpRow(d[0], 0),
            "   \u2554\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2557"
            "                          ");
  EXPECT_EQ(dumpRow(d[0], 1), "   \u2551alpha    \u2551                          ");
  EXPECT_EQ(dumpRow(d[0], 3), "   \u2551bravo    \u2551                          ");
  EXPECT_EQ(dumpRow(d[0], 4),
            "   \u255a\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u255d"
            "                          ");
  // Row 1, columns 4 to 11: the eight characters of an entry, without the ninth column before the
  // frame.
  EXPECT_EQ(dumpRow(d[0], 8), "inverse: 1,4-11");
  // b: beta, shown in the top line.
  EXPECT_EQ(dumpRow(d[1], 0),
            "   \u2554b\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2557"
            "                          ");
  EXPECT_EQ(dumpRow(d[1], 8), "inverse: 2,4-11");
  // br: bravo; x is refused and br stays.
  EXPECT_EQ(dumpRow(d[2], 0),
            "   \u2554br\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2557"
            "                          ");
  EXPECT_EQ(dumpRow(d[2], 8), "inverse: 3,4-11");
  // The refused x changes neither the search text in the top line nor the selection.
  EXPECT_EQ(dumpRow(d[3], 0), dumpRow(d[2], 0));
  EXPECT_EQ(dumpRow(d[3], 8), "inverse: 3,4-11");
}

TEST_F(ListWindowScreens, TenNamesPageBySix) {
  const std::vector<std::string> d = dumps("<End><Up><Up><Up><Up><Up><Up><Esc>", kNames);
  ASSERT_EQ(d.size(), 8u);
  EXPECT_EQ(dumpRow(d[0], 6), "   \u2551echo     \u2551                          ");
  // Six names and two frame lines fill the eight rows of the display.
  EXPECT_EQ(dumpRow(d[0], 7),
            "   \u255a\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u255d"
            "                          ");
  // End: the page ends with india.
  EXPECT_EQ(dumpRow(d[1], 1), "   \u2551delta    \u2551                          ");
  EXPECT_EQ(dumpRow(d[1], 6), "   \u2551india    \u2551                          ");
  EXPECT_EQ(dumpRow(d[1], 8), "inverse: 6,4-11");
  // Up five times stays on the page; the sixth moves it up by one.
  EXPECT_EQ(dumpRow(d[6], 8), "inverse: 1,4-11");
  EXPECT_EQ(dumpRow(d[6], 1), "   \u2551delta    \u2551                          ");
  EXPECT_EQ(dumpRow(d[7], 1), "   \u2551charlie  \u2551                          ");
  EXPECT_EQ(dumpRow(d[7], 8), "inverse: 1,4-11");
}

}  // namespace
