/*
 * Drives editField() with scripted keys and checks the value, the result, the key that ended the
 * edit, the cursor position and the display. Keys are queued before the call, since the edit takes
 * them until one ends it; typed() turns the case of letters so that they arrive as written in the
 * tables. One table covers plain editing, the other the mode in which Home opens a look-up list.
 * Separate tests cover the keypad's previous-field key and what stands on the screen after an
 * edit.
 */
#include "app/field_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "app/lookup_list.h"
#include "app_fixture.h"
#include "interactive_support.h"
#include "sources/database.h"

namespace {

const std::string kAll = [] {
  std::string s;
  for (int c = 32; c <= 255; ++c) s.push_back(static_cast<char>(c));
  return s;
}();
const std::string kQuantity = "0123456789 ";
// Code 39's characters: capitals only.
const std::string kCapitals = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

struct EditCase {
  const char* name;
  const char* start;
  const char* keys;  // as typed
  // The number of places. Typing on the last one overwrites it, so ABCDEF with 4 places gives
  // ABCF.
  int maxLength;
  int width;
  const std::string& allowed;
  const char* want;
  // 0 after Escape, 1 for the other keys that end the edit.
  int result;
  int lastKey;  // -1: keyEnter
  int editPos;
  // The first place shown. It moves by 10 when the cursor leaves the 16 columns: place 16 is
  // outside a view from 0, so the view starts at 10 and the cursor stands in column 6. It goes no
  // further than the maximum less the width, 20 - 16 = 4 for a value of 20 places.
  int viewStart;
};

// A typed character replaces the whole value only if no other key came before it: X on ABC gives
// X, but after Right, Left, Ins or F1 it is entered into the old value. A refused character does
// not count, so A25 on a quantity of 1 still gives 25. Characters that are not allowed are refused
// when typed but become blanks in the start value: ab*c becomes AB C.
const EditCase kEditCases[] = {
    {"the first typed key replaces the value", "ABC", "X<Enter>", 10, 16, kAll, "X", 1, -1, 1, 0},
    {"Right first, then X overwrites", "ABC", "<Right>X<Enter>", 10, 16, kAll, "AXC", 1, -1, 2, 0},
    {"insert at the start, cut to the maximum", "ABC", "<Ins>Z<Enter>", 3, 16, kAll, "ZAB", 1, -1,
     1, 0},
    {"insert toggles back to overwrite", "ABC", "<Ins><Ins>Z<Enter>", 3, 16, kAll, "ZBC", 1, -1, 1,
     0},
    {"End behind the last character", "AB", "<End><Enter>", 5, 16, kAll, "AB", 1, -1, 2, 0},
    {"End on a blank value: the second place", "", "<End><Enter>", 5, 16, kAll, "", 1, -1, 1, 0},
    {"End on a full value stays on the last place", "ABCDE", "<End>Q<Enter>", 5, 16, kAll, "ABCDQ",
     1, -1, 4, 0},
    {"Delete on the first character", "ABCDE", "<Del><Enter>", 5, 16, kAll, "BCDE", 1, -1, 0, 0},
    {"Delete, then Q at the last place", "ABCDE", "<Del><End>Q<Enter>", 5, 16, kAll, "BCDEQ", 1, -1,
     4, 0},
    {"backspace removes the character before the cursor", "ABC", "<End><BS><Enter>", 5, 16, kAll,
     "AB", 1, -1, 2, 0},
    {"backspace on the first place does nothing", "ABC", "<BS><Enter>", 5, 16, kAll, "ABC", 1, -1,
     0, 0},
    {"Left stops at the first place", "ABC", "<Left>X<Enter>", 5, 16, kAll, "XBC", 1, -1, 1, 0},
    {"Right stops at the last place", "AB", "<Right><Right><Right>Z<Enter>", 3, 16, kAll, "ABZ", 1,
     -1, 2, 0},
    {"Home back to the start", "ABC", "<End><Home>Z<Enter>", 5, 16, kAll, "ZBC", 1, -1, 1, 0},
    {"typing stops at the last place", "", "ABCDEF<Enter>", 4, 16, kAll, "ABCF", 1, -1, 3, 0},
    {"quantity refuses a letter", "1", "A<Enter>", 5, 16, kQuantity, "1", 1, -1, 0, 0},
    {"quantity takes digits after a refused letter", "1", "A25<Enter>", 5, 16, kQuantity, "25", 1,
     -1, 2, 0},
    {"a lower-case letter is entered as its capital", "", "ab1<Enter>", 10, 16, kCapitals, "AB1", 1,
     -1, 3, 0},
    {"a character without an allowed capital is refused", "", "A*B<Enter>", 10, 16, kCapitals, "AB",
     1, -1, 2, 0},
    {"start value cleaned: capitals and blanks", "ab*c", "<Enter>", 10, 16, kCapitals, "AB C", 1,
     -1, 0, 0},
    {"a longer start value is cut to the maximum", "ABCDEFGH", "<Enter>", 5, 16, kAll, "ABCDE", 1,
     -1, 0, 0},
    {"trailing blanks removed, inner ones kept", "A B  ", "<Enter>", 10, 16, kAll, "A B", 1, -1, 0,
     0},
    {"Escape keeps the value", "ABC", "XY<Esc>", 10, 16, kAll, "ABC", 0, 1, 2, 0},
    {"Up ends with 72", "ABC", "<Up>", 10, 16, kAll, "ABC", 1, 72, 0, 0},
    {"Down ends with 80", "ABC", "<Down>", 10, 16, kAll, "ABC", 1, 80, 0, 0},
    {"the next-field key ends with 80", "ABC", "<Tab>", 10, 16, kAll, "ABC", 1, 80, 0, 0},
    {"code 66 ends the edit", "ABC", "<F8>", 10, 16, kAll, "ABC", 1, 66, 0, 0},
    {"other function keys do nothing", "ABC", "<F1><F2><F10>X<Enter>", 10, 16, kAll, "XBC", 1, -1,
     1, 0},
    {"Home in plain mode does not end the edit", "ABC", "<Home><Enter>", 10, 16, kAll, "ABC", 1, -1,
     0, 0},
    {"the 16th character scrolls the view by 10", "", "ABCDEFGHIJKLMNOP<Enter>", 40, 16, kAll,
     "ABCDEFGHIJKLMNOP", 1, -1, 16, 10},
    {"Left past the view's edge scrolls back by 10", "",
     "ABCDEFGHIJKLMNOP<Left><Left><Left><Left>"
     "<Left><Left><Left><Enter>",
     40, 16, kAll, "ABCDEFGHIJKLMNOP", 1, -1, 9, 0},
    {"the last place of a long value stays in view", "", "ABCDEFGHIJKLMNOPQRST<Enter>", 20, 16,
     kAll, "ABCDEFGHIJKLMNOPQRST", 1, -1, 19, 4},
    {"End on a long value", "ABCDEFGHIJKLMNOPQRSTUVWXY", "<End><Enter>", 40, 16, kAll,
     "ABCDEFGHIJKLMNOPQRSTUVWXY", 1, -1, 25, 10},
    {"a maximum length of 0 edits nothing", "", "AB<Left><Right><End><Del><BS><Ins>C<Enter>", 0, 16,
     kAll, "", 1, -1, 0, 0},
    {"a maximum beyond the value's room is held at it", "", "AB<Enter>", 205, 16, kAll, "AB", 1, -1,
     2, 0},
};

class FieldEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::resetAll();
    app::resetEditor();
  }
  void TearDown() override { apptest::resetAll(); }
};

