// Windows and OS/2 BMP files of 1, 4, 8, 16, 24 and 32 bits per pixel, with the
// run-length coded forms of 4 and 8 bits that drawing programs write. The pixel
// data is read whole; each dot of the box then takes, by nearest neighbour, the
// pixel that turning and scaling the picture puts there, and is black when its
// brightness sqrt(r^2 + g^2 + b^2) is at most 127. Expanding to 24 bits, turning
// and scaling are one mapping here, so no 24-bit working image is ever made.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "console/file_utils.h"
#include "console/messages.h"
#include "graphics/image_readers.h"

namespace graphics {

namespace {

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

// What the headers say, widened to the 40-byte form.
struct BmpImage {
  int32_t width = 0;
  int32_t height = 0;  // always positive here
  int topDown = 0;     // a negative height in the file: rows stored from the top
  int bitCount = 0;
  int64_t rowBytes = 0;
  Rgb palette[256];
  uint32_t colours = 0;  // palette entries read
  std::vector<uint8_t> data;
};

uint16_t word(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t dword(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int validBitCount(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

enum ReadResult : int { ReadOk = 1, ReadDamaged = 0, ReadTooLarge = -1 };

// Compression codes of the 40-byte header.
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;

// Decodes run-length coded rows (RLE8 or RLE4) into image.data as uncompressed
// rows; pixels the code skips keep index 0. Writes outside the image are dropped,
// so a damaged code cannot pass the buffer; the column stops at the width, so that
// no run of codes without a line end can carry it past the int range.
ReadResult readRunLengthData(std::FILE* file, BmpImage& image, uint32_t compression,
                             int64_t dataBytes) {
  image.data.assign(static_cast<std::size_t>(dataBytes), 0);
  const int nibbles = compression == kRle4;
  int32_t x = 0, y = 0;
  auto put = [&](unsigned index) {
    if (x >= image.width) return;
    if (y < image.height) {
      uint8_t* row = image.data.data() + y * image.rowBytes;
      if (nibbles) {
        row[x / 2] = static_cast<uint8_t>(x % 2 == 0 ? (row[x / 2] & 0x0F) | (index << 4)
                                                     : (row[x / 2] & 0xF0) | (index & 15));
      } else {
        row[x] = static_cast<uint8_t>(index);
      }
    }
    ++x;
  };
  for (;;) {
    const int count = std::fgetc(file);
    const int value = std::fgetc(file);
    if (count == EOF || value == EOF) return ReadDamaged;
    if (count > 0) {
      // A run: count pixels of one index, or of two alternating nibbles.
      for (int i = 0; i < count; ++i) put(nibbles ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return ReadOk;
    } else if (value == 2) {  // move right and up
      const int dx = std::fgetc(file);
      const int dy = std::fgetc(file);
      if (dx == EOF || dy == EOF) return ReadDamaged;
      x = std::min(x + dx, image.width);
      y += dy;
    } else {
      // value pixels given one by one, padded to an even number of bytes.
      const int bytes = nibbles ? (value + 1) / 2 : value;
      int b = 0;
      for (int i = 0; i < bytes; ++i) {
        b = std::fgetc(file);
        if (b == EOF) return ReadDamaged;
        if (nibbles) {
          put(static_cast<unsigned>(b) >> 4);
          if (2 * i + 1 < value) put(static_cast<unsigned>(b) & 15);
        } else {
          put(static_cast<unsigned>(b));
        }
      }
      if (bytes % 2 == 1 && std::fgetc(file) == EOF) return ReadDamaged;
    }
    if (y >= image.height) return ReadOk;
  }
}

// Reads headers, palette and pixel data. Every size from the file is checked
// before anything is sized from it.
ReadResult readBmp(std::FILE* file, BmpImage& image, int64_t& tooLargeBytes) {
  uint8_t header[64];
  if (std::fread(header, 1, 18, file) != 18) return ReadDamaged;
  const uint32_t dataOffset = dword(header + 10);
  const uint32_t infoSize = dword(header + 14);
  int entrySize = 4;
  uint32_t coloursUsed = 0;
  uint32_t compression = 0;
  int64_t height = 0;
  if (infoSize == 12) {
    // OS/2: 16-bit width, height, planes and bit count; palette entries of 3 bytes.
    if (std::fread(header, 1, 8, file) != 8) return ReadDamaged;
    image.width = word(header);
    height = word(header + 2);
    image.bitCount = word(header + 6);
    entrySize = 3;
  } else if (infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 108 ||
             infoSize == 124) {
    // The later Windows headers extend the 40-byte one; its fields come first.
    if (std::fread(header, 1, 36, file) != 36) return ReadDamaged;
    image.width = static_cast<int32_t>(dword(header));
    height = static_cast<int32_t>(dword(header + 4));
    image.bitCount = word(header + 10);
    compression = dword(header + 12);
    coloursUsed = dword(header + 28);
  } else {
    return ReadDamaged;
  }
  if (height < 0) {
    image.topDown = 1;
    height = -height;
  }
  if (image.width < 1 || image.width > kMaxBmpSide || height < 1 || height > kMaxBmpSide ||
      !validBitCount(image.bitCount)) {
    return ReadDamaged;
  }
  image.height = static_cast<int32_t>(height);

  uint32_t colourCount = coloursUsed;
  if (colourCount == 0) {
    colourCount = image.bitCount == 1   ? 2
                  : image.bitCount == 4 ? 16
                  : image.bitCount == 8 ? 256
                                        : 0;
  }
  // The palette follows the information header.
  const long paletteStart = 14 + static_cast<long>(infoSize);
  if (std::fseek(file, paletteStart, SEEK_SET) != 0) return ReadDamaged;
  image.colours = std::min<uint32_t>(colourCount, 256);
  for (uint32_t i = 0; i < image.colours; ++i) {
    uint8_t entry[4];
    if (std::fread(entry, 1, static_cast<std::size_t>(entrySize), file) !=
        static_cast<std::size_t>(entrySize)) {
      return ReadDamaged;
    }
    image.palette[i] = Rgb{entry[2], entry[1], entry[0]};
  }

  image.rowBytes = (static_cast<int64_t>(image.width) * image.bitCount + 31) / 32 * 4;
  const int64_t dataBytes = image.rowBytes * image.height;
  if (dataBytes > kMaxBmpDataBytes) {
    tooLargeBytes = dataBytes;
    return ReadTooLarge;
  }
  // The header's image size is not trusted: exactly the rows the dimensions need are
  // read, so that a short count can never leave pixels outside the buffer.
  const int64_t dataStart = dataOffset != 0
                                ? static_cast<int64_t>(dataOffset)
                                : paletteStart + static_cast<int64_t>(colourCount) * entrySize;
  if (dataStart > INT32_MAX || std::fseek(file, static_cast<long>(dataStart), SEEK_SET) != 0) {
    return ReadDamaged;
  }
  if ((compression == kRle8 && image.bitCount == 8) ||
      (compression == kRle4 && image.bitCount == 4)) {
    return readRunLengthData(file, image, compression, dataBytes);
  }
  // A file shorter than its pixel data is damaged: said before the buffer is sized.
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0 || info.st_size - dataStart < dataBytes) {
    return ReadDamaged;
  }
  image.data.resize(static_cast<std::size_t>(dataBytes));
  if (std::fread(image.data.data(), 1, image.data.size(), file) != image.data.size()) {
    return ReadDamaged;
  }
  return ReadOk;
}

// Palette colour of an index. An index past the palette is black, except that a
// 1-bit image without its entries prints 1 bits white.
Rgb paletteColour(const BmpImage& image, unsigned index) {
  if (index < image.colours) return image.palette[index];
  if (image.bitCount == 1 && index == 1) return Rgb{255, 255, 255};
  return Rgb{};
}

// The colour of stored pixel (i, j): row i counted from the bottom of the picture.
Rgb pixel(const BmpImage& image, int32_t i, int32_t j) {
  const int32_t fileRow = image.topDown ? image.height - 1 - i : i;
  const uint8_t* row = image.data.data() + fileRow * image.rowBytes;
  switch (image.bitCount) {
    case 1:
      return paletteColour(image, (row[j / 8] >> (7 - j % 8)) & 1);
    case 4:
      return paletteColour(image, (j % 2 == 0) ? row[j / 2] >> 4 : row[j / 2] & 15);
    case 8:
      return paletteColour(image, row[j]);
    case 16: {
      const unsigned v = word(row + 2 * j);
      return Rgb{static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31),
                 static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31),
                 static_cast<uint8_t>((v & 31) * 255 / 31)};
    }
    case 24:
      return Rgb{row[3 * j + 2], row[3 * j + 1], row[3 * j]};
    default:  // 32: blue, green, red and an unused byte
      return Rgb{row[4 * j + 2], row[4 * j + 1], row[4 * j]};
  }
}

int isBlack(Rgb c) {
  const double r = c.red, g = c.green, b = c.blue;
  return std::sqrt(r * r + g * g + b * b) <= 127.0 ? 1 : 0;
}

}  // namespace

int readBmpBitmap(const label::LabelField& field, PrinterBitmap& bitmap,
                  console::MessageSink& messages) {
  std::FILE* file = console::openFileDefaultExtension(field.Value.view(), "bmp", "rb");
  if (file == nullptr) {
    console::showMessage(messages, 318, {field.Value.view()});
    return 0;
  }
  BmpImage image;
  int64_t tooLarge = 0;
  const ReadResult result = readBmp(file, image, tooLarge);
  std::fclose(file);
  if (result == ReadTooLarge) {
    console::showMessage(messages, 311,
                         {static_cast<long>(std::min<int64_t>(tooLarge, INT32_MAX))});
    return 0;
  }
  if (result != ReadOk) {
    console::showMessage(messages, 318, {field.Value.view()});
    return 0;
  }

  const GraphicBox box = normalisedBox(field);
  if (!allocateBitmap(bitmap, box.width, box.height, messages)) return 0;

  // The turned picture: codes 1 and 2 swap width and height.
  const int rotation = field.Rotation;
  const int quarter = rotation == label::Rotate90 || rotation == label::Rotate270;
  const uint32_t turnedWidth = static_cast<uint32_t>(quarter ? image.height : image.width);
  const uint32_t turnedHeight = static_cast<uint32_t>(quarter ? image.width : image.height);
  const uint32_t boxWidth = static_cast<uint32_t>(box.width);
  const uint32_t boxHeight = static_cast<uint32_t>(box.height);

  // Nearest neighbour: target column x takes turned column min(W - 1, W * x / box width).
  std::vector<int32_t> sourceColumn(boxWidth);
  for (uint32_t x = 0; x < boxWidth; ++x) {
    sourceColumn[x] = static_cast<int32_t>(std::min(turnedWidth - 1, turnedWidth * x / boxWidth));
  }
  const int32_t w = image.width, h = image.height;
  for (uint32_t y = 0; y < boxHeight; ++y) {
    const int32_t r =
        static_cast<int32_t>(std::min(turnedHeight - 1, turnedHeight * y / boxHeight));
    // Stored row y (from the bottom) becomes bitmap row boxHeight - 1 - y.
    uint8_t* out =
        bitmap.bits.data() + (boxHeight - 1 - y) * static_cast<uint32_t>(bitmap.bytesPerRow);
    for (uint32_t x = 0; x < boxWidth; ++x) {
      const int32_t c = sourceColumn[x];
      // Turned pixel (r, c) back to the picture's stored pixel (i, j).
      int32_t i = r, j = c;
      if (rotation == label::Rotate90) {
        j = r;
        i = h - 1 - c;
      } else if (rotation == label::Rotate270) {
        i = c;
        j = w - 1 - r;
      } else if (rotation == label::Rotate180) {
        i = h - 1 - r;
        j = w - 1 - c;
      }
      if (isBlack(pixel(image, i, j))) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return 1;
}

}  // namespace graphics
