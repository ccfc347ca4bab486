/*
 * Runs lookUpList() on the fixture parts.db with queued keys and checks the copied value, the
 * record left selected and the lines drawn. The start value picks the first selection by key,
 * further keys move it or search by typed prefix, and the result tells how the list was closed.
 * The screen tests have the console write its dumps to a file while the list runs, then read that
 * file back and compare single lines.
 */
#include "app/lookup_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "app_fixture.h"
#include "interactive_support.h"
#include "sources/database.h"

namespace {

class LookUpListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::resetAll();
    sources::resetDatabase(sources::database());
    app::resetLookUpList();
    apptest::copyFixtures(dir_.path, {"parts.db"});
  }
  void TearDown() override {
    sources::resetDatabase(sources::database());
    apptest::resetAll();
  }
  // A member, so that it exists before SetUp() copies into it and goes only after TearDown() has
  // reset the database.
  apptest::TempDirectory dir_{"quillbox_lookup_list"};
};

struct LookUpCase {
  const char* name;
  const char* start;
  // The column shown and copied. The start value is still looked up by CODE: B100 with DESCR gives
  // Sprocket.
  const char* column;
  const char* keys;  // as typed
  // 1 after Enter or another closing key, -1 after Escape; a table that does not open gives 0.
  int result;
  // Only Enter changes the value. After Escape or F1 it is still the start value, though the
  // selection has moved: B150, Down, Escape leaves B150 with record 5.
  const char* want;
  // Counted from 1. A page is six records: PgDn goes from 1 to 7 and from 2 to 8, PgUp from 8 to
  // 2, and from 4 to 1 because 4 - 6 lies before the start.
  int record;
};

// parts.db: A100 A200 B100 B150 B200 C300 D400 E500 by CODE.
const LookUpCase kLookUpCases[] = {
    {"an empty value starts at the first record", "", "code", "<Enter>", 1, "A100", 1},
    {"the value finds its record", "b150  ", "CODE", "<Enter>", 1, "B150", 4},
    {"a value not in the table starts where the search ended", "B12", "CODE", "<Enter>", 1, "B150",
     4},
    {"the shown column is returned", "B100", "DESCR", "<Enter>", 1, "Sprocket", 3},
    {"Down twice", "", "CODE", "<Down><Down><Enter>", 1, "B100", 3},
    {"Up on the first record stays", "", "CODE", "<Up><Enter>", 1, "A100", 1},
    {"Down on the last record stays", "E500", "CODE", "<Down><Enter>", 1, "E500", 8},
    {"End and Home", "", "CODE", "<End><Enter>", 1, "E500", 8},
    {"Home", "D400", "CODE", "<Home><Enter>", 1, "A100", 1},
    {"PgDn keeps the row", "", "CODE", "<Down><PgDn><Enter>", 1, "E500", 8},
    {"PgDn from the first row", "", "CODE", "<PgDn><Enter>", 1, "D400", 7},
    {"PgUp moves the page up by six", "E500", "CODE", "<PgUp><Enter>", 1, "A200", 2},
    {"PgUp near the start goes to the first record", "B100", "CODE", "<Down><PgUp><Enter>", 1,
     "A100", 1},
    {"typed prefix finds the first record", "", "CODE", "c<Enter>", 1, "C300", 6},
    {"typed prefix of two characters", "", "CODE", "b2<Enter>", 1, "B200", 5},
    {"a prefix no key starts with leaves the selection", "", "CODE", "bx<Enter>", 1, "B100", 3},
    {"a refused first character leaves the selection", "D400", "CODE", "x<Enter>", 1, "D400", 7},
    {"the search text is no longer than the column", "", "CODE", "b1500000<Enter>", 1, "B150", 4},
    {"backspace takes the last character back", "", "CODE", "b1<BS>2<Enter>", 1, "B200", 5},
    {"Escape", "B150", "CODE", "<Down><Esc>", -1, "B150", 5},
    {"another key closes without copying", "B1", "CODE", "<Down><F1>", 1, "B1", 4},
    {"a column the table lacks shows the first", "", "NOSUCH", "<Down><Enter>", 1, "A200", 2},
};

TEST_F(LookUpListTest, KeyTable) {
  for (const LookUpCase& c : kLookUpCases) {
    SCOPED_TRACE(c.name);
    apptest::resetAll();
    sources::resetDatabase(sources::database());
    console::queueKeyScript(apptest::typed(c.keys));
    FixedText<label::kValueCapacity> value(c.start);
    EXPECT_EQ(app::lookUpList("parts", c.column, value), c.result);
    EXPECT_EQ(value.str(), c.want);
    EXPECT_EQ(app::lookUpListState().selectedRecord, c.record);
    EXPECT_EQ(console::keysWaiting(), 0);
    // The table stays open for the print that follows.
    EXPECT_EQ(sources::database().table.tableFileName.str(), "PARTS.db");
  }
}

