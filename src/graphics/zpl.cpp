// ZPL: the bitmap is stored as a graphic (~DG) in hexadecimal rows and printed
// with ^XG.
#include <string>

#include "graphics/graphic_job.h"
#include "graphics/graphic_writers.h"

namespace graphics {

namespace {

// The stored name: PIC and the number, padded with blanks to five characters.
std::string zplName(int number) {
  return formatText("PIC%-5d", number);
}

}  // namespace

int writeZplDownload(const label::LabelField&, const PrinterBitmap& bitmap, std::FILE* file,
                     int number, const GraphicJob& job) {
  const int32_t total = static_cast<int32_t>(bitmap.rows) * bitmap.bytesPerRow;
  putText(file, formatText("~DG%s,", zplName(number).c_str()));
  putText(file, padded(total, 5) + ",");
  putText(file, padded(bitmap.bytesPerRow, 3) + ",\r\n");
  const int trim = isZplTrimModel(job.label);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string line;
  for (int r = 0; r < bitmap.rows; ++r) {
    const uint8_t* row = bitmapRow(bitmap, r);
    line.clear();
    for (int i = 0; i < bitmap.bytesPerRow; ++i) {
      line.push_back(kDigits[row[i] >> 4]);
      line.push_back(kDigits[row[i] & 15]);
    }
    if (trim) {
      // A comma ends the row: the printer fills the rest with white.
      const std::size_t full = line.size();
      while (line.size() > 2 && line.compare(line.size() - 2, 2, "00") == 0)
        line.resize(line.size() - 2);
      if (line.size() != full) line.push_back(',');
    }
    putText(file, line + "\r\n");
  }
  return 1;
}

int writeZplRecall(const label::LabelField& field, std::FILE* file, int number,
                   const GraphicJob& job) {
  putText(file, formatText("^FO%d,%d^FR^XG%s,1,1^FS\n",
                           offsetDots(job.coordinateOffset) + dots(job.label, field.xOrigin),
                           dots(job.label, field.yOrigin), zplName(number).c_str()));
  return 1;
}

}  // namespace graphics
