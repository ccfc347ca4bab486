// The field editor: one value typed in place on one display row, in a field of fixed
// screen width that scrolls sideways by up to ten characters, with overwrite and
// insert, a filter of allowed characters and, in look-up mode, the look-up list of a
// database table on Home. Owns the editor state of the edit in progress (and the
// record chosen in the last edit's look-up list).
#pragma once

#include <cstdint>
#include <string_view>

#include "console/text.h"
#include "label/label_model.h"

namespace app {

// The value being edited: a field value at most.
using EditText = FixedText<label::kValueCapacity>;

enum EditMode : int {
  EditPlain = 0,   // edits only
  EditLookUp = 4,  // Home opens the look-up list of the table and column given
};

struct EditorState {
  int16_t editPos = 0;       // index in the value of the character under the cursor
  int16_t editColumn = 0;    // the cursor's column within the visible field
  int16_t visibleWidth = 0;  // min(screen width, maximum length)
  int16_t maxLength = 0;
  int16_t viewStart = 0;      // index of the first character shown
  int insertMode = 0;         // 1: typed characters are inserted
  int touched = 0;            // 0 until the first key of the edit has been handled
  int32_t chosenRecord = -1;  // record picked in the look-up list; -1 when none
};

EditorState& editorState();
void resetEditor();

// Edits value at (row, column) in a field width columns wide. Characters outside
// allowed are refused with the bell (a lower-case letter whose capital is allowed is
// entered as the capital); the first typed character replaces the whole value. During
// the edit the value is maxLength characters (at most the value's capacity) padded
// with blanks; at the end it is cut to maxLength and its trailing blanks and zero bytes
// are removed. A maximum length of 0 edits nothing. Returns 1 when the edit ended with
// Enter, Up, Down, the next/previous-field keys, code 66 or the look-up list (lastKey
// tells which: 72 for Up and previous field, 80 for Down and next field, 71 after a
// look-up list left with Escape); 0 after Escape, the value then unchanged.
int editField(int row, int column, int width, EditText& value, std::string_view allowed,
              std::string_view tableName, std::string_view columnName, int mode, int maxLength);

}  // namespace app
