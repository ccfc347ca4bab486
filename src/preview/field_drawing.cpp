// The fields of a label, drawn when their ^FS arrives: text (with ^FB blocks),
// barcodes, boxes and graphics, at ^FO or ^FT origins from the label home.
#include <algorithm>
#include <cstdlib>

#include "console/code_page.h"
#include "console/text.h"
#include "preview/interpreter.h"

namespace preview {

namespace {

int hexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The default covers a missing or empty parameter; text that is not a number gives 0 instead.
int numberAt(const std::vector<std::string>& p, std::size_t i, int otherwise) {
  if (i >= p.size() || p[i].empty()) return otherwise;
  return std::clamp(std::atoi(p[i].c_str()), -32000, 32000);
}

}  // namespace

std::string ZplInterpreter::fieldBytes(const Field& f) const {
  if (f.hexIndicator == 0) return f.data;
  // ^FH: the indicator and two hexadecimal digits stand for one byte.
  std::string out;
  for (std::size_t i = 0; i < f.data.size(); ++i) {
    const auto c = static_cast<unsigned char>(f.data[i]);
    // An indicator without two hexadecimal digits after it stays as text. With '_' as the
    // indicator, "_41" gives 4 * 16 + 1 = 65, an 'A'. Decoded bytes are not scanned again, so an
    // escape can produce the indicator itself.
    if (c == static_cast<unsigned char>(f.hexIndicator) && i + 2 < f.data.size() &&
        hexDigit(static_cast<unsigned char>(f.data[i + 1])) >= 0 &&
        hexDigit(static_cast<unsigned char>(f.data[i + 2])) >= 0) {
      out.push_back(static_cast<char>(hexDigit(static_cast<unsigned char>(f.data[i + 1])) * 16 +
                                      hexDigit(static_cast<unsigned char>(f.data[i + 2]))));
      i += 2;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// Gives one code for each character to draw, from UTF-8 when utf8_ is set and one per byte
// otherwise.
std::vector<uint32_t> ZplInterpreter::characters(const std::string& bytes) const {
  std::vector<uint32_t> out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (!utf8_ || c < 0x80) {
      // The printer's code page 850 (^CI0 and the other single-byte sets).
      out.push_back(c < 128 ? c : console::displayGlyph(c));
      continue;
    }
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // The lead byte's low bits start the code and each further byte adds six: C3 A9 gives 3 * 64 +
    // 41 = 233, an e with acute accent.
    uint32_t code = extra == 3 ? c & 7u : extra == 2 ? c & 15u : c & 31u;
    // A continuation byte with no lead byte, or a sequence cut off by the end, becomes the
    // replacement character. Just this byte is used up, so decoding resumes at the next one.
    if (extra == 0 || i + extra >= bytes.size()) {
      out.push_back(0xFFFD);
      continue;
    }
    for (int k = 1; k <= extra; ++k)
      code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 63u);
    i += extra;
    out.push_back(code);
  }
  return out;
}

// Splits the text into lines, sizes a box for them, then paints each line relative to that box, so
// the frame alone deals with rotation and the typeset origin.
void ZplInterpreter::drawText(const Field& f, int x, int y, Ink ink) {
  const FontRequest request = f.hasFont ? f.font : defaultFont_;
  FontRequest resolved = request;
  // ^A with the font's name only keeps the size of ^CF.
  if (f.hasFont && request.height == 0 && request.width == 0) {
    resolved.height = defaultFont_.height;
    resolved.width = defaultFont_.width;
  }
  const FontFace face = fonts_.resolve(resolved, dpi_);
  const char orientation = f.orientation != 0 ? f.orientation : fieldOrientation_;
  const std::vector<uint32_t> text = characters(fieldBytes(f));
  // Uses the same advances that later move the pen, so wrapping and justification agree with what
  // is painted.
  const auto widthOf = [&](const std::vector<uint32_t>& line) {
    int w = 0;
    for (uint32_t c : line) w += fonts_.advance(c, face);
    return w;
  };

  std::vector<std::vector<uint32_t>> lines;
  int blockWidth = 0;
  int maxLines = 1;
  int spacing = 0;
  char justify = 'L';
  if (f.block) {
    // ^FB: words wrap within the width; "\&" ends a line.
    const std::vector<std::string>& p = f.blockParameters;
    blockWidth = std::max(0, numberAt(p, 0, 0));
    maxLines = std::clamp(numberAt(p, 1, 1), 1, 9999);
    spacing = numberAt(p, 2, 0);
    if (p.size() > 3 && !p[3].empty())
      justify = static_cast<char>(text::toUpperAscii(static_cast<unsigned char>(p[3][0])));
    std::vector<uint32_t> line;
    std::vector<uint32_t> word;
    // Adds the pending word to the line, or starts a new line with it when the joined width passes
    // the block's. At 15 dots a character and a width of 100, "AAA BBB" needs 105 and is split. A
    // word too wide for the block still gets a line of its own, unbroken.
    const auto flushWord = [&]() {
      std::vector<uint32_t> joined = line;
      if (!joined.empty()) joined.push_back(' ');
      joined.insert(joined.end(), word.begin(), word.end());
      if (!line.empty() && widthOf(joined) > blockWidth) {
        lines.push_back(line);
        line = word;
      } else {
        line = joined;
      }
      word.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '&') {
        // The pending word must join its line before that line is closed. A second "\&" straight
        // after finds both empty and adds a blank line.
        flushWord();
        lines.push_back(line);
        line.clear();
        ++i;
      } else if (text[i] == ' ') {
        flushWord();
      } else {
        word.push_back(text[i]);
      }
    }
    // The last word has no space after it to flush it.
    if (!word.empty() || !line.empty()) flushWord();
    if (!line.empty()) lines.push_back(line);
    // Lines beyond the block's count are not printed.
    if (static_cast<int>(lines.size()) > maxLines) lines.resize(static_cast<std::size_t>(maxLines));
  } else {
    lines.push_back(text);
  }
  // An empty block ends here and leaves nextX_ and nextY_ as they were.
  if (lines.empty()) return;
  int widest = 0;
  for (const auto& l : lines) widest = std::max(widest, widthOf(l));
  const int boxWidth = f.block ? std::max(blockWidth, 1) : std::max(widest, 1);
  const int lineHeight = face.cellHeight + spacing;
  // The box is sized for the lines allowed, not those filled, so a typeset block with fewer lines
  // keeps its first line in place. Three lines of height 20 with spacing 2 make it 22 * 2 + 20 =
  // 64 dots high.
  const int blockLines = f.block ? maxLines : 1;
  const int boxHeight = std::max(1, lineHeight * (blockLines - 1) + face.cellHeight);
  // A typeset origin is the baseline of the block's last line.
  const FieldFrame frame =
      f.typeset ? FieldFrame::anchoredAt(x, y, 0, lineHeight * (blockLines - 1) + face.baseline,
                                         boxWidth, boxHeight, orientation)
                : FieldFrame{x, y, boxWidth, boxHeight, orientation};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int pen = 0;
    const int w = widthOf(lines[i]);
    // A line wider than the box gets a negative pen here and for 'R', and so sticks out on the
    // left.
    if (justify == 'C') pen = (boxWidth - w) / 2;
    if (justify == 'R') pen = boxWidth - w;
    const int baseline = static_cast<int>(i) * lineHeight + face.baseline;
    for (uint32_t c : lines[i]) {
      const Glyph& g = fonts_.glyph(c, face);
      for (const GlyphRun& run : g.runs)
        frame.fill(raster_, pen + run.x, baseline + run.y, run.length, 1, ink);
      pen += g.advance;
    }
  }
  // Records the point after the widest line, on the first line's baseline for ^FO and on the
  // origin's for ^FT. Rotated text leaves the old values.
  if (orientation == 'N') {
    nextX_ = x + widest;
    nextY_ = f.typeset ? y : y + face.baseline;
  }
}

