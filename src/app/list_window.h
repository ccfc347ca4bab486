// Framed windows in which the user chooses from a list on the 8-row display: the menu
// window of the main menu. Entries come as one table of fixed-size texts, each
// zero-terminated within its size, an empty entry ending the table. The key that
// closed a window is left in console::lastKey.
#pragma once

#include <string_view>

namespace app {

// Shows the entries in a titled frame at (row, column), the first one selected, and
// lets the user choose: Up and Down move (wrapping), Enter takes the selection, a
// typed character (lower-case letters as upper case) takes the first entry that
// contains it. With restore set the screen is saved before and restored after.
// Returns the index chosen; -1 after Escape (lastKey is then keyEscape).
int menuWindow(std::string_view title, int row, int column, const char* entries, int entrySize,
               int restore);

}  // namespace app

namespace app {

// The scrolling list window in which a file is picked: a titled frame at (left, top)
// of visibleRows rows over count entries of entrySize bytes, firstSelection selected.
// Home, End, Up, Down, PgUp and PgDn move (with wrap set, Up on the first entry goes
// to the last, Down on the last to the first, PgUp on the first to the last, PgDn on
// the last to the first); with search set, typed characters build a search text that
// selects the first entry beginning with it (letter case ignored) and is shown over
// the frame's top line. The screen is saved before and restored after; waitKey is
// given the stop flag. Returns the index chosen with Enter (lastKey keyEnter); -1
// after Escape (lastKey keyEscape).
int listWindow(std::string_view title, const char* entries, int entrySize, int count, int top,
               int left, int search, const int& stop, int visibleRows, int firstSelection,
               int wrap);

// Places a listWindow for the entries up to the empty one near (row, column):
// min(n, 6) rows, from column + 3 (34 - entrySize, at least 1, when entrySize + column
// reaches 35) and row - 3 (row - min(n, 15), at least 0, when n + row passes 7),
// untitled, with search and wrap. Returns the listWindow's result.
int placeListWindow(int row, int column, const char* entries, int entrySize, int firstSelection);

}  // namespace app
