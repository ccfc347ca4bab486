/*
 * Draws frames, titles and list entries by building byte strings and passing them to writeText.
 * The box functions share frameLine, while writeCentred goes through writeAt and that through
 * writeItem, which clears the field before writing. Nothing is kept between calls.
 */
#include "console/screen_utils.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/code_page.h"
#include "console/console.h"

namespace console {

namespace {

constexpr int kFrameLineLimit = 43;
constexpr std::size_t kItemCopyLimit = 80;
constexpr int kBlankBarLimit = 79;
constexpr std::size_t kWriteAtLimit = 79;

std::string frameLine(unsigned char first, unsigned char fill, unsigned char last, int inner) {
  // The limit of 43 includes both corners, so at most 41 fill bytes remain; a negative width gives
  // just the two corners.
  inner = std::clamp(inner, 0, kFrameLineLimit - 2);
  std::string line(1, static_cast<char>(first));
  line.append(static_cast<std::size_t>(inner), static_cast<char>(fill));
  line.push_back(static_cast<char>(last));
  return line;
}

}  // namespace

int drawBox(int left, int top, int right, int bottom) {
  // Both edges belong to the frame: left 5 and right 20 give 14 inner columns and a line of 16.
  const int inner = right - left - 1;
  writeText(frameLine(kFrameTopLeft, kFrameHorizontal, kFrameTopRight, inner), top, left, -1,
            AttrNormal, MoveCursor);
  const std::string middle = frameLine(kFrameVertical, ' ', kFrameVertical, inner);
  for (int row = top + 1; row < bottom; ++row) {
    writeText(middle, row, left, -1, AttrNormal, MoveCursor);
  }
  writeText(frameLine(kFrameBottomLeft, kFrameHorizontal, kFrameBottomRight, inner), bottom, left,
            -1, AttrNormal, KeepCursor);
  return 1;
}

int drawTitledBox(std::string_view title, int left, int top, int width, int height) {
  drawBox(left, top, left + width - 1, top + height - 1);
  if (!title.empty()) {
    // A title of 6 in a box of width 20 at column 10 starts at 10 + 14 / 2 = 17.
    const int column = left + (width - static_cast<int>(title.size())) / 2;
    writeText(title, top, std::max(column, 0), -1, AttrNormal, MoveCursor);
  }
  return 1;
}

void writeItem(int row, int column, const char* table, int index, int width, int inverse) {
  if (table == nullptr || width <= 0 || index < 0) return;
  // Entry 3 of width 21 starts at byte 63. The table must really hold that entry, as its size is
  // not known here.
  const char* entry = table + static_cast<std::size_t>(index) * static_cast<std::size_t>(width);
  const std::size_t length =
      strnlen(entry, std::min(kItemCopyLimit, static_cast<std::size_t>(width)));
  const int attribute = inverse ? AttrInverse : AttrNormal;
  // Blanks go first so that a shorter entry leaves nothing of a longer one behind.
  const int blanks = std::min(width - 1, kBlankBarLimit);
  if (blanks > 0) {
    writeText(std::string(static_cast<std::size_t>(blanks), ' '), row, column, -1, attribute,
              MoveCursor);
  }
  if (length > 0)
    writeText(std::string_view(entry, length), row, column, -1, attribute, MoveCursor);
}

void writeAt(int row, int column, std::string_view text) {
  const std::string shown = convertToDisplay(text.substr(0, std::min(text.size(), kWriteAtLimit)));
  // An empty text has width 0, so writeItem returns without drawing.
  writeItem(row, column, shown.c_str(), 0, static_cast<int>(shown.size()), 0);
}

void writeCentred(int row, std::string_view text) {
  const int column = (kColumns - static_cast<int>(text.size())) / 2;
  writeAt(row, std::max(column, 0), text);
}

}  // namespace console
