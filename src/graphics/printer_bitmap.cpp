#include "graphics/printer_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/file_utils.h"
#include "console/messages.h"
#include "console/text.h"
#include "graphics/image_readers.h"

namespace graphics {

namespace {

uint16_t word(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t dword(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads length bytes at offset; 1 when all arrived.
int readAt(std::FILE* file, long offset, uint8_t* buffer, std::size_t length) {
  if (std::fseek(file, offset, SEEK_SET) != 0) return 0;
  return std::fread(buffer, 1, length, file) == length ? 1 : 0;
}

// Extent of an open image; 1 when its header could be read.
int extentFromFile(std::FILE* file, ImageKind kind, uint16_t& x0, uint16_t& y0, uint16_t& x1,
                   uint16_t& y1) {
  uint8_t header[26];
  if (kind == ImagePcx) {
    if (!readAt(file, 4, header, 8)) return 0;
    x0 = word(header);
    y0 = word(header + 2);
    x1 = word(header + 4);
    y1 = word(header + 6);
    return 1;
  }
  if (!readAt(file, 14, header, 4)) return 0;
  const uint32_t size = dword(header);
  x0 = 0;
  y0 = 0;
  if (size == 12) {
    if (!readAt(file, 18, header, 4)) return 0;
    x1 = word(header);
    y1 = word(header + 2);
    return 1;
  }
  // The 40-byte header and its longer successors begin alike.
  if (size == 40 || size == 52 || size == 56 || size == 108 || size == 124) {
    if (!readAt(file, 18, header, 8)) return 0;
    const int32_t width = static_cast<int32_t>(dword(header));
    const int32_t height = static_cast<int32_t>(dword(header + 4));
    // A negative height marks rows stored from the top; the extent is its size.
    x1 = static_cast<uint16_t>(width);
    y1 = static_cast<uint16_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    return 1;
  }
  return 0;
}

// Clamps a double to the 16-bit range before it is stored into a box member.
int16_t toCoordinate(double v) {
  const double t = std::trunc(v);
  return static_cast<int16_t>(std::clamp(t, -32768.0, 32767.0));
}

}  // namespace

ImageKind imageKind(std::string_view name) {
  std::string extension;
  if (name.size() > 4 && name[name.size() - 4] == '.') {
    extension = text::lowerCase(name.substr(name.size() - 3));
  }
  if (std::string_view("pcx bmp").find(extension) == std::string_view::npos) {
    return ImageUnknown;
  }
  return text::equalsIgnoreCase(extension, "bmp") ? ImageBmp : ImagePcx;
}

const char* defaultExtension(ImageKind kind) {
  return kind == ImageBmp ? "bmp" : "pcx";
}

GraphicBox normalisedBox(const label::LabelField& field) {
  GraphicBox box;
  box.left = std::min(field.xOrigin, field.xEnd);
  box.top = std::min(field.yOrigin, field.yEnd);
  box.width = std::max(field.xOrigin, field.xEnd) - box.left + 1;
  box.height = std::max(field.yOrigin, field.yEnd) - box.top + 1;
  return box;
}

int allocateBitmap(PrinterBitmap& bitmap, int32_t width, int32_t rows,
                   console::MessageSink& messages) {
  const int64_t bytesPerRow = (static_cast<int64_t>(width) + 7) / 8;
  const int64_t needed = bytesPerRow * rows + 256;
  if (width > kMaxBoxDots || rows > kMaxBoxDots || needed > kMaxBitmapBytes) {
    console::showMessage(messages, 311, {static_cast<long>(std::min<int64_t>(needed, INT32_MAX))});
    freePrinterBitmap(bitmap);
    return 0;
  }
  bitmap.bytesPerRow = static_cast<int16_t>(bytesPerRow);
  bitmap.rows = static_cast<int16_t>(rows);
  bitmap.rowCache.assign(static_cast<std::size_t>(bytesPerRow) + 256, 0);
  bitmap.cachedRow = static_cast<int16_t>(rows + 1);
  bitmap.bits.assign(static_cast<std::size_t>(needed), 0);
  return 1;
}

void freePrinterBitmap(PrinterBitmap& bitmap) {
  bitmap.rowCache.clear();
  bitmap.rowCache.shrink_to_fit();
  bitmap.bits.clear();
  bitmap.bits.shrink_to_fit();
}

int readImageExtent(const label::LabelField& field, uint16_t& x0, uint16_t& y0, uint16_t& x1,
                    uint16_t& y1, console::MessageSink& messages) {
  const ImageKind kind = imageKind(field.Value.view());
  std::FILE* file = nullptr;
  if (kind != ImageUnknown) {
    file = console::openFileDefaultExtension(field.Value.view(), defaultExtension(kind), "rb");
  }
  if (file == nullptr) {
    console::showMessage(messages, 318, {field.Value.view()});
    return 0;
  }
  const int found = extentFromFile(file, kind, x0, y0, x1, y1);
  std::fclose(file);
  // A header too short or of an unknown kind: the image is damaged, say so rather
  // than let the job fail without a word.
  if (!found) console::showMessage(messages, 318, {field.Value.view()});
  return found;
}

int fitGraphicBox(label::LabelField& field, console::MessageSink& messages) {
  if (field.Stretch != 0) return 1;
  uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!readImageExtent(field, x0, y0, x1, y1, messages)) return 0;
  int32_t ew = static_cast<int32_t>(x1) - static_cast<int32_t>(x0);
  int32_t eh = static_cast<int32_t>(y1) - static_cast<int32_t>(y0);
  if (field.Rotation == label::Rotate90 || field.Rotation == label::Rotate270) std::swap(ew, eh);
  // An extent of 0 (a one-dot PCX, an empty BMP) has no aspect ratio: the image
  // fills the box as it stands.
  if (ew <= 0 || eh <= 0) return 1;
  const double aspect = static_cast<double>(ew) / static_cast<double>(eh);
  const double bw = static_cast<double>(field.xEnd) - field.xOrigin;
  const double bh = static_cast<double>(field.yEnd) - field.yOrigin;
  if (bh * aspect <= bw) {
    field.xOrigin = toCoordinate(field.xOrigin + std::trunc((bw - bh * aspect) * 0.5));
    field.xEnd = toCoordinate(field.xOrigin + std::trunc(bh * aspect));
  } else {
    field.yOrigin = toCoordinate(field.yOrigin + std::trunc((bh - bw / aspect) * 0.5));
    field.yEnd = toCoordinate(field.yOrigin + std::trunc(bw / aspect));
  }
  return 1;
}

int loadGraphicBitmap(const label::LabelField& field, PrinterBitmap& bitmap,
                      console::MessageSink& messages) {
  const GraphicBox box = normalisedBox(field);
  if (box.width < 2 || box.height < 2) {
    // Too small to hold a picture: a blank bitmap of one byte by eight rows.
    bitmap.bytesPerRow = 1;
    bitmap.rows = 8;
    bitmap.cachedRow = 9;
    bitmap.rowCache.assign(2, 0);
    bitmap.bits.assign(8, 0);
    return 1;
  }
  const ImageKind kind = imageKind(field.Value.view());
  if (kind == ImageUnknown) {
    console::showMessage(messages, 318, {field.Value.view()});
    return 0;
  }
  return kind == ImageBmp ? readBmpBitmap(field, bitmap, messages)
                          : readPcxBitmap(field, bitmap, messages);
}

}  // namespace graphics
