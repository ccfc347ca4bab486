/*
 * Turns a barcode field into dots in two stages: a symbology and input data are chosen for zint,
 * then zint encodes them and the resulting modules are painted through a FieldFrame. Sizes, wide
 * bars and the placing of the text line are worked out here from the field's own settings. A
 * failure on the way returns 0 with the reason in a note before anything is painted, while a
 * return of 1 can still carry a note about data left out. QR symbols are painted module by module
 * from every row, linear ones as vertical runs taken from row 0.
 */
#include "preview/barcodes.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace preview {

namespace {

// A missing parameter reads the same as an empty one, so callers need one test for both. The
// static string outlives the call, which the returned reference relies on.
const std::string& parameter(const BarcodeField& f, std::size_t i) {
  static const std::string kEmpty;
  return i < f.parameters.size() ? f.parameters[i] : kEmpty;
}

// The default applies to an absent or empty parameter; a value that starts with anything but Y or
// y is false.
bool flag(const BarcodeField& f, std::size_t i, bool otherwise) {
  const std::string& p = parameter(f, i);
  if (p.empty()) return otherwise;
  return p[0] == 'Y' || p[0] == 'y';
}

std::string digitsOnly(const std::string& s) {
  std::string d;
  for (char c : s)
    if (c >= '0' && c <= '9') d.push_back(c);
  return d;
}

// The digits padded on the left with zeros to n, or cut to their first n.
std::string fixedDigits(const std::string& s, std::size_t n) {
  // For n = 7, "123" becomes "0000123" and "123456789" becomes "1234567".
  std::string d = s.substr(0, n);
  if (d.size() < n) d.insert(0, n - d.size(), '0');
  return d;
}

// Lets unique_ptr free the symbol on each early return of drawBarcode.
struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// Where each of the field's parameters stands: the height, the interpretation line
// (printed, above) and the check digit flag.
struct Layout {
  std::size_t height;
  std::size_t print;
  std::size_t above;
};

Layout layoutOf(const std::string& command) {
  // Parameter 0 is the orientation. B3 has its check digit flag at 1, which moves the others back
  // by one.
  if (command == "B3") return {2, 3, 4};
  return {1, 2, 3};
}

}  // namespace

