// The two image readers behind loadGraphicBitmap, and what they share: the image
// type taken from the file name, the normalised box, and the limits that keep a
// damaged or oversized image from sizing buffers.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/messages.h"
#include "graphics/printer_bitmap.h"
#include "label/label_model.h"

namespace graphics {

enum ImageKind : int { ImageUnknown = 0, ImagePcx = 1, ImageBmp = 2 };

// The reader a file name selects: the extension is the last three characters, in
// lower case, when the fourth character from the end is '.'; it is accepted when it
// occurs within "pcx bmp" (an empty extension too). "bmp" selects the BMP reader,
// every other accepted extension the PCX reader.
ImageKind imageKind(std::string_view name);
// "bmp" or "pcx": the extension added to a name without '.'.
const char* defaultExtension(ImageKind kind);

// The field's box normalised: left/top the smaller coordinates, width and height
// counting both edges.
struct GraphicBox {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};
GraphicBox normalisedBox(const label::LabelField& field);

// Largest box side in dots, so that rows (rounded up to eight) and rows + 1 fit the
// bitmap's 16-bit members.
inline constexpr int32_t kMaxBoxDots = 32760;
// Largest bitmap, and largest block of BMP pixel data read into memory.
inline constexpr int64_t kMaxBitmapBytes = 64L * 1024 * 1024;
inline constexpr int64_t kMaxBmpDataBytes = 128L * 1024 * 1024;
// Largest BMP width and height accepted from a file header.
inline constexpr int32_t kMaxBmpSide = 32767;

// Sizes bitmap for a box of width x height dots with `rows` rows (the PCX reader
// rounds them up to eight): bytesPerRow, rows, a zeroed bits buffer with 256 spare
// bytes, the row cache and cachedRow = rows + 1. Returns 1; 0 after message 311
// with the needed size when the bitmap would be too large.
int allocateBitmap(PrinterBitmap& bitmap, int32_t width, int32_t rows,
                   console::MessageSink& messages);

// The readers. The field's box is in dots and at least 2 x 2. Each returns 1 with
// the bitmap filled, or 0 after its message with the bitmap released.
int readBmpBitmap(const label::LabelField& field, PrinterBitmap& bitmap,
                  console::MessageSink& messages);
int readPcxBitmap(const label::LabelField& field, PrinterBitmap& bitmap,
                  console::MessageSink& messages);

}  // namespace graphics
