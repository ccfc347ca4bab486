// Frames, centred and positioned texts and list entries on the display.
#pragma once

#include <string_view>

namespace console {

int drawBox(int left, int top, int right, int bottom);
int drawTitledBox(std::string_view title, int left, int top, int width, int height);
// Writes entry index of a table of fixed-size entries (width bytes each).
void writeItem(int row, int column, const char* table, int index, int width, int inverse);
void writeAt(int row, int column, std::string_view text);
void writeCentred(int row, std::string_view text);

}  // namespace console