// A '>' takes the next character with it; one that ends the data, or stands before a character not
// listed, is kept as text. For ">;>801AB>810XY" the result is "01AB10XY" with fnc1 {0, 4}.
std::string readCode128Data(const std::string& data, std::vector<std::size_t>& fnc1) {
  std::string out;
  fnc1.clear();
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c == '>' && i + 1 < data.size()) {
      const char k = data[++i];
      switch (k) {
        // Start and switch characters choose how the printer encodes what
        // follows, not what it reads as: zint chooses its own subsets.
        case '9':
        case ':':
        case ';':
        case '7':
        case '6':
        case '5':
          continue;
        case '8':
          // The position counts characters of the result, not of the data, so zintInput can cut
          // the result at it.
          fnc1.push_back(out.size());
          continue;
        case '<':
          out.push_back('^');
          continue;
        case '0':
          out.push_back('>');
          continue;
        case '=':
          out.push_back('~');
          continue;
        default:
          out.push_back('>');
          out.push_back(k);
          continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

// Each form's last digit tells a reader where the dropped zeros belong. "1200000345" splits into
// "12000" and "00345" and gives "12" + "345" + "0" = "123450".
std::string compressUpcE(const std::string& ten) {
  if (ten.size() != 10 || digitsOnly(ten) != ten) return "";
  const std::string m = ten.substr(0, 5);  // manufacturer
  const std::string p = ten.substr(5, 5);  // product
  // The order of the tests matters, as later ones overlap earlier ones: the "3" form is reached
  // with a third digit of 3 or more, and the last form with a manufacturer that does not end in 0.
  // "1230000045" gives "123453" and "1234500006" gives "123456".
  if (m[2] <= '2' && m.substr(3, 2) == "00" && p.substr(0, 2) == "00")
    return m.substr(0, 2) + p.substr(2, 3) + m[2];
  if (m.substr(3, 2) == "00" && p.substr(0, 3) == "000")
    return m.substr(0, 3) + p.substr(3, 2) + "3";
  if (m[4] == '0' && p.substr(0, 4) == "0000") return m.substr(0, 4) + p[4] + "4";
  if (p.substr(0, 4) == "0000" && p[4] >= '5') return m + p[4];
  return "";
}

int zintInput(const BarcodeField& f, ZintInput& in) {
  in = ZintInput{};
  const std::string& cmd = f.command;
  if (cmd == "BC") {
    const std::string mode = parameter(f, 5);
    if (!mode.empty() && mode[0] == 'U') {
      in.note = "UCC case mode (U)";
      return 0;
    }
    if (!mode.empty() && mode[0] == 'D') {
      // Mode D data marks its application identifiers with parentheses, which GS1PARENS_MODE makes
      // zint accept, so it goes over without readCode128Data.
      in.symbology = BARCODE_GS1_128;
      in.inputMode = GS1_MODE | GS1PARENS_MODE | GS1NOCHECK_MODE;
      in.data = f.data;
      return 1;
    }
    std::vector<std::size_t> fnc1;
    const std::string text = readCode128Data(f.data, fnc1);
    if (!fnc1.empty() && fnc1[0] == 0) {
      // A leading FNC1 makes the symbol GS1-128; each further FNC1 separates two
      // element strings, which zint writes as bracketed application identifiers.
      in.symbology = BARCODE_GS1_128;
      in.inputMode = GS1_MODE | GS1NOCHECK_MODE;
      // The end of the text acts as a last separator, so the loop cuts the final piece like the
      // others. With "01AB10XY" and {0, 4, 8} the data becomes "[01]AB[10]XY".
      fnc1.push_back(text.size());
      for (std::size_t k = 0; k + 1 < fnc1.size(); ++k) {
        const std::string part = text.substr(fnc1[k], fnc1[k + 1] - fnc1[k]);
        // Two FNC1 in a row, or one at the end, leave an empty piece and end here too.
        if (part.size() < 2) {
          in.note = "FNC1 before fewer than two characters";
          return 0;
        }
        in.data += "[" + part.substr(0, 2) + "]" + part.substr(2);
      }
      return 1;
    }
    if (!fnc1.empty()) in.note = "FNC1 inside Code 128 data (left out)";
    in.symbology = BARCODE_CODE128;
    in.inputMode = DATA_MODE;
    in.data = text;
    return 1;
  }
  if (cmd == "BE" || cmd == "B8") {
    in.symbology = BARCODE_EANX;
    // EANX picks EAN-13 or EAN-8 by length. Given 12 or 7 digits zint adds the check digit itself,
    // so one sent with the data is cut off.
    in.data = fixedDigits(digitsOnly(f.data), cmd == "BE" ? 12 : 7);
    return 1;
  }
  if (cmd == "BU") {
    in.symbology = BARCODE_UPCA;
    in.data = fixedDigits(digitsOnly(f.data), 11);
    return 1;
  }
  if (cmd == "B9") {
    const std::string six = compressUpcE(fixedDigits(digitsOnly(f.data), 10));
    if (six.empty()) {
      in.note = "UPC-E data that has no six-digit form";
      return 0;
    }
    in.symbology = BARCODE_UPCE;
    // The leading 0 is the number system, the one compressUpcE's rules hold for.
    in.data = "0" + six;
    return 1;
  }
  if (cmd == "B3") {
    in.symbology = BARCODE_CODE39;
    // An option2 of 1 makes zint add a check digit, here and for B2.
    in.option2 = flag(f, 1, false) ? 1 : 0;
    in.data = f.data;
    return 1;
  }
  if (cmd == "B2") {
    in.symbology = BARCODE_C25INTER;
    in.option2 = flag(f, 4, false) ? 1 : 0;
    in.data = f.data;
    return 1;
  }
  if (cmd == "BQ") {
    // The data starts with the error correction level and the input mode:
    // "QA,text"; manual mode gives the character mode too ("MM,Atext").
    in.symbology = BARCODE_QRCODE;
    in.inputMode = DATA_MODE;
    // Without a comma the whole data is the text, at level Q.
    const std::size_t comma = f.data.find(',');
    std::string head = comma == std::string::npos ? "" : f.data.substr(0, comma);
    std::string body = comma == std::string::npos ? f.data : f.data.substr(comma + 1);
    const char level = head.empty() ? 'Q' : head[0];
    // zint numbers the levels L, M, Q, H from 1 to 4; a letter other than L, M or H counts as Q.
    in.option1 = level == 'L' ? 1 : level == 'M' ? 2 : level == 'H' ? 4 : 3;
    if (head.size() >= 2 && head[1] == 'M' && !body.empty()) {
      // Byte mode has a four-digit count after its letter, so "HM,B0005hello" leaves "hello",
      // while "MM,Atext" loses just the A.
      if (body[0] == 'B' && body.size() >= 5)
        body = body.substr(5);
      else if (body[0] == 'N' || body[0] == 'A' || body[0] == 'K')
        body = body.substr(1);
    }
    in.data = body;
    return 1;
  }
  in.note = "an unknown barcode";
  return 0;
}

int drawBarcode(const BarcodeField& f, char orientation, const FieldOrigin& origin, Ink ink,
                int dpi, Raster& raster, FontEngine& fonts, std::string& note) {
  ZintInput in;
  if (!zintInput(f, in)) {
    note = in.note;
    return 0;
  }
  std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
  if (!symbol) {
    note = "zint could not start";
    return 0;
  }
  zint_symbol* s = symbol.get();
  s->symbology = in.symbology;
  s->input_mode = in.inputMode;
  // A negative option1 leaves zint's own default in place.
  if (in.option1 >= 0) s->option_1 = in.option1;
  s->option_2 = in.option2;
  const int rc = ZBarcode_Encode(s, reinterpret_cast<const unsigned char*>(in.data.data()),
                                 static_cast<int>(in.data.size()));
  // Codes below ZINT_ERROR are warnings, and the symbol is still usable.
  if (rc >= ZINT_ERROR) {
    note = std::string("data zint refuses (") + s->errtxt + ")";
    return 0;
  }
  note = in.note;
  // zint packs eight modules to a byte, lowest bit first: column 10 is bit 2 of byte 1.
  const auto module = [s](int r, int c) { return (s->encoded_data[r][c / 8] >> (c % 8)) & 1; };
  const int w = std::clamp(f.moduleWidth, 1, 10);

  if (f.command == "BQ") {
    const std::string& mag = parameter(f, 2);
    const int fallback = dpi >= 600 ? 6 : dpi >= 300 ? 3 : 2;
    // Text that is not a number reads as 0 and is raised to 1.
    const int m = std::clamp(mag.empty() ? fallback : std::atoi(mag.c_str()), 1, 10);
    const int size = s->width * m;
    // A typeset origin is tied to the square's bottom left corner. The symbol stays upright
    // whatever orientation was passed.
    const FieldFrame frame =
        origin.typeset ? FieldFrame::anchoredAt(origin.x, origin.y, 0, size, size, size, 'N')
                       : FieldFrame{origin.x, origin.y, size, size, 'N'};
    for (int r = 0; r < s->rows; ++r) {
      for (int c = 0; c < s->width; ++c)
        if (module(r, c)) frame.fill(raster, c * m, r * m, m, m, ink);
    }
    return 1;
  }

  // The bars as runs of modules; Code 39 and Interleaved 2 of 5 have wide elements
  // of two modules in zint's encoding, drawn at the ^BY ratio.
  const bool twoWidths = f.command == "B3" || f.command == "B2";
  const int wide =
      std::max(w + 1, static_cast<int>(std::lround(w * std::clamp(f.ratio, 2.0, 3.0))));
  struct Run {
    int start;
    int width;
    bool bar;
  };
  std::vector<Run> runs;
  int x = 0;
  for (int c = 0; c < s->width;) {
    const int bit = module(0, c);
    int n = 0;
    while (c < s->width && module(0, c) == bit) {
      ++c;
      ++n;
    }
    // With w = 2 and wide = 5, one module takes 2 dots, two or three take 5 and four count as two
    // wide elements, 10 dots. In the other symbologies three modules take 6. After the loop x is
    // the width of the whole symbol.
    const int dotsWide = twoWidths ? (n >= 2 ? wide : w) * (n >= 2 ? n / 2 : 1) : n * w;
    runs.push_back({x, dotsWide, bit != 0});
    x += dotsWide;
  }
  const Layout layout = layoutOf(f.command);
  const std::string& hp = parameter(f, layout.height);
  const int height = std::clamp(hp.empty() ? f.defaultHeight : std::atoi(hp.c_str()), 1, 32000);
  const bool print = flag(f, layout.print, true);
  const bool above = flag(f, layout.above, false);
  FontRequest request;
  request.name = '0';
  // A module of 2 dots gives text 20 dots high at 203 dpi and 29 at 300.
  request.height = std::max(10, (10 + 5 * w) * dpi / 203);
  const FontFace face = fonts.resolve(request, dpi);
  const int gap = 2;
  // Zero without an interpretation line, so the "above" flag then moves nothing.
  const int textHeight = print ? face.cellHeight + gap : 0;
  const int barsTop = above ? textHeight : 0;
  const int totalHeight = height + textHeight;
  // The typeset anchor is the bottom of the bars, so text below them hangs under the origin.
  const FieldFrame frame = origin.typeset
                               ? FieldFrame::anchoredAt(origin.x, origin.y, 0, barsTop + height, x,
                                                        totalHeight, orientation)
                               : FieldFrame{origin.x, origin.y, x, totalHeight, orientation};
  for (const Run& r : runs)
    if (r.bar) frame.fill(raster, r.start, barsTop, r.width, height, ink);
  if (print) {
    const std::string text = reinterpret_cast<const char*>(s->text);
    int textWidth = 0;
    for (unsigned char c : text) textWidth += fonts.advance(c, face);
    // Text wider than the bars starts at their left edge and runs past the right one.
    int pen = std::max(0, (x - textWidth) / 2);
    const int baseline = (above ? 0 : height + gap) + face.baseline;
    for (unsigned char c : text) {
      const Glyph& g = fonts.glyph(c, face);
      for (const GlyphRun& run : g.runs)
        frame.fill(raster, pen + run.x, baseline + run.y, run.length, 1, ink);
      pen += g.advance;
    }
  }
  return 1;
}

}  // namespace preview
