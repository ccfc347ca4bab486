/*
 * Stores a label as packed bits and maps fields onto it. A field's rectangle passes through its
 * frame, which swaps or mirrors the sides for the orientation, and then reaches the raster, which
 * clips it and applies the ink byte by byte. The leftmost dot is the highest bit of its byte.
 */
#include "preview/raster.h"

#include <algorithm>
#include <cstring>

namespace preview {

void Raster::reset(int width, int height) {
  width_ = width;
  height_ = height;
  // Rounds up to whole bytes: 812 dots take 102 bytes, the last 4 bits unused. Drawing is clipped
  // to the width, so these stay 0.
  bytesPerRow_ = (width + 7) / 8;
  bits_.assign(static_cast<std::size_t>(bytesPerRow_) * static_cast<std::size_t>(height), 0);
}

bool Raster::black(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  return (row(y)[x / 8] >> (7 - x % 8)) & 1;
}

void Raster::fill(int x, int y, int w, int h, Ink ink) {
  const int x0 = std::max(x, 0);
  const int y0 = std::max(y, 0);
  const int x1 = std::min(x + w, width_);
  const int y1 = std::min(y + h, height_);
  if (x0 >= x1 || y0 >= y1) return;
  const int firstByte = x0 / 8;
  const int lastByte = (x1 - 1) / 8;
  // The masks keep neighbouring dots in the end bytes untouched. For x 3 and w 10, x1 is 13: byte
  // 0 gets 0x1F (dots 3 to 7) and byte 1 gets 0xF8 (dots 8 to 12). When both ends share a byte,
  // both masks apply.
  const uint8_t firstMask = static_cast<uint8_t>(0xFF >> (x0 % 8));
  const uint8_t lastMask = static_cast<uint8_t>(0xFF << (7 - (x1 - 1) % 8));
  for (int r = y0; r < y1; ++r) {
    uint8_t* p = bits_.data() + static_cast<std::size_t>(r) * bytesPerRow_;
    for (int b = firstByte; b <= lastByte; ++b) {
      uint8_t mask = 0xFF;
      if (b == firstByte) mask &= firstMask;
      if (b == lastByte) mask &= lastMask;
      if (ink == Ink::Black) p[b] |= mask;
      if (ink == Ink::White) p[b] &= static_cast<uint8_t>(~mask);
      if (ink == Ink::Invert) p[b] ^= mask;
    }
  }
}

void Raster::turnHalf() {
  // Goes dot by dot into a second bitmap, because reversing bytes would also move the padding
  // bits: at width 812, dot 0 lands on dot 811, in the middle of a byte.
  Raster turned;
  turned.reset(width_, height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      if (black(x, y))
        turned.bits_[static_cast<std::size_t>(height_ - 1 - y) * bytesPerRow_ +
                     (width_ - 1 - x) / 8] |= static_cast<uint8_t>(0x80 >> ((width_ - 1 - x) % 8));
    }
  }
  bits_.swap(turned.bits_);
}

// Solves each orientation's mapping for x and y. For R with h 30, ay 20 and px 100, x is 90, and
// 90 + 30 - 20 gives 100 again.
FieldFrame FieldFrame::anchoredAt(int px, int py, int ax, int ay, int w, int h, char orientation) {
  FieldFrame f;
  f.w = w;
  f.h = h;
  f.orientation = orientation;
  switch (orientation) {
    case 'R':  // (u, v) lands on (x + h - v, y + u)
      f.x = px - h + ay;
      f.y = py - ax;
      break;
    case 'I':  // (u, v) lands on (x + w - u, y + h - v)
      f.x = px - w + ax;
      f.y = py - h + ay;
      break;
    case 'B':  // (u, v) lands on (x + v, y + w - u)
      f.x = px - ay;
      f.y = py - w + ax;
      break;
    default:
      f.x = px - ax;
      f.y = py - ay;
  }
  return f;
}

void FieldFrame::fill(Raster& raster, int u, int v, int rw, int rh, Ink ink) const {
  switch (orientation) {
    case 'R':
      // A mirrored axis also subtracts the rectangle's size, since its far edge becomes the near
      // one; quarter turns swap rw and rh.
      raster.fill(x + h - v - rh, y + u, rh, rw, ink);
      break;
    case 'I':
      raster.fill(x + w - u - rw, y + h - v - rh, rw, rh, ink);
      break;
    case 'B':
      raster.fill(x + v, y + w - u - rw, rh, rw, ink);
      break;
    default:
      raster.fill(x + u, y + v, rw, rh, ink);
  }
}

// Agrees with fill for a 1 x 1 rectangle, hence the extra - 1 on mirrored axes.
void FieldFrame::dot(int u, int v, int& px, int& py) const {
  switch (orientation) {
    case 'R':
      px = x + h - 1 - v;
      py = y + u;
      break;
    case 'I':
      px = x + w - 1 - u;
      py = y + h - 1 - v;
      break;
    case 'B':
      px = x + v;
      py = y + w - 1 - u;
      break;
    default:
      px = x + u;
      py = y + v;
  }
}

}  // namespace preview
