/*
 * Draws boxes, list entries and texts on the console's in-memory screen and reads the cells back.
 * The fixture resets that shared screen around each test, so leftover text or attributes cannot
 * affect the next one. Expected characters are bytes of the PC display code page, such as 0xc9 for
 * a double-line corner.
 */
#include "console/screen_utils.h"

#include <gtest/gtest.h>

#include "console/console.h"

namespace {

class ScreenUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { console::resetConsole(); }
  void TearDown() override { console::resetConsole(); }
};

std::string row(int r) {
  return console::screenRow(r);
}
unsigned char cell(int r, int c) {
  return console::screen().cells[r][c];
}
int inverse(int r, int c) {
  return console::screen().attributes[r][c] == console::AttrInverse;
}

TEST_F(ScreenUtilsTest, DrawBoxOverTheWholeWidth) {
  // Puts text where the box's inside will be, so the blanks expected in row 2 show that drawBox
  // clears its interior.
  console::writeText("xxxxxxxx", 2, 0, -1, 2, 1);
  EXPECT_EQ(console::drawBox(0, 1, 39, 3), 1);
  EXPECT_EQ(row(1), "\xc9" + std::string(38, '\xcd') + "\xbb");
  EXPECT_EQ(row(2), "\xba" + std::string(38, ' ') + "\xba");
  EXPECT_EQ(row(3), "\xc8" + std::string(38, '\xcd') + "\xbc");
  EXPECT_FALSE(inverse(2, 3));
  // The top line moves the cursor behind it, the bottom line does not.
  EXPECT_EQ(console::screen().cursorRow, 2);
  EXPECT_EQ(console::screen().cursorColumn, 39);
}

TEST_F(ScreenUtilsTest, TitledBoxCentresItsTitle) {
  console::drawTitledBox("Choices", 0, 0, 40, 8);
  // The title starts at column (40 - 7) / 2 = 16, so column 15 still holds the line. The literals
  // are split because the C of the title is a hex digit and would be read as part of the \xcd
  // escape.
  EXPECT_EQ(row(0).substr(15, 9),
            "\xcd"
            "Choices"
            "\xcd");
  console::clearScreen();
  console::drawTitledBox("Corvane Quillbox", 7, 0, 25, 8);
  EXPECT_EQ(row(0).substr(7, 25),
            "\xc9\xcd\xcd\xcd"
            "Corvane Quillbox"
            "\xcd\xcd\xcd\xcd\xbb");
  // The lower right corner lies at row 0 + 8 - 1 and column 7 + 25 - 1.
  EXPECT_EQ(cell(7, 31), 188);
}

TEST_F(ScreenUtilsTest, WriteItemDrawsABarThenTheEntry) {
  // Entries are 9 bytes apart, padded with zero bytes, so entry 1 starts at offset 9.
  const char table[] = "alpha\0\0\0\0beta\0\0\0\0\0";
  console::writeItem(2, 3, table, 1, 9, 1);
  EXPECT_EQ(row(2).substr(3, 9), "beta     ");
  for (int c = 3; c < 11; ++c) EXPECT_TRUE(inverse(2, c)) << c;
  EXPECT_FALSE(inverse(2, 11));  // width - 1 blanks only
  // The cursor ends behind the text, 3 + 4, and not behind the bar.
  EXPECT_EQ(console::screen().cursorColumn, 7);
  console::writeItem(2, 3, table, 1, 9, 0);
  EXPECT_FALSE(inverse(2, 3));
}

TEST_F(ScreenUtilsTest, WriteItemCutsAnEntryThatFillsItsWidth) {
  // No zero byte ends the entry within its 4 bytes, so the width alone must stop the copy.
  const char table[] = "abcdefghij";
  console::writeItem(0, 0, table, 0, 4, 0);
  EXPECT_EQ(row(0).substr(0, 6), "abcd  ");
}

TEST_F(ScreenUtilsTest, WriteCentredAndWriteAt) {
  console::writeCentred(7, "Press any key to continue");
  EXPECT_EQ(row(7).substr(7, 25), "Press any key to continue");
  EXPECT_EQ(cell(7, 6), ' ');
  // Windows 1252 e acute and a typographic quote through the display table.
  console::writeAt(1, 1, "Caf\xe9 \x93ok\x94");
  EXPECT_EQ(row(1).substr(0, 10), " Caf\x82 \"ok\"");
  console::writeAt(3, 0, std::string(100, 'z'));
  EXPECT_EQ(row(3), std::string(40, 'z'));
}

}  // namespace
