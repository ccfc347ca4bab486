/*
 * Keeps downloaded graphics by name and paints bitmaps and boxes into a raster as filled
 * rectangles. GraphicStore runs both store and find through objectName, so differently spelled
 * names meet at one key, and bytes_ tracks the total of the bits held. The drawing functions keep
 * no state: each breaks its shape into Raster::fill calls in the given ink.
 */
#include "preview/graphics.h"

#include <algorithm>
#include <cmath>

#include "console/text.h"

namespace preview {

int GraphicStore::store(const std::string& name, Bitmap bitmap) {
  const std::string key = objectName(name);
  auto it = graphics_.find(key);
  // A graphic of the same name is replaced, so its size comes off first: with 40 MiB held under
  // that name, a new 50 MiB one fits. On refusal the old graphic stays.
  const int64_t old = it == graphics_.end() ? 0 : static_cast<int64_t>(it->second.bits.size());
  if (bytes_ - old + static_cast<int64_t>(bitmap.bits.size()) > kGraphicStoreLimit) return 0;
  bytes_ += static_cast<int64_t>(bitmap.bits.size()) - old;
  graphics_[key] = std::move(bitmap);
  return 1;
}

const Bitmap* GraphicStore::find(const std::string& name) const {
  auto it = graphics_.find(objectName(name));
  return it == graphics_.end() ? nullptr : &it->second;
}

// "R:logo " and "LOGO.GRF" both give "LOGO.GRF". Only a one-character device is cut off.
std::string GraphicStore::objectName(const std::string& name) {
  std::string n = name;
  if (n.size() >= 2 && n[1] == ':') n = n.substr(2);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  n = text::upperCase(n);
  if (n.find('.') == std::string::npos) n += ".GRF";
  return n;
}

void drawBitmap(const Bitmap& bitmap, int x, int y, int mx, int my, Ink ink, Raster& raster) {
  for (int r = 0; r < bitmap.rows; ++r) {
    const auto* row = reinterpret_cast<const unsigned char*>(bitmap.bits.data()) +
                      static_cast<std::size_t>(r) * bitmap.bytesPerRow;
    const int width = bitmap.bytesPerRow * 8;
    int c = 0;
    while (c < width) {
      while (c < width && !((row[c / 8] >> (7 - c % 8)) & 1)) ++c;
      // Each run of set bits becomes one rectangle: byte 0x3C at mx 2 fills 8 dots from x + 4.
      const int start = c;
      while (c < width && ((row[c / 8] >> (7 - c % 8)) & 1)) ++c;
      if (c > start) raster.fill(x + start * mx, y + r * my, (c - start) * mx, my, ink);
    }
  }
}

void drawBox(int x, int y, int w, int h, int t, int rounding, Ink ink, Raster& raster) {
  // A side shorter than the border is as long as the border is thick.
  t = std::max(t, 1);
  w = std::max(w, t);
  h = std::max(h, t);
  rounding = std::clamp(rounding, 0, 8);
  // At rounding 8 the radius is half the shorter side, so opposite corners never overlap.
  const int radius = rounding * std::min(w, h) / 16;
  if (radius <= 0) {
    if (2 * t >= w || 2 * t >= h) {
      raster.fill(x, y, w, h, ink);
      return;
    }
    raster.fill(x, y, w, t, ink);
    raster.fill(x, y + h - t, w, t, ink);
    raster.fill(x, y + t, t, h - 2 * t, ink);
    raster.fill(x + w - t, y + t, t, h - 2 * t, ink);
    return;
  }
  // Rounded: each row is the span between the outer and the inner outline.
  const double ro = radius;
  // Both outlines share their corner centres; a border thicker than the radius leaves square inner
  // corners.
  const double ri = std::max(0.0, ro - t);
  for (int r = 0; r < h; ++r) {
    const double cy = r + 0.5;
    auto inset = [&](double rad, double top, double bottom) {
      // Horizontal inset of an outline of corner radius rad at row centre cy.
      double d = 0;
      if (cy < top + rad)
        d = cy - (top + rad);
      else if (cy > bottom - rad)
        d = cy - (bottom - rad);
      else
        return 0.0;
      return rad - std::sqrt(std::max(0.0, rad * rad - d * d));
    };
    // With radius 10, row 0 starts 7 dots in.
    const int outer = static_cast<int>(std::lround(inset(ro, 0, h)));
    if (r < t || r >= h - t || 2 * t >= w) {
      raster.fill(x + outer, y + r, w - 2 * outer, 1, ink);
      continue;
    }
    const int inner = t + static_cast<int>(std::lround(inset(ri, t, h - t)));
    raster.fill(x + outer, y + r, inner - outer, 1, ink);
    raster.fill(x + w - inner, y + r, inner - outer, 1, ink);
  }
}

}  // namespace preview
