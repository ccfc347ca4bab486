// SATO: the graphic is printed where the field stands (ESC G), in binary or in
// hexadecimal; nothing is stored, so the recall writes nothing.
#include <cmath>

#include "graphics/graphic_job.h"
#include "graphics/graphic_writers.h"
#include "label/label_model.h"

namespace graphics {

int writeSatoDownload(const label::LabelField& field, const PrinterBitmap& bitmap, std::FILE* file,
                      int, const GraphicJob& job) {
  // Model 382 takes '^' as its command character.
  const char e = job.label.PrinterType == 382 ? '^' : static_cast<char>(kEsc);
  // The real offset is added before truncation here.
  const int x = static_cast<int>(std::trunc(dots(job.label, field.xOrigin) + job.coordinateOffset));
  const int y = dots(job.label, field.yOrigin);
  const int binary = isSatoBinaryModel(job.label);
  // The printer counts the height in blocks of eight rows; a bitmap whose rows are
  // not a multiple of eight (a BMP) is sent with white rows up to the next block,
  // so that the data is exactly as long as the command announces.
  const int blocks = (bitmap.rows + 7) / 8;
  putText(file, formatText("%cH%d%cV%d%cG%c%03d%03d", e, x, e, y, e, binary ? 'B' : 'H',
                           bitmap.bytesPerRow % 1000, blocks % 1000));
  const std::size_t width = static_cast<std::size_t>(bitmap.bytesPerRow);
  for (int r = 0; r < blocks * 8; ++r) {
    if (binary) {
      std::fwrite(bitmapRow(bitmap, r), 1, width, file);
    } else {
      putHex(file, bitmapRow(bitmap, r), width);
    }
  }
  putText(file, formatText("%cH2%cV2%cM", e, e, e));
  return 1;
}

}  // namespace graphics
