// The picture of one label: one bit per printer dot, 1 for black, rows from the top.
// Fields draw into it through a FieldFrame, which turns a field's own upright
// coordinates into label dots for the four orientations of ZPL (N, R, I, B).
#pragma once

#include <cstdint>
#include <vector>

namespace preview {

enum class Ink { Black, White, Invert };

class Raster {
 public:
  // Sets the size and clears the picture to white.
  void reset(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  int bytesPerRow() const { return bytesPerRow_; }
  const uint8_t* row(int y) const {
    return bits_.data() + static_cast<std::size_t>(y) * bytesPerRow_;
  }
  bool black(int x, int y) const;
  // Fills the rectangle, clipped to the label.
  void fill(int x, int y, int w, int h, Ink ink);
  // Turns the picture a half turn (the printer's inverted print orientation).
  void turnHalf();

 private:
  int width_ = 0;
  int height_ = 0;
  int bytesPerRow_ = 0;
  std::vector<uint8_t> bits_;
};

// A field's upright box of w x h dots, turned by its orientation and placed so that
// the turned box's top left corner is at (x, y) on the label.
struct FieldFrame {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  char orientation = 'N';  // N upright, R turned clockwise, I upside down, B read upwards

  // The frame whose upright point (ax, ay) lands on the label point (px, py): how a
  // typeset origin (^FT) places a field.
  static FieldFrame anchoredAt(int px, int py, int ax, int ay, int w, int h, char orientation);
  // Fills the upright rectangle (u, v, rw, rh) of the field.
  void fill(Raster& raster, int u, int v, int rw, int rh, Ink ink) const;
  // Label dot of the upright dot (u, v).
  void dot(int u, int v, int& px, int& py) const;
};

}  // namespace preview