// Dispatches on the field's kind. Boxes and graphics return first, any other non-empty kind goes
// to drawBarcode, and an empty kind is text.
void ZplInterpreter::drawField() {
  Field& f = field_;
  const int x = homeX_ + f.x;
  const int y = homeY_ + f.y;
  const Ink ink = (f.reverse || labelReverse_) ? Ink::Invert : Ink::Black;
  const std::string& k = f.kind;
  // Leaves before the raster is prepared and drew_ is set, so an empty field does not count as
  // drawing.
  if (k.empty() && !f.hasData) return;
  ensureRaster();
  drew_ = true;
  if (k == "GB") {
    const std::vector<std::string>& p = f.parameters;
    const int t = std::max(1, numberAt(p, 2, 1));
    // A width or height left out equals the line thickness.
    const int w = numberAt(p, 0, t);
    const int h = numberAt(p, 1, t);
    const bool white = p.size() > 3 && !p[3].empty() &&
                       text::toUpperAscii(static_cast<unsigned char>(p[3][0])) == 'W';
    // Reversing wins over the box's own colour.
    const Ink boxInk = ink == Ink::Invert ? Ink::Invert : white ? Ink::White : Ink::Black;
    // A typeset y is the bottom edge, so the top lies above it by the height, or by the thickness
    // if that is larger: y = 100, h = 2 and t = 5 start at 95.
    drawBox(x, f.typeset ? y - std::max(h, t) : y, w, h, t, numberAt(p, 4, 0), boxInk, raster_);
    return;
  }
  if (k == "XG" || k == "IM") {
    const std::string name = f.parameters.empty() ? "" : f.parameters[0];
    const Bitmap* b = graphics_.find(name);
    if (b == nullptr) {
      noteOnce("^" + k + " " + GraphicStore::objectName(name) + " not drawn (never downloaded)");
      return;
    }
    // Only XG carries magnifications; IM is drawn at its stored size.
    const int mx = k == "XG" ? std::clamp(numberAt(f.parameters, 1, 1), 1, 10) : 1;
    const int my = k == "XG" ? std::clamp(numberAt(f.parameters, 2, 1), 1, 10) : 1;
    drawBitmap(*b, x, f.typeset ? y - b->rows * my : y, mx, my, ink, raster_);
    return;
  }
  if (k == "GF") {
    const Bitmap& b = f.inlineGraphic;
    drawBitmap(b, x, f.typeset ? y - b.rows : y, 1, 1, ink, raster_);
    return;
  }
  if (!k.empty()) {
    BarcodeField b;
    b.command = k;
    b.parameters = f.parameters;
    b.moduleWidth = moduleWidth_;
    b.ratio = ratio_;
    b.defaultHeight = barHeight_;
    // Barcodes get the raw bytes with escapes replaced, without the character decoding that text
    // goes through.
    b.data = fieldBytes(f);
    char orientation = fieldOrientation_;
    // A valid letter in parameter 0 overrides the field default and any other is ignored. BQ is
    // left out because drawBarcode keeps QR symbols upright.
    if (!b.parameters.empty() && !b.parameters[0].empty() && k != "BQ") {
      const char o =
          static_cast<char>(text::toUpperAscii(static_cast<unsigned char>(b.parameters[0][0])));
      if (o == 'N' || o == 'R' || o == 'I' || o == 'B') orientation = o;
    }
    FieldOrigin origin{x, y, f.typeset};
    std::string note;
    const int drawn = drawBarcode(b, orientation, origin, ink, dpi_, raster_, fonts_, note);
    // A note can come with a drawn barcode, as when an inner FNC1 is dropped, so ", not drawn"
    // depends on the result and not on the note.
    if (!note.empty()) noteOnce("^" + k + " " + note + (drawn ? "" : ", not drawn"));
    return;
  }
  drawText(f, x, y, ink);
}

}  // namespace preview