TEST_F(LookUpListTest, MissingTableReturnsAtOnce) {
  FixedText<label::kValueCapacity> value("A100");
  console::queueKeyScript("<Enter>");
  EXPECT_EQ(app::lookUpList("nosuch", "CODE", value), 0);
  EXPECT_EQ(value.str(), "A100");
  EXPECT_EQ(console::keysWaiting(), 0);  // the file report took the key
}

TEST_F(LookUpListTest, LinesAndColumnScrolling) {
  FixedText<label::kValueCapacity> value("B150");
  console::queueKeyScript("<Right>");
  console::queueKeyScript("<Right><Right><Right><Right>");  // more than one must remain
  console::queueKeyScript("<Left>");
  console::queueKeyScript("<Esc>");
  // The process id keeps test runs at the same time from sharing a file, and an older file of that
  // name is removed so that its dumps are not counted.
  const std::string path = ::testing::TempDir() + "lookup_screens." + std::to_string(getpid());
  std::remove(path.c_str());
  console::setScreensFile(path);
  EXPECT_EQ(app::lookUpList("parts", "DESCR", value), -1);
  console::setScreensFile("");
  const std::string all = apptest::slurp(path);
  std::vector<std::string> dumps;
  // Cuts the file at the lines that start with #. Each dump runs from the line after its mark up
  // to the next mark, its last newline included.
  for (std::size_t at = all.find('#'); at != std::string::npos;) {
    const std::size_t from = all.find('\n', at) + 1;
    const std::size_t next = all.find("\n#", from);
    dumps.push_back(
        all.substr(from, next == std::string::npos ? std::string::npos : next + 1 - from));
    at = next == std::string::npos ? next : next + 1;
  }
  // One dump for each of the seven keys, showing the list before that key acts: dumps[0] is the
  // list as opened, dumps[n] the list after n keys. Escape closes it and adds none.
  ASSERT_EQ(dumps.size(), 7u);
  const std::string side = "\u2551";
  // The shown column, then the others from the second on (the shown one skipped), cut
  // at 38 characters; B150 on the first row, the rows after the last record blank.
  std::string top = "\u2554";
  // 12 + 14 + 12 characters fill the 38 places between the corners.
  for (int i = 0; i < 12; ++i) top += "\u2550";
  top += " PARTS - DESCR";
  for (int i = 0; i < 12; ++i) top += "\u2550";
  EXPECT_EQ(apptest::dumpLine(dumps[0], 0), top + "\u2557");
  EXPECT_EQ(apptest::dumpLine(dumps[0], 1), side + "Bolt M6     ,0.05   ,C2   ,900        " + side);
  // B150 is record 4 on row 1, so the eighth and last record falls on row 5.
  EXPECT_EQ(apptest::dumpLine(dumps[0], 5), side + "Spring      ,0.90   ,E1   ,60         " + side);
  EXPECT_EQ(apptest::dumpLine(dumps[0], 6), side + std::string(38, ' ') + side);
  EXPECT_EQ(apptest::dumpLine(dumps[0], 8), "inverse: 1,1-38");
  // Right: the further columns start one later; the first Right passes over the shown
  // column, so the line does not change.
  EXPECT_EQ(apptest::dumpLine(dumps[1], 1), apptest::dumpLine(dumps[0], 1));
  // The further columns now start at the fourth, which leaves out 0.05; the third Right starts
  // them at the fifth, the last one.
  EXPECT_EQ(apptest::dumpLine(dumps[2], 1), side + "Bolt M6     ,C2   ,900                " + side);
  EXPECT_EQ(apptest::dumpLine(dumps[3], 1), side + "Bolt M6     ,900                      " + side);
  // No further while only one column remains.
  EXPECT_EQ(apptest::dumpLine(dumps[5], 1), apptest::dumpLine(dumps[3], 1));
  // Left: one column earlier.
  EXPECT_EQ(apptest::dumpLine(dumps[6], 1), apptest::dumpLine(dumps[2], 1));
}

// A line longer than the row is cut at 38 characters.
TEST_F(LookUpListTest, LongLineIsCut) {
  FixedText<label::kValueCapacity> value("A100");
  console::queueKeyScript("<Esc>");
  const std::string path = ::testing::TempDir() + "lookup_long." + std::to_string(getpid());
  std::remove(path.c_str());
  console::setScreensFile(path);
  EXPECT_EQ(app::lookUpList("parts", "CODE", value), -1);
  console::setScreensFile("");
  const std::string all = apptest::slurp(path);
  const std::string dump = all.substr(all.find('\n') + 1);
  // The first four columns and their commas take 34 of the 38 places, so the last column gets 4.
  EXPECT_EQ(apptest::dumpLine(dump, 1), "\u2551A100  ,Widget      ,1.50   ,B1   ,12  \u2551");
}

}  // namespace
