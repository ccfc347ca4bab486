#include "preview/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace preview {

namespace {

// Glyphs kept before the cache starts afresh.
constexpr std::size_t kGlyphCacheLimit = 4096;
// The tallest character drawn, in dots (ten inches at 203 dpi): larger requests are
// drawn at this size, so a glyph's picture stays small.
constexpr int kMaxCharacterDots = 2000;

// The bitmap fonts' character cells at 203 dpi: height and width in dots, the
// inter-character gap included in the width.
struct BitmapCell {
  char name;
  int height;
  int width;
};
constexpr BitmapCell kBitmapCells[] = {
    {'A', 9, 6},   {'B', 11, 9},  {'C', 18, 12}, {'D', 18, 12},
    {'E', 28, 18}, {'F', 26, 16}, {'G', 60, 48}, {'H', 21, 16},
};

int scaled(int dots, int dpi) {
  return std::max(1, static_cast<int>(std::lround(dots * dpi / 203.0)));
}

}  // namespace

struct FontEngine::Library {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int xPixels = 0;
  int yPixels = 0;
  ~Library() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

FontEngine::FontEngine() = default;
FontEngine::~FontEngine() = default;

int FontEngine::open(std::string& error) {
  const char* override = std::getenv("QUILLBOX_PREVIEW_FONT");
  const std::string path = override != nullptr && *override != '\0' ? override : kDefaultFontFile;
  auto lib = std::make_unique<Library>();
  if (FT_Init_FreeType(&lib->library) != 0) {
    error = "FreeType could not be started";
    return 0;
  }
  if (FT_New_Face(lib->library, path.c_str(), 0, &lib->face) != 0) {
    error = "the font " + path +
            " cannot be read (DejaVu Sans Condensed: apt-get install fonts-dejavu-extra)";
    return 0;
  }
  FT_Face f = lib->face;
  if (f->units_per_EM > 0) unitsPerEm_ = f->units_per_EM;
  ascender_ = std::max<int>(1, f->ascender);
  descender_ = std::max<int>(0, -f->descender);
  if (FT_Load_Char(f, '0', FT_LOAD_NO_SCALE) == 0 && f->glyph->advance.x > 0)
    digitAdvance_ = static_cast<int>(f->glyph->advance.x);
  library_ = std::move(lib);
  return 1;
}

FontFace FontEngine::resolve(const FontRequest& request, int dpi) const {
  FontFace face;
  const double lineUnits = ascender_ + descender_;
  for (const BitmapCell& cell : kBitmapCells) {
    if (cell.name != request.name) continue;
    const int baseHeight = scaled(cell.height, dpi);
    const int baseWidth = scaled(cell.width, dpi);
    // The printer magnifies a bitmap font by whole multiples of its cell.
    int my = request.height > 0
                 ? std::max(1, static_cast<int>(std::lround(request.height / double(baseHeight))))
                 : 0;
    int mx = request.width > 0
                 ? std::max(1, static_cast<int>(std::lround(request.width / double(baseWidth))))
                 : 0;
    if (my == 0) my = mx > 0 ? mx : 1;
    if (mx == 0) mx = my;
    my = std::min(my, 10);
    mx = std::min(mx, 10);
    face.cellHeight = baseHeight * my;
    face.cellWidth = baseWidth * mx;
    face.yPixels = std::max(1, static_cast<int>(face.cellHeight * unitsPerEm_ / lineUnits));
    // The glyph takes about four fifths of its cell.
    face.xPixels =
        std::max(1, static_cast<int>(0.8 * face.cellWidth * unitsPerEm_ / digitAdvance_));
    face.baseline = static_cast<int>(std::lround(face.cellHeight * ascender_ / lineUnits));
    return face;
  }
  // Scalable: the height is the line's; the width scales the characters, the
  // height when it is not given.
  const int h = std::clamp(
      request.height > 0 ? request.height : (request.width > 0 ? request.width : scaled(15, dpi)),
      1, kMaxCharacterDots);
  const int w = std::clamp(request.width > 0 ? request.width : h, 1, kMaxCharacterDots);
  face.cellHeight = h;
  face.yPixels = std::max(1, static_cast<int>(h * unitsPerEm_ / lineUnits));
  face.xPixels = std::max(1, static_cast<int>(static_cast<int64_t>(face.yPixels) * w / h));
  face.baseline = static_cast<int>(std::lround(h * ascender_ / lineUnits));
  return face;
}

const Glyph& FontEngine::glyph(uint32_t code, const FontFace& face) {
  const uint64_t key = (static_cast<uint64_t>(code & 0x1FFFFF) << 43) |
                       (static_cast<uint64_t>(face.xPixels & 0x7FFF) << 28) |
                       (static_cast<uint64_t>(face.yPixels & 0x7FFF) << 13) |
                       static_cast<uint64_t>(face.cellWidth & 0x1FFF);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  if (cache_.size() >= kGlyphCacheLimit) cache_.clear();
  Glyph& g = cache_[key];
  if (!library_) return g;
  FT_Face f = library_->face;
  if (library_->xPixels != face.xPixels || library_->yPixels != face.yPixels) {
    FT_Set_Pixel_Sizes(f, static_cast<FT_UInt>(face.xPixels), static_cast<FT_UInt>(face.yPixels));
    library_->xPixels = face.xPixels;
    library_->yPixels = face.yPixels;
  }
  if (FT_Load_Char(f, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return g;
  const FT_GlyphSlot slot = f->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  int shift = 0;
  g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  if (face.cellWidth > 0) {
    // Fixed pitch: the glyph is centred in its cell.
    shift = (face.cellWidth - static_cast<int>(bm.width)) / 2 - slot->bitmap_left;
    g.advance = face.cellWidth;
  }
  for (unsigned r = 0; r < bm.rows; ++r) {
    const unsigned char* line = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
    unsigned c = 0;
    while (c < bm.width) {
      // Grey levels from the anti-aliased outline: half ink and more is black.
      while (c < bm.width && line[c] < 128) ++c;
      const unsigned start = c;
      while (c < bm.width && line[c] >= 128) ++c;
      if (c > start) {
        g.runs.push_back({static_cast<int16_t>(slot->bitmap_left + shift + static_cast<int>(start)),
                          static_cast<int16_t>(static_cast<int>(r) - slot->bitmap_top),
                          static_cast<int16_t>(c - start)});
      }
    }
  }
  return g;
}

int FontEngine::advance(uint32_t code, const FontFace& face) {
  if (face.cellWidth > 0) return face.cellWidth;
  return glyph(code, face).advance;
}

}  // namespace preview
