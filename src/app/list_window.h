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
