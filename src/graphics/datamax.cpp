// Datamax DPL: the image is stored into a memory module, in hexadecimal records or
// in the binary image format, rows from the bottom up; the recall is a format
// record placed in hundredths of an inch.
#include "graphics/graphic_job.h"
#include "graphics/graphic_writers.h"
#include "label/label_model.h"

namespace graphics {

int writeDatamaxDownload(const label::LabelField& field, const PrinterBitmap& bitmap,
                         std::FILE* file, int number, const GraphicJob& job) {
  const char module = datamaxModuleLetter(job);
  const std::string name = formatText("PIC%d", number);
  // The height comes from the field, so the rows a PCX bitmap adds to reach a
  // multiple of eight are left out.
  const int height = dots(job.label, field.yEnd) - dots(job.label, field.yOrigin) + 1;
  const int width = bitmap.bytesPerRow;
  if (isDatamaxHexModel(job.label)) {
    putText(file, formatText("%cI%cF%s\r\n", kStx, module, name.c_str()));
    for (int r = height - 1; r >= 0; --r) {
      const uint8_t count = static_cast<uint8_t>(width);
      putText(file, "80");
      putHex(file, &count, 1);
      putHex(file, bitmapRow(bitmap, r), static_cast<std::size_t>(width));
      putText(file, "\r\n");
    }
    putText(file, "FFFF\r\n");
    return 1;
  }
  putText(file, formatText("%cI%ci%s\r", kStx, module, name.c_str()));
  const int header[8] = {1, 8, 1, 0, 0, 0, width * 8, height};
  for (int value : header) {
    putByte(file, static_cast<uint8_t>((value >> 8) & 255));
    putByte(file, static_cast<uint8_t>(value & 255));
  }
  for (int r = height - 1; r >= 0; --r) {
    putByte(file, 128);
    putByte(file, static_cast<uint8_t>(width));
    std::fwrite(bitmapRow(bitmap, r), 1, static_cast<std::size_t>(width), file);
  }
  return 1;
}

int writeDatamaxRecall(const label::LabelField& field, std::FILE* file, int number,
                       const GraphicJob& job) {
  // Coordinates in model units: DPL's hundredths of an inch.
  const label::LabelDefinition& labelDef = job.label;
  putText(file, "1Y11000");
  putText(file, padded(labelDef.LabelHeight - field.yEnd, 4));
  putText(file, padded(field.xOrigin + offsetDots(job.coordinateOffset), 4));
  putText(file, formatText("PIC%d\r\n", number));
  return 1;
}

}  // namespace graphics
