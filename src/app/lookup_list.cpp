#include "app/lookup_list.h"

#include <algorithm>
#include <string>

#include "console/code_page.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "console/screen_utils.h"
#include "sources/database.h"

namespace app {

namespace {

LookUpListState gList;

// Column c of record n, converted for the display.
std::string columnValue(int32_t n, int c) {
  sources::DatabaseValue v;
  if (!sources::seekRecord(sources::database(), n)) return std::string();
  sources::readColumn(sources::database(), c, v);
  return console::convertToDisplay(v.view());
}

int columnWidth(int c) {
  const sources::DatabaseTable& t = sources::database().table;
  if (c < 0 || c >= t.columnCount) return 0;
  return t.columns[static_cast<std::size_t>(c)].width;
}

// A value filled with blanks to the width.
std::string padded(std::string v, int width) {
  if (width > 0 && v.size() < static_cast<std::size_t>(width)) {
    v.resize(static_cast<std::size_t>(width), ' ');
  }
  return v;
}

// The shown column, then ",", and each further column while the line is shorter than
// the row; cut at the row.
std::string recordLine(int32_t n) {
  const int columns = sources::database().table.columnCount;
  std::string line = padded(columnValue(n, gList.shownColumn), columnWidth(gList.shownColumn));
  for (int c = gList.firstFurtherColumn; c < columns; ++c) {
    if (line.size() >= static_cast<std::size_t>(kLookUpLineWidth)) break;
    if (c == gList.shownColumn) continue;
    line += ",";
    line += padded(columnValue(n, c), columnWidth(c));
  }
  if (line.size() > static_cast<std::size_t>(kLookUpLineWidth)) line.resize(kLookUpLineWidth);
  return line;
}

int32_t recordCount() {
  return sources::database().table.recordCount;
}
int32_t pageFirst() {
  return gList.selectedRecord - gList.selectedRow;
}

// Row r (0 to 5) of the page showing record n: blanked over the line's width, then the
// record's line, inverse for the selection. A row past the last record stays blank.
void drawRecordRow(int r, int32_t n) {
  std::string line;
  if (n >= 1 && n <= recordCount()) line = recordLine(n);
  console::writeItem(1 + r, 1, line.c_str(), 0, kLookUpLineWidth + 1,
                     n == gList.selectedRecord && n <= recordCount());
}

void drawPage() {
  const int32_t first = pageFirst();
  for (int r = 0; r < kLookUpRows; ++r) drawRecordRow(r, first + r);
}

// Moves the selection within the page: only the two rows change.
void moveOnPage(int32_t next, int row) {
  const int32_t old = gList.selectedRecord;
  const int oldRow = gList.selectedRow;
  gList.selectedRecord = next;
  gList.selectedRow = row;
  drawRecordRow(oldRow, old);
  drawRecordRow(row, next);
}

// A new page from first with the selection on row, or on the last record drawn when
// fewer records remain.
void showPage(int32_t first, int row) {
  gList.selectedRow = row;
  gList.selectedRecord = first + row;
  if (gList.selectedRecord > recordCount()) {
    gList.selectedRecord = std::max<int32_t>(recordCount(), first);
    gList.selectedRow = static_cast<int>(gList.selectedRecord - first);
  }
  drawPage();
}

// The search text over the frame's top line, the corner again when it is empty.
void showSearchText() {
  const int width = std::min(gList.shownWidth - 1, kLookUpLineWidth);
  if (width > 0) {
    const char blank[1] = {'\0'};
    console::writeItem(0, 1, blank, 0, width + 1, 0);
  }
  if (!gList.searchText.empty()) {
    const std::string shown = gList.searchText.str().substr(0, static_cast<std::size_t>(width));
    console::writeText(shown, 0, 1, -1, console::AttrNormal, console::KeepCursor);
  } else {
    const std::string corner(1, static_cast<char>(console::kFrameTopLeft));
    console::writeText(corner, 0, 0, -1, console::AttrNormal, console::KeepCursor);
  }
}

// Columns from the first further one on that a line would show, the shown one skipped.
int furtherColumnsLeft() {
  int n = 0;
  for (int c = gList.firstFurtherColumn; c < sources::database().table.columnCount; ++c) {
    if (c != gList.shownColumn) ++n;
  }
  return n;
}

// The record that the table's first column search finds for key (or where it ends).
int32_t search(std::string_view key, sources::DatabaseValue& found) {
  found = text::upperCase(key);
  sources::searchTable(sources::database(), found);
  return sources::database().table.currentRecord;
}

}  // namespace

LookUpListState& lookUpListState() {
  return gList;
}

void resetLookUpList() {
  gList = LookUpListState{};
}

int lookUpList(std::string_view tableName, std::string_view columnName,
               FixedText<label::kValueCapacity>& value) {
  const std::string table = text::upperCase(tableName);
  const std::string column = text::upperCase(columnName);
  if (!sources::openTable(sources::database(), table, console::displaySink())) return 0;

  gList = LookUpListState{};
  int index = 0;
  // Without that column the list shows the first one, the column it searches.
  if (!sources::findColumn(sources::database(), column, index)) index = 0;
  gList.shownColumn = index;
  gList.shownWidth = columnWidth(index) + 1;
  const std::size_t searchLimit =
      std::min<std::size_t>(static_cast<std::size_t>(columnWidth(index)), 999);

  std::string start = value.str();
  while (!start.empty() && start.back() == ' ') start.pop_back();
  sources::DatabaseValue key;
  gList.selectedRecord = recordCount() > 0 ? std::clamp(search(start, key), 1, recordCount()) : 0;
  gList.selectedRow = 0;

  console::lastKey = 0;
  // The list shows its selection by the highlight; the editor's cursor would only wander.
  console::setCursorShape(1, 7, 7);
  std::string title = " " + table + " - " + column;
  if (title.size() > static_cast<std::size_t>(console::kColumns)) title.resize(console::kColumns);
  console::drawTitledBox(title, 0, 0, console::kColumns, console::kRows);
  drawPage();

  const console::KeyCodes& k = console::keys();
  for (;;) {
    int16_t code = 0, character = 0;
    console::waitKey(code, character);
    if (code == 0 && character == 0) continue;
    const int32_t count = recordCount();
    const bool move = character == 0 && (code == console::scanUp || code == console::scanDown ||
                                         code == console::scanPgUp || code == console::scanPgDn ||
                                         code == console::scanHome || code == console::scanEnd);
    if (move) {
      gList.searchText.clear();
      showSearchText();
      if (count < 1) continue;
      const int32_t sel = gList.selectedRecord;
      switch (code) {
        case console::scanUp:
          if (sel <= 1) break;
          if (gList.selectedRow > 0) {
            moveOnPage(sel - 1, gList.selectedRow - 1);
          } else {
            showPage(sel - 1, 0);
          }
          break;
        case console::scanDown:
          if (sel >= count) break;
          if (gList.selectedRow < kLookUpRows - 1) {
            moveOnPage(sel + 1, gList.selectedRow + 1);
          } else {
            showPage(pageFirst() + 1, kLookUpRows - 1);
          }
          break;
        case console::scanPgUp:
          if (pageFirst() - kLookUpRows >= 1) {
            showPage(pageFirst() - kLookUpRows, gList.selectedRow);
          } else {
            showPage(1, 0);
          }
          break;
        case console::scanPgDn:
          showPage(std::min<int32_t>(pageFirst() + kLookUpRows, count), gList.selectedRow);
          break;
        case console::scanHome:
          showPage(1, 0);
          break;
        default:  // End
          showPage(count, 0);
          break;
      }
      continue;
    }
    if (character == 0 && code == console::scanRight) {
      if (furtherColumnsLeft() > 1) ++gList.firstFurtherColumn;
      drawPage();
      continue;
    }
    if (character == 0 && code == console::scanLeft) {
      if (gList.firstFurtherColumn > 1) --gList.firstFurtherColumn;
      drawPage();
      continue;
    }
    if (character == 0 && code == k.keyEnter) {
      if (count >= 1) {
        const std::string picked = columnValue(gList.selectedRecord, gList.shownColumn);
        value = picked;
        sources::database().table.currentRecord = gList.selectedRecord;
      }
      console::lastKey = k.keyEnter;
      return 1;
    }
    if (character == 0 && code == k.keyEscape) {
      console::lastKey = k.keyEscape;
      return -1;
    }
    if (code == k.keyDelete) {
      if (!gList.searchText.empty()) gList.searchText.truncate(gList.searchText.size() - 1);
      showSearchText();
      continue;
    }
    if (code == 0 && character >= 32 && character <= 127) {
      if (gList.searchText.size() >= searchLimit || count < 1) continue;
      gList.searchText.push_back(static_cast<char>(character));
      const std::string wanted = text::upperCase(gList.searchText.view());
      const int32_t found = search(wanted, key);
      if (key.size() >= wanted.size() &&
          text::equalsIgnoreCase(key.view().substr(0, wanted.size()), wanted)) {
        showPage(std::clamp<int32_t>(found, 1, count), 0);
        showSearchText();
      } else {
        // No key begins so: the character is taken back, the selection stays.
        gList.searchText.truncate(gList.searchText.size() - 1);
        if (!gList.searchText.empty()) search(gList.searchText.view(), key);
      }
      continue;
    }
    // Keys that none of the rules take close the list; the highlighted record is
    // the chosen position while the prompt keeps its text.
    console::lastKey = code;
    return 1;
  }
}

}  // namespace app