TEST_F(FieldEditorTest, KeyTable) {
  for (const EditCase& c : kEditCases) {
    SCOPED_TRACE(c.name);
    apptest::resetAll();
    console::queueKeyScript(apptest::typed(c.keys));
    app::EditText value(c.start);
    const int result =
        app::editField(3, 20, c.width, value, c.allowed, "", "", app::EditPlain, c.maxLength);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(value.str(), c.want);
    EXPECT_EQ(console::lastKey, c.lastKey == -1 ? console::keys().keyEnter : c.lastKey);
    const app::EditorState& s = app::editorState();
    EXPECT_EQ(s.editPos, c.editPos);
    EXPECT_EQ(s.viewStart, c.viewStart);
    // The cursor column counts from the view's start, not from the edge of the screen.
    EXPECT_EQ(s.editColumn, s.editPos - s.viewStart);
    EXPECT_EQ(s.chosenRecord, -1);
    EXPECT_EQ(console::keysWaiting(), 0);
    EXPECT_TRUE(console::screen().cursorHidden);
  }
}

TEST_F(FieldEditorTest, PreviousFieldKeyOfTheKeypadEndsWith72) {
  // With these codes Tab ends the edit as Up does, while in KeyTable it ends with 80, as Down
  // does.
  console::setKeyCodes(0);
  console::queueKeyScript("<Tab>");  // scan code 15: the keypad's previous-field key
  app::EditText value("ABC");
  EXPECT_EQ(app::editField(3, 20, 16, value, kAll, "", "", app::EditPlain, 10), 1);
  EXPECT_EQ(console::lastKey, 72);
}

