/*
 * Lets the user pick one entry from a table of fixed-size texts shown in a framed box, either a
 * plain menu or a scrolling list. Both windows draw the frame, then loop on waitKey, change the
 * selection, repaint the affected rows and return an index or -1. The scrolling list keeps its
 * position in one ListView: key handling computes a new selection and page start, and the drawing
 * helpers read them back. Screen saving comes before the first drawing and is paired with a
 * restore on the way out. Callers tell the ways of closing apart by console::lastKey, which is
 * cleared on entry.
 */
#include "app/list_window.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/screen_utils.h"
#include "console/text.h"

namespace app {

namespace {

// Number of entries before the empty one.
int countEntries(const char* entries, int entrySize) {
  // Steps by entrySize and tests the first byte of each entry, so the table must end with an empty
  // entry; without one the scan runs past its end.
  int n = 0;
  while (entries[static_cast<std::size_t>(n) * static_cast<std::size_t>(entrySize)] != '\0') ++n;
  return n;
}

// The first entry whose text holds the character, or -1.
int entryHolding(const char* entries, int entrySize, int count, char wanted) {
  // The comparison is exact in letter case. A character held by several entries picks the earliest
  // one.
  for (int i = 0; i < count; ++i) {
    const char* entry = entries + static_cast<std::size_t>(i) * static_cast<std::size_t>(entrySize);
    // strnlen stops at the entry's own size, so a text that fills its slot without a zero byte
    // does not let the search run on into the next entry.
    if (std::memchr(entry, wanted, strnlen(entry, static_cast<std::size_t>(entrySize))) !=
        nullptr) {
      return i;
    }
  }
  return -1;
}

}  // namespace

int menuWindow(std::string_view title, int row, int column, const char* entries, int entrySize,
               int restore) {
  // Cleared before the argument check, so a -1 for an unusable table leaves 0 here, while a -1
  // after Escape leaves keyEscape.
  console::lastKey = 0;
  if (entries == nullptr || entrySize <= 0) return -1;
  const int count = countEntries(entries, entrySize);
  // Must come before the frame is drawn, or the saved copy would already hold the menu.
  if (restore) console::saveScreen(0);
  // The 2 added each way is the frame: 6 entries of 23 bytes give a box 25 wide and 8 high, with
  // the texts starting one row and one column inside it.
  console::drawTitledBox(title, column, row, entrySize + 2, count + 2);
  int selected = 0;
  for (int i = 0; i < count; ++i) {
    console::writeItem(row + 1 + i, column + 1, entries, i, entrySize, i == selected);
  }
  // The exits from the key loop go through here, so a saved screen is put back whichever key ends
  // the menu.
  auto close = [&](int result) {
    if (restore) console::restoreScreen();
    return result;
  };
  for (;;) {
    int16_t code = 0, character = 0;
    console::waitKey(code, character);
    int next = selected;
    // At the first entry Up goes to count - 1. For an empty table that is -1, which the count test
    // at the end of the loop keeps from being selected.
    if (code == console::scanUp && character == 0) {
      next = selected > 0 ? selected - 1 : count - 1;
    } else if (code == console::scanDown && character == 0) {
      next = selected + 1 < count ? selected + 1 : 0;
    } else if (code == console::keys().keyEnter && character == 0) {
      // Takes the highlight off before leaving; this stays visible when restore is 0 and the menu
      // remains on the screen.
      console::writeItem(row + 1 + selected, column + 1, entries, selected, entrySize, 0);
      return close(selected);
    } else if (code == console::keys().keyEscape && character == 0) {
      console::lastKey = console::keys().keyEscape;
      return close(-1);
    } else if (code == 0 && character != 0 && character != ' ') {
      int c = character;
      // ASCII lower case becomes upper case, 'p' (112) to 'P' (80). As the entries are matched
      // exactly, a typed letter finds capitals in them, not small letters.
      if (c >= 'a' && c <= 'z') c -= 32;
      const int found = entryHolding(entries, entrySize, count, static_cast<char>(c));
      if (found >= 0) {
        console::writeItem(row + 1 + selected, column + 1, entries, selected, entrySize, 0);
        return close(found);
      }
    }
    // With a single entry the wrapped index equals the old one, so nothing is redrawn.
    if (count > 0 && next != selected) {
      console::writeItem(row + 1 + selected, column + 1, entries, selected, entrySize, 0);
      selected = next;
      console::writeItem(row + 1 + selected, column + 1, entries, selected, entrySize, 1);
    }
  }
}

}  // namespace app

