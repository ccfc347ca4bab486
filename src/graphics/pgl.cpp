// Printronix PGL: the graphic is stored as a logo, either as lists of black runs
// per row (the list models) or as an embedded PCX image turned a half turn, and
// recalled with LOGO.
#include <vector>

#include "graphics/graphic_job.h"
#include "graphics/graphic_writers.h"

namespace graphics {

namespace {

int dotIsBlack(const uint8_t* row, int dot) {
  return (row[dot / 8] >> (7 - dot % 8)) & 1;
}

// The row's black runs, dots counted from 1: ";d" for one dot, ";a-b" for more.
std::string blackRuns(const uint8_t* row, int dotCount) {
  std::string runs;
  int start = -1;
  for (int dot = 0; dot <= dotCount; ++dot) {
    const int black = dot < dotCount && dotIsBlack(row, dot);
    if (black && start < 0) start = dot;
    if (!black && start >= 0) {
      runs +=
          start == dot - 1 ? formatText(";%d", start + 1) : formatText(";%d-%d", start + 1, dot);
      start = -1;
    }
  }
  return runs;
}

uint8_t reverseBits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

}  // namespace

int writePglDownload(const label::LabelField&, const PrinterBitmap& bitmap, std::FILE* file,
                     int number, const GraphicJob& job) {
  const std::string name = formatText("PIC%d", number + 1);
  const int width = bitmap.bytesPerRow;
  if (isPglListModel(job.label)) {
    putText(file, formatText("~LOGO;%s;%d;%d\r\n", name.c_str(), static_cast<int>(bitmap.rows),
                             width * 8));
    for (int i = 0; i < bitmap.rows; ++i) {
      const std::string runs = blackRuns(bitmapRow(bitmap, i), width * 8);
      if (!runs.empty()) putText(file, formatText("%d%s\r\n", i + 1, runs.c_str()));
    }
    putText(file, "END\r\n");
    return 1;
  }
  putText(file, formatText("~LOGO;%s;PCX\r\n", name.c_str()));
  writePcxHeader(file, bitmap, PcxHeaderPgl);
  // Bottom row first, each mirrored: the stored image is the bitmap turned by 180°.
  std::vector<uint8_t> mirrored(static_cast<std::size_t>(width));
  for (int r = bitmap.rows - 1; r >= 0; --r) {
    const uint8_t* row = bitmapRow(bitmap, r);
    for (int i = 0; i < width; ++i)
      mirrored[static_cast<std::size_t>(width - 1 - i)] = reverseBits(row[i]);
    writePcxRuns(file, mirrored.data(), mirrored.size());
  }
  putText(file, "~RASTEREND\r\nEND\r\n");
  return 1;
}

int writePglRecall(const label::LabelField& field, std::FILE* file, int number,
                   const GraphicJob& job) {
  if (isHalfTurnModel(job.label) || isPglListModel(job.label)) {
    // The top-left corner, with the offset subtracted.
    putText(file, formatText("LOGO\r\n%d;%d", dots(job.label, field.yOrigin),
                             dots(job.label, field.xOrigin) - offsetDots(job.coordinateOffset)));
  } else {
    putText(file, formatText("LOGO\r\n%d;%d", dots(job.label, field.yEnd) + 5,
                             dots(job.label, field.xEnd) + offsetDots(job.coordinateOffset) + 5));
  }
  putText(file, formatText(";PIC%d\r\nSTOP\r\n", number + 1));
  return 1;
}

}  // namespace graphics
