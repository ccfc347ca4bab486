// Text of a ZPL label drawn with DejaVu Sans Condensed through FreeType: the
// scalable fonts (^A0, ^A@ and other font names) at the commanded height and width,
// the bitmap fonts A to H in their character cells (magnified by whole multiples, as
// the printer does). Glyphs are kept in a cache of bounded size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace preview {

// The font file that the preview looks for first; QUILLBOX_PREVIEW_FONT names
// another one.
inline constexpr const char* kDefaultFontFile =
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf";

// A font as a field asks for it: ^A or ^CF name, height and width in dots (0 = not
// given).
struct FontRequest {
  char name = 'A';
  int height = 0;
  int width = 0;
};

// Horizontal runs of black dots of a glyph, relative to its pen position on the
// baseline (y grows downwards).
struct GlyphRun {
  int16_t x;
  int16_t y;
  int16_t length;
};

struct Glyph {
  int advance = 0;
  std::vector<GlyphRun> runs;
};

// A resolved font: how a line of it is set.
struct FontFace {
  int cellHeight = 0;  // line height in dots
  int baseline = 0;    // from the top of the line
  int cellWidth = 0;   // for the bitmap fonts: the fixed advance; 0 for proportional
  int xPixels = 0;     // FreeType sizes
  int yPixels = 0;
};

class FontEngine {
 public:
  FontEngine();
  ~FontEngine();
  FontEngine(const FontEngine&) = delete;
  FontEngine& operator=(const FontEngine&) = delete;

  // Loads the font file. Returns 1, or 0 with the reason in error.
  int open(std::string& error);
  // The face for a request at the printer's resolution.
  FontFace resolve(const FontRequest& request, int dpi) const;
  // The glyph of a Unicode character in a face (an empty glyph when the font has
  // none). The reference holds until the next call.
  const Glyph& glyph(uint32_t code, const FontFace& face);
  // The advance of one character in the face.
  int advance(uint32_t code, const FontFace& face);

 private:
  struct Library;
  std::unique_ptr<Library> library_;
  std::unordered_map<uint64_t, Glyph> cache_;
  int unitsPerEm_ = 2048;
  int ascender_ = 1901;
  int descender_ = 483;
  int digitAdvance_ = 1100;  // font units
};

}  // namespace preview
