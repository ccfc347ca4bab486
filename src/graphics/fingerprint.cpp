// Fingerprint and Direct Protocol: the bitmap is loaded as a PCX image (IMAGE LOAD)
// whose size field is filled in once the image is written, with the serial port's
// data-to-host flow control switched off meanwhile; the recall places it (PP, PM).
#include <algorithm>
#include <vector>

#include "console/messages.h"
#include "graphics/graphic_writers.h"
#include "label/label_model.h"

namespace graphics {

namespace {

// The size field of IMAGE LOAD holds six digits.
constexpr long kLargestImage = 999999;

}  // namespace

int writeFingerprintDownload(const label::LabelField&, const PrinterBitmap& bitmap, std::FILE* file,
                             int number, const GraphicJob& job) {
  putText(file, "SETUP \"SER-COM,UART1,FLOWCONTROL,RTS/CTS,ENABLE\"\r\n");
  putText(file, "SETUP \"SER-COM,UART1,FLOWCONTROL,XON/XOFF,DATA TO HOST,DISABLE\"\r\n");
  putText(file, formatText("IMAGE LOAD \"PIC%d\",", number + 1));
  const long sizeAt = std::ftell(file);
  putText(file, "000000,\"\"\r\n");
  long count = writePcxHeader(file, bitmap, PcxHeaderFingerprint);
  // Every row is one byte wider than the bitmap: a white byte at its end.
  std::vector<uint8_t> row(static_cast<std::size_t>(bitmap.bytesPerRow) + 1, 0);
  for (int r = 0; r < bitmap.rows; ++r) {
    const uint8_t* bits = bitmapRow(bitmap, r);
    std::copy(bits, bits + bitmap.bytesPerRow, row.begin());
    count += writePcxRuns(file, row.data(), row.size());
  }
  if (count > kLargestImage) {
    // A size of seven digits would run over the field into the image data.
    console::showMessage(job.messages, 311, {count});
    return 0;
  }
  if (sizeAt < 0 || std::fseek(file, sizeAt, SEEK_SET) != 0) return 0;
  putText(file, padded(count, 6));
  std::fseek(file, 0, SEEK_END);
  putText(file, "SETUP \"SER-COM,UART1,FLOWCONTROL,RTS/CTS,ENABLE\"\r\n");
  putText(file, "SETUP \"SER-COM,UART1,FLOWCONTROL,XON/XOFF,DATA TO HOST,ENABLE\"\r\n");
  return 1;
}

int writeFingerprintRecall(const label::LabelField& field, std::FILE* file, int number,
                           const GraphicJob& job) {
  putText(file, "AN 1\r\n");
  putText(file, formatText("PP %d,%d\r\n",
                           dots(job.label, field.xOrigin) + offsetDots(job.coordinateOffset),
                           dots(job.label, job.label.LabelHeight - field.yEnd)));
  putText(file, formatText("PM \"PIC%d\"\r\n", number + 1));
  putText(file, "AN 7\r\n");
  return 1;
}

}  // namespace graphics