namespace app {

namespace {

// The entry at index i of a table of fixed-size entries.
const char* entryAt(const char* entries, int entrySize, int i) {
  // The product is formed in size_t so that a large table does not overflow int; i must not be
  // negative.
  return entries + static_cast<std::size_t>(i) * static_cast<std::size_t>(entrySize);
}

// Text of entry i, ending at its zero byte or its size.
std::string_view entryText(const char* entries, int entrySize, int i) {
  const char* e = entryAt(entries, entrySize, i);
  return std::string_view(e, strnlen(e, static_cast<std::size_t>(entrySize)));
}

// One list window on the display: where it is and what it shows.
struct ListView {
  // Borrowed from the caller, and must stay valid while the window is open.
  const char* entries;
  int entrySize;
  int count;
  int top;
  int left;
  int rows;
  // Kept within pageStart to pageStart + rows - 1, so the highlight is on the visible page. It is
  // 0 for an empty list.
  int selected;
  // Index of the entry on the first row inside the frame.
  int pageStart;
};

// Draws the row of the page that shows entry i (nothing when i is not on the page);
// a row past the last entry is blanked.
void drawListRow(const ListView& v, int i) {
  if (i < v.pageStart || i >= v.pageStart + v.rows) return;
  // With top 2 and pageStart 4, entry 6 lands on display row 2 + 1 + 2 = 5.
  const int row = v.top + 1 + (i - v.pageStart);
  if (i < v.count) {
    console::writeItem(row, v.left + 1, v.entries, i, v.entrySize, i == v.selected);
  } else {
    const char blank[1] = {'\0'};
    console::writeItem(row, v.left + 1, blank, 0, v.entrySize, 0);
  }
}

void drawListPage(const ListView& v) {
  for (int i = v.pageStart; i < v.pageStart + v.rows; ++i) drawListRow(v, i);
}

// Moves the selection to next, redrawing the page when its start changed and only
// the old and the new selected rows otherwise.
void moveSelection(ListView& v, int next, int pageStart) {
  // The old index is kept and v.selected changed before drawing, because drawListRow highlights
  // whichever entry equals v.selected; redrawing the old row then clears its highlight.
  const int old = v.selected;
  v.selected = next;
  if (pageStart != v.pageStart) {
    v.pageStart = pageStart;
    drawListPage(v);
  } else {
    drawListRow(v, old);
    drawListRow(v, next);
  }
}

// The page start that ends the page with the last entry (0 for a short list).
int lastPageStart(const ListView& v) {
  return v.count > v.rows ? v.count - v.rows : 0;
}

void selectFirst(ListView& v) {
  moveSelection(v, 0, 0);
}

void selectLast(ListView& v) {
  const int last = v.count - 1;
  // The page stays put when the last entry is already on it. With 20 entries and 6 rows, a page
  // starting at 0 moves to 14.
  moveSelection(v, last, last >= v.pageStart + v.rows ? lastPageStart(v) : v.pageStart);
}

// The first entry that begins with the search text (letter case ignored), or -1.
int entryBeginningWith(const ListView& v, std::string_view searchText) {
  for (int i = 0; i < v.count; ++i) {
    const std::string_view e = entryText(v.entries, v.entrySize, i);
    // The length test keeps shorter entries from matching. An empty search text matches entry 0,
    // so erasing the whole text selects the first entry.
    if (e.size() >= searchText.size() &&
        text::equalsIgnoreCase(e.substr(0, searchText.size()), searchText)) {
      return i;
    }
  }
  return -1;
}

// The search text over the frame's top line, the rest of the entry width as frame.
void showSearchText(const ListView& v, std::string_view searchText) {
  std::string line(searchText);
  // Fills up to entrySize - 1 characters, which restores frame under letters just erased: size 13
  // with "AB" gives 2 letters and 10 frame characters. The size must be at least 1, since a
  // negative limit would turn into a huge unsigned one.
  while (line.size() < static_cast<std::size_t>(v.entrySize - 1)) {
    line.push_back(static_cast<char>(console::kFrameHorizontal));
  }
  console::writeText(line, v.top, v.left + 1, -1, console::AttrNormal, console::KeepCursor);
}

}  // namespace

int listWindow(std::string_view title, const char* entries, int entrySize, int count, int top,
               int left, int search, const int& stop, int visibleRows, int firstSelection,
               int wrap) {
  console::lastKey = 0;
  if (entries == nullptr || entrySize < 1) {
    // An unusable table reports itself like Escape, unlike menuWindow, which leaves lastKey at 0.
    console::lastKey = console::keys().keyEscape;
    return -1;
  }
  if (count < 0) count = 0;
  if (visibleRows < 1) visibleRows = 1;
  // A first selection outside the table starts on its nearest entry.
  if (firstSelection >= count) firstSelection = count - 1;
  // Has to follow the upper limit: an empty table makes that one -1, and this raises it to 0.
  if (firstSelection < 0) firstSelection = 0;
  console::saveScreen(0);
  console::drawTitledBox(title, left, top, entrySize + 2, visibleRows + 2);
  // A selection beyond the first page becomes the top row itself: with 20 entries and 6 rows,
  // selection 18 shows entries 18 and 19 above four blank rows.
  ListView v{
      entries,        entrySize,
      count,          top,
      left,           visibleRows,
      firstSelection, firstSelection < count && firstSelection < visibleRows ? 0 : firstSelection};
  drawListPage(v);

  FixedText<255> searchText;
  // The longest text an entry can hold beside its zero byte; a longer search could not match.
  const std::size_t searchLimit = static_cast<std::size_t>(entrySize - 1);
  const console::KeyCodes& k = console::keys();
  for (;;) {
    int16_t code = 0, character = 0;
    // stop is a reference, so a change made during the wait is seen by the test below.
    console::waitKey(code, character, stop);
    if (code == 0 && character == 0) {
      // The wait ended without a key (stop flag or a download); nothing to act on.
      if (stop) {
        // lastKey is still 0 here, which tells a stop from Escape although both return -1.
        console::restoreScreen();
        return -1;
      }
      continue;
    }
    if (character == 0 && code == k.keyEnter) {
      console::lastKey = k.keyEnter;
      console::restoreScreen();
      // Enter on an empty list gives -1 with lastKey set to keyEnter, so test the index as well as
      // the key.
      return count > 0 ? v.selected : -1;
    }
    if (character == 0 && code == k.keyEscape) {
      console::lastKey = k.keyEscape;
      console::restoreScreen();
      return -1;
    }
    const bool move = character == 0 && (code == console::scanHome || code == console::scanEnd ||
                                         code == console::scanUp || code == console::scanDown ||
                                         code == console::scanPgUp || code == console::scanPgDn);
    if (move) {
      // The steps below need at least one entry, as last would be -1 here.
      if (count == 0) continue;
      // Moving ends the search, so the next typed character begins a new text.
      searchText.clear();
      const int last = count - 1;
      switch (code) {
        case console::scanHome:
          selectFirst(v);
          break;
        case console::scanEnd:
          selectLast(v);
          break;
        case console::scanUp:
          if (v.selected == 0) {
            if (wrap) selectLast(v);
          } else {
            const int next = v.selected - 1;
            // Going above the page scrolls it by one row; otherwise two rows are repainted.
            moveSelection(v, next, next < v.pageStart ? v.pageStart - 1 : v.pageStart);
          }
          break;
        case console::scanDown:
          if (v.selected == last) {
            if (wrap) selectFirst(v);
          } else {
            const int next = v.selected + 1;
            moveSelection(v, next, next >= v.pageStart + v.rows ? v.pageStart + 1 : v.pageStart);
          }
          break;
        case console::scanPgUp:
          if (v.selected == 0 && wrap) {
            selectLast(v);
          } else if (v.selected - v.rows >= v.pageStart) {
            moveSelection(v, v.selected - v.rows, v.pageStart);
          } else if (v.pageStart - v.rows >= 0) {
            // Both values drop by a page, so the highlight keeps its row: with 6 rows, page 8 and
            // selection 10 become 2 and 4.
            moveSelection(v, v.selected - v.rows, v.pageStart - v.rows);
          } else {
            moveSelection(v, 0, 0);
          }
          break;
        default:  // PgDn
          if (v.selected == last && wrap) {
            selectFirst(v);
          } else {
            // With 20 entries and 6 rows, selection 2 on page 0 goes to 8 on page 6, then 14 on
            // page 12. The next press is cut to 19; no full page remains, so the page starts at
            // 14.
            const int next = std::min(v.selected + v.rows, last);
            if (next < v.pageStart + v.rows) {
              moveSelection(v, next, v.pageStart);
            } else if (v.pageStart + 2 * v.rows <= count) {
              moveSelection(v, next, v.pageStart + v.rows);
            } else {
              moveSelection(v, last, lastPageStart(v));
            }
          }
          break;
      }
      continue;
    }
    if (!search) continue;
    // Backspace; the shortened text is searched again below.
    if (character == 8) {
      if (!searchText.empty()) searchText.truncate(searchText.size() - 1);
    } else if (character >= 32 && character <= 127) {
      // At the limit the character is dropped and the unchanged text is searched again.
      if (searchText.size() < searchLimit) searchText.push_back(static_cast<char>(character));
    } else {
      continue;
    }
    const int found = entryBeginningWith(v, searchText.view());
    if (found >= 0) {
      v.selected = found;
      // The match goes to the top row unless the page would run past the end: with 20 entries and
      // 6 rows, match 10 starts page 10, but match 17 starts page 14.
      v.pageStart = found + v.rows > count ? lastPageStart(v) : found;
      drawListPage(v);
    } else if (!searchText.empty()) {
      // Takes back the character that matched nothing, so the text shown remains the beginning of
      // some entry. The empty test covers Backspace in an empty list.
      searchText.truncate(searchText.size() - 1);
    }
    showSearchText(v, searchText.view());
  }
}

int placeListWindow(int row, int column, const char* entries, int entrySize, int firstSelection) {
  // A null table leaves n at 0, and listWindow then returns -1 with lastKey set to keyEscape.
  int n = 0;
  if (entries != nullptr && entrySize > 0) {
    while (entryAt(entries, entrySize, n)[0] != '\0') ++n;
  }
  const int rows = std::min(n, 6);
  int left = column + 3;
  // For size 13, column 10 gives left 13, while column 25 reaches the limit (38) and gives 34 - 13
  // = 21.
  if (entrySize + column >= 35) left = std::max(34 - entrySize, 1);
  int top = row - 3;
  // Row 5 with 4 entries passes 7 and gives top 1; row 7 with 20 entries gives -8, raised to 0
  // below.
  if (n + row > 7) top = row - std::min(n, 15);
  if (top < 0) top = 0;
  return listWindow("", entries, entrySize, n, top, left, 1, console::stopFlag, rows,
                    firstSelection, 1);
}

}  // namespace app
