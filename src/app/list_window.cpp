#include "app/list_window.h"

#include <cstring>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/screen_utils.h"

namespace app {

namespace {

// Number of entries before the empty one.
int countEntries(const char* entries, int entrySize) {
  int n = 0;
  while (entries[static_cast<std::size_t>(n) * static_cast<std::size_t>(entrySize)] != '\0') ++n;
  return n;
}

// The first entry whose text holds the character, or -1.
int entryHolding(const char* entries, int entrySize, int count, char wanted) {
  for (int i = 0; i < count; ++i) {
    const char* entry = entries + static_cast<std::size_t>(i) * static_cast<std::size_t>(entrySize);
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
  console::lastKey = 0;
  if (entries == nullptr || entrySize <= 0) return -1;
  const int count = countEntries(entries, entrySize);
  if (restore) console::saveScreen(0);
  console::drawTitledBox(title, column, row, entrySize + 2, count + 2);
  int selected = 0;
  for (int i = 0; i < count; ++i) {
    console::writeItem(row + 1 + i, column + 1, entries, i, entrySize, i == selected);
  }
  auto close = [&](int result) {
    if (restore) console::restoreScreen();
    return result;
  };
  for (;;) {
    int16_t code = 0, character = 0;
    console::waitKey(code, character);
    int next = selected;
    if (code == console::scanUp && character == 0) {
      next = selected > 0 ? selected - 1 : count - 1;
    } else if (code == console::scanDown && character == 0) {
      next = selected + 1 < count ? selected + 1 : 0;
    } else if (code == console::keys().keyEnter && character == 0) {
      console::writeItem(row + 1 + selected, column + 1, entries, selected, entrySize, 0);
      return close(selected);
    } else if (code == console::keys().keyEscape && character == 0) {
      console::lastKey = console::keys().keyEscape;
      return close(-1);
    } else if (code == 0 && character != 0 && character != ' ') {
      int c = character;
      if (c >= 'a' && c <= 'z') c -= 32;
      const int found = entryHolding(entries, entrySize, count, static_cast<char>(c));
      if (found >= 0) {
        console::writeItem(row + 1 + selected, column + 1, entries, selected, entrySize, 0);
        return close(found);
      }
    }
    if (count > 0 && next != selected) {
      console::writeItem(row + 1 + selected, column + 1, entries, selected, entrySize, 0);
      selected = next;
      console::writeItem(row + 1 + selected, column + 1, entries, selected, entrySize, 1);
    }
  }
}

}  // namespace app
