// Boxes and lines (^GB) and bitmaps: the graphics a job stores (~DG) and recalls
// (^XG, ^IM), and inline graphics (^GF). The store holds what the job downloaded,
// up to a fixed total, as the printer's memory would.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "preview/raster.h"

namespace preview {

// All stored graphics together may hold this many bytes.
inline constexpr int64_t kGraphicStoreLimit = 64 * 1024 * 1024;

struct Bitmap {
  int bytesPerRow = 0;
  int rows = 0;
  std::string bits;  // rows of bytesPerRow bytes, the first bit of a byte leftmost
};

class GraphicStore {
 public:
  // Stores a graphic under its object name. Returns 1, or 0 when the store is full.
  int store(const std::string& name, Bitmap bitmap);
  // The stored graphic of that name, or nullptr.
  const Bitmap* find(const std::string& name) const;

  // A graphic's object name as the printer files it: the device ("R:") left out,
  // trailing blanks removed, upper case, ".GRF" when no extension is given.
  static std::string objectName(const std::string& name);

 private:
  std::map<std::string, Bitmap> graphics_;
  int64_t bytes_ = 0;
};

// Draws a bitmap with its top left corner at (x, y), each dot magnified mx by my.
void drawBitmap(const Bitmap& bitmap, int x, int y, int mx, int my, Ink ink, Raster& raster);

// Draws a ^GB box of width w, height h and border thickness t at (x, y); rounding
// 0 to 8 rounds its corners. The border is drawn in ink (white when the box's colour
// is W).
void drawBox(int x, int y, int w, int h, int t, int rounding, Ink ink, Raster& raster);

}  // namespace preview
