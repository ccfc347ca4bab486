// TEC: the graphic is printed where the field stands (SG), positioned in tenths of
// a millimetre; framed models take the rows in binary inside braces, the others
// one command per row in nibble characters.
#include <cmath>

#include "graphics/graphic_job.h"
#include "graphics/graphic_writers.h"

namespace graphics {

namespace {

// Model units (hundredths of an inch) to tenths of a millimetre.
long tec(int value) {
  return static_cast<long>(std::trunc(value * 2.54));
}

}  // namespace

int writeTecDownload(const label::LabelField& field, const PrinterBitmap& bitmap, std::FILE* file,
                     int, const GraphicJob& job) {
  const std::string x = padded(tec(field.xOrigin) + offsetDots(job.coordinateOffset), 4);
  const std::string y = padded(tec(field.yOrigin), 4);
  const std::size_t width = static_cast<std::size_t>(bitmap.bytesPerRow);
  if (isTecFramedModel(job.label)) {
    putText(file, "{");
    putText(file, formatText("SG;%s,%s,%s,%s,%d,", x.c_str(), y.c_str(),
                             padded(bitmap.bytesPerRow * 8, 4).c_str(),
                             padded(bitmap.rows, 4).c_str(), 5));
    for (int r = 0; r < bitmap.rows; ++r) std::fwrite(bitmapRow(bitmap, r), 1, width, file);
    putText(file, "|}\r\n");
    return 1;
  }
  for (int r = 0; r < bitmap.rows; ++r) {
    putByte(file, kEsc);
    if (r == 0) {
      putText(file, formatText("SG0;%s,%s,%s,%s,", x.c_str(), y.c_str(),
                               padded(bitmap.rows / 8, 2).c_str(),
                               padded(bitmap.bytesPerRow, 3).c_str()));
    } else {
      putText(file, "SG1;");
    }
    // Each nibble as the character 48 + value: 10 to 15 become : ; < = > ?
    const uint8_t* row = bitmapRow(bitmap, r);
    for (std::size_t i = 0; i < width; ++i) {
      putByte(file, static_cast<uint8_t>(48 + (row[i] >> 4)));
      putByte(file, static_cast<uint8_t>(48 + (row[i] & 15)));
    }
    putByte(file, '\n');
    putByte(file, 0);
  }
  return 1;
}

}  // namespace graphics
