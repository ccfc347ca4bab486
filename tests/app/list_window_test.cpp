#include "app/list_window.h"

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace {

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
  EXPECT_EQ(console::screen().attributes[2][29], console::AttrInverse);
  EXPECT_EQ(console::screen().attributes[2][30], console::AttrNormal);
}

TEST_F(MenuWindowTest, RestoreFlagBringsTheScreenBack) {
  console::writeText("underneath", 3, 0, -1, 1, 1);
  EXPECT_EQ(run("<Down><Enter>", 1), 1);
  EXPECT_EQ(apptest::shownRow(3), "underneath");
  EXPECT_EQ(console::savedScreens(), 0);
  EXPECT_EQ(run("<Esc>", 1), -1);
  EXPECT_EQ(apptest::shownRow(3), "underneath");
}

}  // namespace
