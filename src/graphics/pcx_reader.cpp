// Monochrome ZSoft PCX files, decoded line by line straight into the box. One dot
// line of the output width holds the scaled source line; when the line is complete
// it is placed, turned, on as many output lines as the vertical scale gives it, and
// source lines that would land on an output line already written are skipped
// without drawing. The whole source image is never held.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/file_utils.h"
#include "console/messages.h"
#include "graphics/image_readers.h"

namespace graphics {

namespace {

// Buffered bytes of the file from the data's start on.
struct ByteSource {
  std::FILE* file = nullptr;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(65536);
  std::size_t length = 0;
  std::size_t position = 0;
  int atEnd = 0;
};

// Takes the next byte; 0 at the end of the file.
int nextByte(ByteSource& source, uint8_t& byte) {
  if (source.position == source.length) {
    if (source.atEnd) return 0;
    source.length = std::fread(source.buffer.data(), 1, source.buffer.size(), source.file);
    source.position = 0;
    if (source.length == 0) {
      source.atEnd = 1;
      return 0;
    }
  }
  byte = source.buffer[source.position++];
  return 1;
}

int atEndOfFile(ByteSource& source) {
  if (source.position < source.length) return 0;
  if (source.atEnd) return 1;
  source.length = std::fread(source.buffer.data(), 1, source.buffer.size(), source.file);
  source.position = 0;
  if (source.length == 0) source.atEnd = 1;
  return source.atEnd;
}

// Takes one run: the repeat count and the data byte. 0 at the end of the file.
int nextRun(ByteSource& source, int& count, uint8_t& data) {
  uint8_t c = 0;
  if (!nextByte(source, c)) return 0;
  if (c >= 192) {
    count = c - 192;
    return nextByte(source, data);
  }
  count = 1;
  data = c;
  return 1;
}

int64_t roundDot(double v) {
  return static_cast<int64_t>(v + 0.5);
}

// The decoder's working state.
struct PcxDecoder {
  PrinterBitmap* bitmap = nullptr;
  int rotation = 0;
  int32_t boxWidth = 0;
  int32_t boxHeight = 0;
  int32_t lineBytes = 0;  // L: packed bytes of the dot line
  int32_t lineLimit = 0;  // output lines that exist across the turned box
  double sx = 0.0;
  std::vector<uint8_t> dots;    // one entry per output dot, plus 10 spare
  std::vector<uint8_t> packed;  // the dot line, eight dots per byte
  std::vector<uint8_t> rowBuffer;
};

// Stores value into the dot line from round(a) to round(b), clipped to the line.
void fillSpan(PcxDecoder& d, double a, double b, uint8_t value) {
  const int64_t last = static_cast<int64_t>(d.lineBytes) * 8 - 1;
  const int64_t from = std::max<int64_t>(0, roundDot(a));
  if (from > last) return;
  const int64_t to = std::min(last, roundDot(std::min(b, static_cast<double>(last) + 1.0)));
  for (int64_t i = from; i <= to; ++i) d.dots[static_cast<std::size_t>(i)] = value;
}

// Draws `reps` bytes of the value at x; with maskLast the last of them is cut by the
// mask (the image's last byte, whose low bits lie past its width).
void drawRun(PcxDecoder& d, double x, int reps, uint8_t value, int maskLast, uint8_t mask) {
  if ((!maskLast || mask == 255) && (value == 0 || value == 255)) {
    fillSpan(d, x, x + reps * 8 * d.sx, value == 255 ? 1 : 0);
    return;
  }
  for (int k = 0; k < reps; ++k) {
    const uint8_t byte = (maskLast && k == reps - 1) ? static_cast<uint8_t>(value & mask) : value;
    for (int b = 0; b < 8; ++b) {
      const int p = 8 * k + b;
      fillSpan(d, x + p * d.sx, x + (p + 1) * d.sx, static_cast<uint8_t>((byte >> (7 - b)) & 1));
    }
  }
}

// Brings bitmap row `row` into the row cache, writing the cached row back first.
uint8_t* cachedRow(PrinterBitmap& bm, int32_t row) {
  const std::size_t width = static_cast<std::size_t>(bm.bytesPerRow);
  if (bm.cachedRow != row) {
    if (bm.cachedRow >= 0 && bm.cachedRow < bm.rows) {
      std::memcpy(bm.bits.data() + bm.cachedRow * width, bm.rowCache.data(), width);
    }
    std::memcpy(bm.rowCache.data(), bm.bits.data() + row * width, width);
    bm.cachedRow = static_cast<int16_t>(row);
  }
  return bm.rowCache.data();
}

void flushRowCache(PrinterBitmap& bm) {
  if (bm.cachedRow >= 0 && bm.cachedRow < bm.rows) {
    std::memcpy(bm.bits.data() + bm.cachedRow * static_cast<std::size_t>(bm.bytesPerRow),
                bm.rowCache.data(), static_cast<std::size_t>(bm.bytesPerRow));
  }
  bm.cachedRow = static_cast<int16_t>(bm.rows + 1);
}

// ORs a black dot in; dots outside the rows or past the row's last byte are dropped.
void placeDot(PrinterBitmap& bm, int32_t row, int32_t column) {
  if (row < 0 || row >= bm.rows || column < 0 || column >= bm.bytesPerRow * 8) return;
  uint8_t* r = cachedRow(bm, row);
  r[column / 8] |= static_cast<uint8_t>(0x80 >> (column % 8));
}

// Places the packed dot line on output line r.
void placeLine(PcxDecoder& d, int32_t r) {
  PrinterBitmap& bm = *d.bitmap;
  const int32_t dotCount = d.lineBytes * 8;
  switch (d.rotation) {
    case label::Rotate0: {
      // The packed line is the row itself.
      if (r >= bm.rows) return;
      uint8_t* row = cachedRow(bm, r);
      for (int32_t i = 0; i < d.lineBytes; ++i) row[i] |= d.packed[static_cast<std::size_t>(i)];
      return;
    }
    case label::Rotate180: {
      const int32_t target = d.boxHeight - 1 - r;
      if (target < 0 || target >= bm.rows) return;
      std::fill(d.rowBuffer.begin(), d.rowBuffer.end(), 0);
      for (int32_t p = 0; p < dotCount; ++p) {
        if (!d.dots[static_cast<std::size_t>(p)]) continue;
        const int32_t column = d.boxWidth - 1 - p;
        if (column < 0) continue;
        d.rowBuffer[static_cast<std::size_t>(column / 8)] |=
            static_cast<uint8_t>(0x80 >> (column % 8));
      }
      uint8_t* row = cachedRow(bm, target);
      for (int32_t i = 0; i < bm.bytesPerRow; ++i)
        row[i] |= d.rowBuffer[static_cast<std::size_t>(i)];
      return;
    }
    case label::Rotate90:
      for (int32_t p = 0; p < dotCount; ++p) {
        if (d.dots[static_cast<std::size_t>(p)]) placeDot(bm, d.boxHeight - 1 - p, r);
      }
      return;
    default:  // Rotate270
      for (int32_t p = 0; p < dotCount; ++p) {
        if (d.dots[static_cast<std::size_t>(p)]) placeDot(bm, p, d.boxWidth - 1 - r);
      }
      return;
  }
}

// Packs the dot line, eight dots per byte, the first dot in the high bit.
void packLine(PcxDecoder& d) {
  std::fill(d.packed.begin(), d.packed.end(), 0);
  for (int32_t p = 0; p < d.lineBytes * 8; ++p) {
    if (d.dots[static_cast<std::size_t>(p)]) {
      d.packed[static_cast<std::size_t>(p / 8)] |= static_cast<uint8_t>(0x80 >> (p % 8));
    }
  }
}

uint16_t word(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

int readPcxBitmap(const label::LabelField& field, PrinterBitmap& bitmap,
                  console::MessageSink& messages) {
  const GraphicBox box = normalisedBox(field);
  std::FILE* file = console::openFileDefaultExtension(field.Value.view(), "pcx", "rb");
  if (file == nullptr) {
    console::showMessage(messages, 318, {field.Value.view()});
    return 0;
  }
  // The rows are rounded up to a multiple of 8; the extra rows stay white.
  if (!allocateBitmap(bitmap, box.width, (box.height + 7) / 8 * 8, messages)) {
    std::fclose(file);
    return 0;
  }

  // Only the window and BytesPerLine are read: the data is taken as one plane of one
  // bit per pixel, run-length coded, with 1 bits white.
  uint8_t header[128];
  const int headerRead = std::fread(header, 1, sizeof header, file) == sizeof header;
  const int32_t imageWidth = headerRead ? word(header + 8) - word(header + 4) + 1 : 0;
  const int32_t imageHeight = headerRead ? word(header + 10) - word(header + 6) + 1 : 0;
  const int32_t bytesPerLine = headerRead ? word(header + 66) : 0;
  if (imageWidth < 1 || imageHeight < 1 || bytesPerLine < 1) {
    std::fclose(file);
    freePrinterBitmap(bitmap);
    console::showMessage(messages, 318, {field.Value.view()});
    return 0;
  }
  const int32_t imageBytes = (imageWidth + 7) / 8;
  const uint8_t lastByteMask = static_cast<uint8_t>((255u << (imageBytes * 8 - imageWidth)) & 255u);

  PcxDecoder d;
  d.bitmap = &bitmap;
  d.rotation = field.Rotation;
  d.boxWidth = box.width;
  d.boxHeight = box.height;
  double sy = 0.0;
  if (d.rotation == label::Rotate90 || d.rotation == label::Rotate270) {
    d.sx = static_cast<double>(box.height) / imageWidth;
    sy = static_cast<double>(box.width) / imageHeight;
    d.lineBytes = (box.height + 7) / 8;
    d.lineLimit = box.width;
  } else {
    d.rotation = d.rotation == label::Rotate180 ? label::Rotate180 : label::Rotate0;
    d.sx = static_cast<double>(box.width) / imageWidth;
    sy = static_cast<double>(box.height) / imageHeight;
    d.lineBytes = bitmap.bytesPerRow;
    d.lineLimit = box.height;
  }
  const std::size_t dotEntries = static_cast<std::size_t>(d.lineBytes) * 8 + 10;
  d.dots.assign(dotEntries, 0);
  d.packed.assign(static_cast<std::size_t>(d.lineBytes), 0);
  d.rowBuffer.assign(static_cast<std::size_t>(bitmap.bytesPerRow), 0);

  ByteSource source;
  source.file = file;
  double x = 0.0, y = 0.0;
  int32_t n = 0;
  int64_t rounded = 0, previousRounded = -1, firstFree = 0;
  int count = 0;
  uint8_t data = 0;
  // Decoding can stop once every output line is written.
  while (firstFree < d.lineLimit && nextRun(source, count, data)) {
    const int32_t before = n;
    n += count;
    data = static_cast<uint8_t>(255 - data);
    if (before < imageBytes) {
      // Bytes past the image bytes are the line's padding. A run that reaches into
      // the padding still draws its part within the image, and only the image's last
      // byte is cut by the mask.
      const int reps = std::min(n, imageBytes) - before;
      const int maskLast = n >= imageBytes;
      if (reps > 0) drawRun(d, x, reps, data, maskLast, lastByteMask);
      x += reps * 8 * d.sx;
    }
    if (n < bytesPerLine) continue;

    // The source line is complete: place it on its output lines.
    n = 0;
    x = 0.0;
    previousRounded = rounded;
    y += sy;
    rounded = static_cast<int64_t>(y + 0.5);
    const int64_t first = firstFree;
    const int64_t end = std::max(static_cast<int64_t>(y - 1.0 + sy), static_cast<int64_t>(y));
    firstFree = end;
    if (d.rotation == label::Rotate0) packLine(d);
    for (int64_t r = first; r < end && r < d.lineLimit; ++r) placeLine(d, static_cast<int32_t>(r));
    std::fill(d.dots.begin(), d.dots.end(), 0);
    // Shrinking: source lines that round onto the same output line are skipped.
    while (rounded == previousRounded && !atEndOfFile(source)) {
      while (n < bytesPerLine && nextRun(source, count, data)) n += count;
      n = 0;
      previousRounded = rounded;
      y += sy;
      rounded = static_cast<int64_t>(y + 0.5);
    }
  }
  // A line still in progress at the end of the file is dropped.
  std::fclose(file);
  flushRowCache(bitmap);
  return 1;
}

}  // namespace graphics
