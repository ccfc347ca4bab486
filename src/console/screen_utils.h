// Frames, centred and positioned texts and list entries on the display, on top of
// the console's writeText. Stateless.
#pragma once

#include <string_view>

namespace console {

// Frame-drawing bytes of the display (code page 437 double lines).
inline constexpr unsigned char kFrameTopLeft = 201;
inline constexpr unsigned char kFrameTopRight = 187;
inline constexpr unsigned char kFrameBottomLeft = 200;
inline constexpr unsigned char kFrameBottomRight = 188;
inline constexpr unsigned char kFrameHorizontal = 205;
inline constexpr unsigned char kFrameVertical = 186;

// A double-line frame from (left, top) to (right, bottom), its inside blanked, all
// with the normal attribute; a frame line holds at most 43 characters. Returns 1.
int drawBox(int left, int top, int right, int bottom);
// drawBox over width x height; a non-empty title is written centred over the top
// line. Returns 1.
int drawTitledBox(std::string_view title, int left, int top, int width, int height);
// Writes entry index of a table of fixed-size entries (width bytes each, each
// zero-terminated within its width): width - 1 blanks (at most 79), then the entry
// cut to width, inverse when the flag is set. The cursor ends behind the text.
void writeItem(int row, int column, const char* table, int index, int width, int inverse);
// Writes the text (up to 79 characters, bytes 128 to 255 through the display
// character table) with the normal attribute over blanks of its length.
void writeAt(int row, int column, std::string_view text);
// writeAt at column (40 - length) / 2 (0 for longer texts).
void writeCentred(int row, std::string_view text);

}  // namespace console