// The field shows inverse while it is edited, the cursor on the character being typed.
TEST_F(FieldEditorTest, ScrolledFieldOnTheDisplay) {
  // The three calls add up to one script: 16 letters, F1 and Escape. Escape ends the edit without
  // the normal redraw that Enter brings, so the screen still shows the scrolled, inverse field
  // after the return.
  console::queueKeyScript(apptest::typed("ABCDEFGHIJKLMNOP"));
  console::queueKey(console::KeyExtended, 59);  // F1 redraws; the dump shows the state
  app::EditText value;
  console::queueKeyScript("<Esc>");
  EXPECT_EQ(app::editField(3, 20, 16, value, kAll, "", "", app::EditPlain, 40), 0);
  // After the 16th character the view starts at the 11th: K to P, then blanks.
  EXPECT_EQ(console::screenRow(3).substr(20, 16), "KLMNOP          ");
  for (int c = 20; c < 36; ++c) EXPECT_EQ(console::screen().attributes[3][c], console::AttrInverse);
  EXPECT_EQ(console::screen().attributes[3][36], console::AttrNormal);
  // Field column 20 plus place 16 less view start 10.
  EXPECT_EQ(console::screen().cursorColumn, 26);
}

TEST_F(FieldEditorTest, FinishedFieldIsDrawnNormalFromItsStart) {
  // The digits show how far the redraw reaches: columns 20 to 36 change, and 789 from column 37 on
  // stays.
  console::writeText("0123456789012345678901234567890123456789", 3, 0, -1, console::AttrNormal,
                     console::KeepCursor);
  console::queueKeyScript(apptest::typed("ABCDEFGHIJKLMNOPQ<Enter>"));
  app::EditText value;
  EXPECT_EQ(app::editField(3, 20, 16, value, kAll, "", "", app::EditPlain, 40), 1);
  // The field and one column more: blanks over 16 columns, then 17 characters.
  EXPECT_EQ(console::screenRow(3), "01234567890123456789ABCDEFGHIJKLMNOPQ789");
  EXPECT_EQ(console::screen().attributes[3][20], console::AttrNormal);
}

TEST_F(FieldEditorTest, MaximumLengthZeroWritesNothingOnTheDisplay) {
  const std::string row = "0123456789012345678901234567890123456789";
  // Filled first, so that even a blank written into the field would show.
  console::writeText(row, 3, 0, -1, console::AttrNormal, console::KeepCursor);
  console::queueKeyScript(apptest::typed("AB<Del><BS><End><Right><Enter>"));
  app::EditText value;
  EXPECT_EQ(app::editField(3, 20, 16, value, kAll, "", "", app::EditPlain, 0), 1);
  EXPECT_EQ(console::screenRow(3), row);
  EXPECT_EQ(value.str(), "");
}

// The edit starts with B1, which the list places on B100, record 3. Enter in the list copies the
// key and ends the edit. Escape ends it too, with 71 and no record, yet the result stays 1, unlike
// after Escape in the field itself.
struct LookUpModeCase {
  const char* name;
  const char* table;
  const char* keys;  // as typed
  const char* want;
  int lastKey;  // -1: keyEnter
  int chosenRecord;
};

// parts.db: A100 A200 B100 B150 B200 C300 D400 E500 by CODE.
const LookUpModeCase kLookUpModeCases[] = {
    {"the list starts at the value's record; Down and Enter pick the next", "parts",
     "<Home><Down><Enter>", "B150", -1, 4},
    {"Escape in the list keeps the value and ends with Home's code", "parts", "<Home><Down><Esc>",
     "B1", 71, -1},
    {"another key closes the list: the record is chosen, the value kept", "parts",
     "<Home><End><F1>", "B1", -1, 8},
    {"a table that does not open ends as after Enter", "nosuch", "<Home>.", "B1", -1, -1},
    {"typing and Enter without the list", "parts", "C3<Enter>", "C3", -1, -1},
};

TEST_F(FieldEditorTest, LookUpModeTable) {
  apptest::TempDirectory dir("quillbox_editor_lookup");
  apptest::copyFixtures(dir.path, {"parts.db"});
  for (const LookUpModeCase& c : kLookUpModeCases) {
    SCOPED_TRACE(c.name);
    apptest::resetAll();
    // A table stays open after its list closes, so the next row must not find the one before.
    sources::resetDatabase(sources::database());
    console::queueKeyScript(apptest::typed(c.keys));
    app::EditText value("B1");
    EXPECT_EQ(app::editField(2, 20, 16, value, kAll, c.table, "CODE", app::EditLookUp, 6), 1);
    EXPECT_EQ(value.str(), c.want);
    EXPECT_EQ(console::lastKey, c.lastKey == -1 ? console::keys().keyEnter : c.lastKey);
    EXPECT_EQ(app::editorState().chosenRecord, c.chosenRecord);
    EXPECT_EQ(console::keysWaiting(), 0);
    // The list is shown on a screen of its own, which goes when it closes.
    EXPECT_EQ(console::savedScreens(), 0);
  }
  // TearDown() does not reset the database, so the open table is dropped here, before dir goes out
  // of scope.
  sources::resetDatabase(sources::database());
}

}  // namespace
