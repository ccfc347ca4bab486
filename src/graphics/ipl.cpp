// Intermec IPL: the graphic is defined (G) in row records of six-bit characters,
// bottom row first, and recalled as a graphic field (o, c).
#include <vector>

#include "graphics/graphic_writers.h"
#include "label/label_model.h"

namespace graphics {

namespace {

// One row record: the row's bits six at a time, the first bit of a group in bit 0,
// on top of 64. The row is taken as (B x 8 + 5) / 6 bytes, zero-filled; bits left
// after the last full group are dropped.
void writeRowRecord(std::FILE* file, const uint8_t* row, int bytes, int index) {
  putByte(file, kStx);
  putText(file, formatText("u%d,", index));
  const int groupBytes = (bytes * 8 + 5) / 6;
  std::vector<uint8_t> padded(static_cast<std::size_t>(groupBytes), 0);
  for (int i = 0; i < bytes && i < groupBytes; ++i) padded[static_cast<std::size_t>(i)] = row[i];
  int character = 0, collected = 0;
  for (int i = 0; i < groupBytes; ++i) {
    for (int b = 7; b >= 0; --b) {
      character |= ((padded[static_cast<std::size_t>(i)] >> b) & 1) << collected;
      if (++collected == 6) {
        putByte(file, static_cast<uint8_t>(64 + character));
        character = 0;
        collected = 0;
      }
    }
  }
  putText(file, ";");
  putByte(file, kEtx);
  putText(file, "\r\n");
}

}  // namespace

int writeIplDownload(const label::LabelField& field, const PrinterBitmap& bitmap, std::FILE* file,
                     int number, const GraphicJob& job) {
  putByte(file, kStx);
  putText(file, formatText("G%d,PIC%d;x%d;y%d;", number, number, static_cast<int>(bitmap.rows),
                           dots(job.label, field.xEnd) - dots(job.label, field.xOrigin) + 1));
  putByte(file, kEtx);
  putText(file, "\r\n");
  for (int r = bitmap.rows - 1; r >= 0; --r) {
    writeRowRecord(file, bitmapRow(bitmap, r), bitmap.bytesPerRow, bitmap.rows - 1 - r);
  }
  return 1;
}

int writeIplRecall(const label::LabelField& field, std::FILE* file, int number,
                   const GraphicJob& job) {
  putText(file, formatText("o%d,%d;", dots(job.label, job.label.LabelHeight - field.yEnd),
                           dots(job.label, field.xOrigin) + offsetDots(job.coordinateOffset)));
  putText(file, formatText("c%d;w1;h1;", number));
  putByte(file, kEtx);
  putText(file, "\r\n");
  return 1;
}

}  // namespace graphics
