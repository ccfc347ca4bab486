#include "app/field_editor.h"

#include <algorithm>
#include <string>

#include "app/lookup_list.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "console/screen_utils.h"

namespace app {

namespace {

EditorState gEditor;

// Steps by which the view jumps sideways when the cursor passes an edge.
constexpr int kScrollStep = 10;
// The function keys that redraw the field: F1, F3, F4, F5, F7, F9.
constexpr int16_t kRedrawKeys[] = {59, 61, 62, 63, 65, 67};
// A key code that ends the edit with the field left inverse.
constexpr int16_t kKeepInverseCode = 66;

bool isAllowed(std::string_view allowed, int c) {
  return c != 0 && allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

// One edit: where the field is and the value being edited, always maxLength long.
struct Edit {
  int row;
  int column;
  std::string value;
};

// Brings the cursor back into view, then writes the visible part inverse.
void drawField(const Edit& e) {
  EditorState& s = gEditor;
  if (s.editColumn < 0) {
    s.viewStart = static_cast<int16_t>(std::max(s.viewStart - kScrollStep, 0));
    s.editColumn = static_cast<int16_t>(s.editPos - s.viewStart);
  }
  if (s.editColumn >= s.visibleWidth) {
    s.editColumn = static_cast<int16_t>(s.visibleWidth - 1);
    if (s.maxLength > s.visibleWidth) {
      const int step = std::min(s.maxLength - s.editPos - 1, kScrollStep);
      s.editColumn =
          static_cast<int16_t>(std::min(std::max(s.visibleWidth - step, 0), s.visibleWidth - 1));
      s.viewStart = static_cast<int16_t>(s.viewStart + step);
    }
  }
  // The character under the cursor stays in view, also on the last place of a value
  // longer than the field, where the step above comes to nothing.
  if (s.visibleWidth > 0) {
    if (s.editPos < s.viewStart) s.viewStart = s.editPos;
    if (s.editPos - s.viewStart >= s.visibleWidth) {
      s.viewStart = static_cast<int16_t>(s.editPos - s.visibleWidth + 1);
    }
  } else {
    s.viewStart = 0;
  }
  s.editColumn = static_cast<int16_t>(s.editPos - s.viewStart);

  std::string shown = e.value.substr(std::min<std::size_t>(s.viewStart, e.value.size()),
                                     static_cast<std::size_t>(s.visibleWidth));
  shown.resize(static_cast<std::size_t>(s.visibleWidth), ' ');
  if (!shown.empty()) {
    console::writeText(shown, e.row, e.column, -1, console::AttrInverse, console::KeepCursor);
  }
}

// The value from its first character over the field and one column more, as the
// finished field shows it.
void drawFieldPlain(const Edit& e, int inverse) {
  const int width = gEditor.visibleWidth + 1;
  std::string entry = e.value.substr(0, static_cast<std::size_t>(width));
  console::writeItem(e.row, e.column, entry.c_str(), 0, width, inverse);
}

void placeCursor(const Edit& e) {
  console::setCursorPosition(e.row, e.column + gEditor.editColumn, -1);
  console::setCursorShape(0, 7, 7);
}

// Removes the character at pos; the rest moves left and the last place is blank.
void removeAt(Edit& e, int pos) {
  if (pos < 0 || pos >= static_cast<int>(e.value.size())) return;
  e.value.erase(static_cast<std::size_t>(pos), 1);
  e.value.push_back(' ');
}

void enterCharacter(Edit& e, char c) {
  EditorState& s = gEditor;
  if (s.maxLength <= 0) return;
  if (!s.touched) {
    e.value.assign(static_cast<std::size_t>(s.maxLength), ' ');
    drawField(e);
  }
  const std::size_t pos = static_cast<std::size_t>(s.editPos);
  if (s.insertMode) {
    e.value.insert(pos, 1, c);
    e.value.resize(static_cast<std::size_t>(s.maxLength));
  } else {
    e.value[pos] = c;
  }
  s.editPos = static_cast<int16_t>(std::min(s.editPos + 1, s.maxLength - 1));
  s.editColumn = static_cast<int16_t>(std::min(s.editColumn + 1, s.maxLength - 1));
  drawField(e);
}

// End: behind the last non-blank character (on it when it is the last place).
void moveToEnd(Edit& e) {
  EditorState& s = gEditor;
  if (s.maxLength <= 0) return;
  int i = s.maxLength - 1;
  while (i > 0 && e.value[static_cast<std::size_t>(i)] == ' ') --i;
  s.editPos = static_cast<int16_t>(i == s.maxLength - 1 ? i : i + 1);
  if (s.editPos + 1 >= s.visibleWidth) {
    s.editColumn = static_cast<int16_t>(s.visibleWidth - 1);
    s.viewStart = static_cast<int16_t>(s.editPos - s.visibleWidth + 1);
  } else {
    s.viewStart = 0;
    s.editColumn = s.editPos;
  }
  drawField(e);
}

// The end of every edit but Escape: the value cut and without its trailing blanks.
int finishEdit(const Edit& e, EditText& value) {
  std::string v = e.value.substr(0, static_cast<std::size_t>(std::max<int>(gEditor.maxLength, 0)));
  while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
  value = v;
  console::setCursorShape(1, 7, 7);
  return 1;
}

}  // namespace

EditorState& editorState() {
  return gEditor;
}

void resetEditor() {
  gEditor = EditorState{};
}

int editField(int row, int column, int width, EditText& value, std::string_view allowed,
              std::string_view tableName, std::string_view columnName, int mode, int maxLength) {
  EditorState& s = gEditor;
  const console::KeyCodes& k = console::keys();
  console::lastKey = 0;
  // The value cannot hold more than its capacity; a negative length edits nothing.
  maxLength = std::clamp(maxLength, 0, static_cast<int>(EditText::kCapacity));
  s = EditorState{};
  s.maxLength = static_cast<int16_t>(maxLength);
  s.visibleWidth = static_cast<int16_t>(std::clamp(std::min(width, maxLength), 0, maxLength));

  Edit e{row, column, value.str().substr(0, static_cast<std::size_t>(maxLength))};
  for (char& c : e.value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (isAllowed(allowed, u)) continue;
    const unsigned char upper = text::toUpperAscii(u);
    c = isAllowed(allowed, upper) ? static_cast<char>(upper) : ' ';
  }
  e.value.resize(static_cast<std::size_t>(maxLength), ' ');
  drawField(e);

  for (;;) {
    placeCursor(e);
    int16_t code = 0, character = 0;
    console::waitKey(code, character);
    const int typed = character != 0 && character != 224 && code != console::scanHome &&
                      code != kKeepInverseCode && code != k.keyDelete && code != k.keyEscape &&
                      code != k.keyEnter;
    bool entered = false;
    if (typed) {
      const int c = character & 0xff;
      if (isAllowed(allowed, c)) {
        enterCharacter(e, static_cast<char>(c));
        entered = true;
      } else {
        console::teletype("\a");
        const int upper = text::toUpperAscii(static_cast<unsigned char>(c));
        if (c >= 32 && isAllowed(allowed, upper)) {
          enterCharacter(e, static_cast<char>(upper));
          entered = true;
        }
      }
    }
    if (!entered) {
      if (code == console::scanLeft) {
        s.editPos = static_cast<int16_t>(std::max(s.editPos - 1, 0));
        s.editColumn = static_cast<int16_t>(s.editColumn - 1);
        drawField(e);
      } else if (code == console::scanRight) {
        s.editPos = static_cast<int16_t>(std::max(std::min(s.editPos + 1, s.maxLength - 1), 0));
        s.editColumn = static_cast<int16_t>(s.editColumn + 1);
        drawField(e);
      } else if (code == console::scanHome && mode == EditLookUp) {
        console::lastKey = console::scanHome;
        console::saveScreen(1);
        EditText picked(std::string_view(e.value));
        const int listed = lookUpList(tableName, columnName, picked);
        console::restoreScreen();
        // The list leaves its own closing key in lastKey; an edit left through the list's
        // Escape ends with Home's code, so that the prompt screen moves on.
        console::lastKey = console::scanHome;
        if (listed != -1) {
          console::lastKey = k.keyEnter;
          if (listed == 1) {
            s.chosenRecord = lookUpListState().selectedRecord;
            e.value = picked.str();
            e.value.resize(
                std::max<std::size_t>(e.value.size(), static_cast<std::size_t>(maxLength)), ' ');
          }
        }
        drawFieldPlain(e, 0);
        return finishEdit(e, value);
      } else if (code == console::scanHome) {
        s.editPos = s.editColumn = s.viewStart = 0;
        drawField(e);
      } else if (code == console::scanEnd) {
        moveToEnd(e);
      } else if (code == console::scanDelete) {
        removeAt(e, s.editPos);
        drawField(e);
      } else if (code == console::scanInsert) {
        s.insertMode = !s.insertMode;
      } else if (code == k.keyDelete) {
        if (s.editPos > 0) {
          s.editPos = static_cast<int16_t>(s.editPos - 1);
          s.editColumn = static_cast<int16_t>(s.editColumn - 1);
          removeAt(e, s.editPos);
        }
        drawField(e);
      } else if (code == console::scanUp || code == k.keyPreviousField) {
        console::lastKey = console::scanUp;
        drawFieldPlain(e, 0);
        return finishEdit(e, value);
      } else if (code == console::scanDown || code == k.keyNextField) {
        console::lastKey = console::scanDown;
        drawFieldPlain(e, 0);
        return finishEdit(e, value);
      } else if (code == kKeepInverseCode) {
        console::lastKey = kKeepInverseCode;
        drawFieldPlain(e, 1);
        return finishEdit(e, value);
      } else if (code == k.keyEnter) {
        console::lastKey = k.keyEnter;
        drawFieldPlain(e, 0);
        return finishEdit(e, value);
      } else if (code == k.keyEscape) {
        console::lastKey = k.keyEscape;
        console::setCursorShape(1, 7, 7);
        return 0;
      } else if (std::find(std::begin(kRedrawKeys), std::end(kRedrawKeys), code) !=
                 std::end(kRedrawKeys)) {
        drawField(e);
      }
    }
    s.touched = 1;
  }
}

}  // namespace app
