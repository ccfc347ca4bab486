// Turns a graphic field's PCX or BMP image into a printer bitmap: one bit per
// printer dot, 1 for black, exactly the size of the field's box in dots and already
// turned by the field's Rotation. Owns no state; the caller owns each bitmap.
#pragma once

#include <cstdint>
#include <vector>

#include "console/messages.h"
#include "label/label_model.h"

namespace graphics {

// Rows run from the top; within a row the first byte is the leftmost and its most
// significant bit the leftmost dot.
struct PrinterBitmap {
  int16_t bytesPerRow = 0;
  int16_t rows = 0;
  std::vector<uint8_t> rowCache;  // bytesPerRow + 256 bytes: the row being placed
  int16_t cachedRow = 0;          // row held in rowCache; rows + 1 means none
  std::vector<uint8_t> bits;      // rows x bytesPerRow bytes, plus 256 spare
};

// Releases rowCache and bits.
void freePrinterBitmap(PrinterBitmap& bitmap);

// With Stretch 0, shrinks the field's box (model units) to the image's aspect ratio
// and centres it in the old box. Returns 1 when the box is ready (Stretch 1 returns
// 1 at once); 0 when the image cannot be opened or identified (after message 318).
int fitGraphicBox(label::LabelField& field, console::MessageSink& messages);

// The image's extent from its file header: a PCX gives Xmin, Ymin, Xmax, Ymax, a BMP
// 0, 0, width, height. Returns 1 when found; 0 otherwise (message 318 for a file that
// cannot be opened or has an unknown extension).
int readImageExtent(const label::LabelField& field, uint16_t& x0, uint16_t& y0, uint16_t& x1,
                    uint16_t& y1, console::MessageSink& messages);

// Fills bitmap from the image named by the field's Value, fitted to the field's box,
// which must already be in dots. Returns 1 when the bitmap is filled; 0 on failure
// (after message 318 for a missing, unknown or damaged image, 311 with the size when
// the bitmap is too large), with nothing left allocated.
int loadGraphicBitmap(const label::LabelField& field, PrinterBitmap& bitmap,
                      console::MessageSink& messages);

}  // namespace graphics
