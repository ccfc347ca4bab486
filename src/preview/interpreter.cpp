/*
 * Draws the labels of a ZPL job by carrying out its commands in the order they are read. run pulls
 * each command from the JobReader and passes it to command, where a nonzero status ends the job
 * with the reason in error_. Commands that describe a field only fill field_; ^FS draws what was
 * gathered and clears it. Printer settings such as size, home and default font outlast a format,
 * while ^XA resets the picture state and ^XZ hands the finished raster to the label callback.
 */
#include "preview/interpreter.h"

#include <algorithm>
#include <cstdlib>

#include "console/text.h"

namespace preview {

namespace {

// The largest label drawn: ZPL's limit for a side, and a picture of at most 32 MiB.
constexpr int kMaxSide = 32000;
// Both sides at kMaxSide would make 1,024,000,000 dots, so the product needs this limit of its
// own: 268,435,456 dots, eight to a byte.
constexpr int64_t kMaxLabelDots = int64_t{1} << 28;
// One graphic may hold this many bytes.
constexpr int64_t kMaxGraphicBytes = 16 * 1024 * 1024;

// Commands that set up the printer and change nothing in the picture.
bool isPrinterSetting(const std::string& name) {
  static const char* const kSettings[] = {"PR", "SD", "MD", "MN", "MT", "MM",
                                          "JU", "JZ", "XB", "ML", "PM", "FX"};
  return std::any_of(std::begin(kSettings), std::end(kSettings),
                     [&](const char* s) { return name == s; });
}

// The names listed here become the kind of a field; a barcode command left out of the list ends up
// in notDrawn.
bool isBarcode(const std::string& name) {
  static const char* const kBarcodes[] = {"BC", "BE", "B8", "BU", "B9", "B3", "B2", "BQ"};
  return std::any_of(std::begin(kBarcodes), std::end(kBarcodes),
                     [&](const char* s) { return name == s; });
}

// A parameter that is absent, empty or does not start with a number gives otherwise. Trailing text
// is ignored ("12x" gives 12), and the clamp to ±32000 comes before the narrowing to int, so an
// overlong number cannot wrap.
int number(const std::vector<std::string>& p, std::size_t i, int otherwise) {
  if (i >= p.size() || p[i].empty()) return otherwise;
  const char* s = p[i].c_str();
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (end == s) return otherwise;
  return static_cast<int>(std::clamp<long>(v, -kMaxSide, kMaxSide));
}

char orientationOf(const std::vector<std::string>& p, std::size_t i, char otherwise) {
  if (i >= p.size() || p[i].empty()) return otherwise;
  const char o = static_cast<char>(text::toUpperAscii(static_cast<unsigned char>(p[i][0])));
  return o == 'N' || o == 'R' || o == 'I' || o == 'B' ? o : otherwise;
}

}  // namespace

// Empty parameters keep their place: "a,,b" gives "a", "", "b". Empty text gives one empty string,
// so the result has at least one element.
std::vector<std::string> splitParameters(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    parts.push_back(
        text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return parts;
    from = comma + 1;
  }
}

ZplInterpreter::ZplInterpreter(int dpi, FontEngine& fonts,
                               std::function<int(const FinishedLabel&)> label,
                               std::function<void(const std::string&)> note)
    : dpi_(dpi), fonts_(fonts), label_(std::move(label)), note_(std::move(note)) {
  // Without ^PW and ^LL a label is 4 x 6 inches.
  width_ = 4 * dpi;
  // At 203 dpi the defaults come to 812 x 1218 dots.
  length_ = 6 * dpi;
  defaultFont_.name = 'A';
}

// labels_ counts labels already finished, so the one being read is labels_ + 1. The 2 returned is
// run's status for a malformed job, which lets callers return this call directly.
int ZplInterpreter::malformed(const std::string& why, int64_t offset) {
  error_ = "malformed job, label " + std::to_string(labels_ + 1) + ", byte " +
           std::to_string(offset) + ": " + why;
  return 2;
}

// The set holds the text without the label number, so a repeated text is reported just for the
// first label where it occurs.
void ZplInterpreter::noteOnce(const std::string& text) {
  if (noted_.insert(text).second) note_(text + ", label " + std::to_string(labels_ + 1));
}

void ZplInterpreter::notDrawn(const ZplCommand& c) {
  noteOnce(std::string(1, c.prefix) + c.name + " not drawn");
}

int ZplInterpreter::run(JobReader& reader) {
  ZplCommand c;
  for (;;) {
    const int got = reader.next(c);
    if (got < 0) return malformed(reader.error(), reader.errorOffset());
    if (got == 0) break;
    const int rc = command(reader, c);
    if (rc != 0) return rc;
  }
  // Checked before formats_, since an unclosed ^XA has been counted there already.
  if (inFormat_) return malformed("the job ends inside a label (no ^XZ)", reader.offset());
  if (formats_ == 0) {
    // Without a single ^XA the file is no ZPL job (a job of another printer language,
    // any other text): saying "no label" would pass it off as drawn.
    error_ = "not a ZPL job (no ^XA in it)";
    return 2;
  }
  return 0;
}

// The graphic's data follows its parameters in the stream, so it has to be read here, before run
// asks the reader for the next command. Sizes that are missing or not numeric become 0 and are
// refused below.
int ZplInterpreter::graphicDownload(JobReader& reader, const ZplCommand& c, bool inlineField) {
  const std::vector<std::string> p = splitParameters(c.text);
  Bitmap bitmap;
  char format = 'A';
  int64_t total = 0;
  int64_t binaryBytes = 0;
  if (inlineField) {  // ^GFa,b,c,d: format, bytes sent, graphic bytes, bytes per row
    if (!p.empty() && !p[0].empty())
      format = static_cast<char>(text::toUpperAscii(static_cast<unsigned char>(p[0][0])));
    binaryBytes = p.size() > 1 ? std::atoll(p[1].c_str()) : 0;
    total = p.size() > 2 ? std::atoll(p[2].c_str()) : 0;
    bitmap.bytesPerRow = p.size() > 3 ? std::atoi(p[3].c_str()) : 0;
  } else {  // ~DGname,total,bytes per row
    total = p.size() > 1 ? std::atoll(p[1].c_str()) : 0;
    bitmap.bytesPerRow = p.size() > 2 ? std::atoi(p[2].c_str()) : 0;
  }
  const std::string what = std::string(1, c.prefix) + c.name;
  // This check also guarantees that p[0], the name under which ~DG stores its graphic, exists.
  if (p.size() < (inlineField ? 4u : 3u)) return malformed(what + " without its sizes", c.offset);
  if (total <= 0 || total > kMaxGraphicBytes || bitmap.bytesPerRow <= 0 ||
      bitmap.bytesPerRow > total)
    return malformed(what + " of " + std::to_string(total) + " bytes in rows of " +
                         std::to_string(bitmap.bytesPerRow),
                     c.offset);
  // Rounds up to whole rows: 10 bytes in rows of 4 give (10 + 3) / 4 = 3 rows, and the hex reader
  // is then asked for 12 bytes.
  bitmap.rows = static_cast<int>((total + bitmap.bytesPerRow - 1) / bitmap.bytesPerRow);
  int ok = 0;
  if (format == 'A') {
    ok = reader.readHexGraphic(static_cast<int64_t>(bitmap.rows) * bitmap.bytesPerRow,
                               bitmap.bytesPerRow, bitmap.bits);
  } else if (format == 'B') {
    if (binaryBytes != total)
      return malformed("^GF binary data of " + std::to_string(binaryBytes) +
                           " bytes for a graphic of " + std::to_string(total),
                       c.offset);
    ok = reader.readBinary(binaryBytes, bitmap.bits);
    // Fills up a last row that the data leaves short, so that bits holds rows * bytesPerRow bytes.
    bitmap.bits.resize(static_cast<std::size_t>(bitmap.rows) * bitmap.bytesPerRow, '\0');
  } else {
    // Compressed binary: the data is passed over unread, up to the next command.
    notDrawn(c);
    std::string skipped;
    ok = reader.readHexGraphic(1, 1, skipped);
    return ok < 0 ? malformed(reader.error(), reader.errorOffset()) : 0;
  }
  if (ok < 0) return malformed(reader.error(), reader.errorOffset());
  // An inline graphic belongs to the current field and waits there for ^FS; a ~DG graphic goes
  // into the store, which outlasts the format.
  if (inlineField) {
    field_.kind = "GF";
    field_.inlineGraphic = std::move(bitmap);
    return 0;
  }
  if (!graphics_.store(p[0], std::move(bitmap)))
    return malformed("the graphics downloaded hold more than 64 MiB", c.offset);
  return 0;
}

// Clears the picture at the current size once per format, on first need, so that ^PW and ^LL after
// ^XA can still change that size.
bool ZplInterpreter::ensureRaster() {
  if (!rasterReady_) {
    raster_.reset(width_, length_);
    rasterReady_ = true;
  }
  return true;
}

// Resets only what belongs to one format. Size, home, fonts and barcode defaults stay as earlier
// formats left them.
int ZplInterpreter::startFormat() {
  inFormat_ = true;
  ++formats_;
  drew_ = false;
  rasterReady_ = false;
  quantity_ = 1;
  field_ = Field{};
  return 0;
}

int ZplInterpreter::endFormat() {
  inFormat_ = false;
  if (!drew_) return 0;  // a format that only sets the printer up prints no label
  ++labels_;
  // The turn is done on the whole picture at the end, so ^PO works wherever it stands in the
  // format.
  if (inverted_) raster_.turnHalf();
  FinishedLabel done;
  done.number = labels_;
  // The callback gets a pointer to raster_, which the next format draws over; a receiver that
  // needs the picture for longer must copy it.
  done.raster = &raster_;
  done.quantity = quantity_;
  if (!label_(done)) {
    error_ = "label " + std::to_string(labels_) + " could not be written";
    return 1;
  }
  return 0;
}

int ZplInterpreter::command(JobReader& reader, const ZplCommand& c) {
  const std::string& n = c.name;
  // Tested ahead of inFormat_ because graphics may be downloaded between formats as well as inside
  // one.
  if (c.prefix == '~' && n == "DG") return graphicDownload(reader, c, false);
  if (n == "XA" && c.prefix == '^') return startFormat();
  if (c.prefix == '~' && n == "SD") return 0;
  if (!inFormat_) {
    // Between formats the printer takes only control commands; the rest is ignored.
    if (n == "GF") return graphicDownload(reader, c, true);
    notDrawn(c);
    return 0;
  }
  const std::vector<std::string> p = splitParameters(c.text);
  if (n == "XZ") return endFormat();
  if (n == "A") {
    field_.hasFont = true;
    field_.font.name = c.font;
    // The font name is already in c.font, so p starts with the orientation. The 0 marks it as not
    // given, which leaves the choice to the ^FW default.
    field_.orientation = orientationOf(p, 0, 0);
    field_.font.height = number(p, 1, 0);
    field_.font.width = number(p, 2, 0);
    return 0;
  }
  if (n == "FO" || n == "FT") {
    field_.hasOrigin = true;
    field_.typeset = n == "FT";
    // An omitted ^FT coordinate continues at nextX_ or nextY_. The home is taken off to make it
    // relative like a given one: nextX_ 150 with homeX_ 50 gives 100.
    field_.x = number(p, 0, n == "FT" ? nextX_ - homeX_ : 0);
    field_.y = number(p, 1, n == "FT" ? nextY_ - homeY_ : 0);
    return 0;
  }
  if (n == "FD" || n == "FV") {
    field_.hasData = true;
    field_.data = c.text;
    return 0;
  }
  if (n == "FS") {
    drawField();
    // Without this reset the font, reverse flag and data would carry over into the next field.
    field_ = Field{};
    return 0;
  }
  if (n == "FH") {
    field_.hexIndicator = c.text.empty() ? '_' : c.text[0];
    return 0;
  }
  if (n == "FR") {
    field_.reverse = true;
    return 0;
  }
  if (n == "FB") {
    field_.block = true;
    field_.blockParameters = p;
    return 0;
  }
  if (n == "GB" || n == "XG" || n == "IM" || isBarcode(n)) {
    // A field has a single kind, so a later command of this group replaces an earlier one.
    field_.kind = n;
    field_.parameters = p;
    return 0;
  }
  if (n == "GF") return graphicDownload(reader, c, true);
  if (n == "LH") {
    homeX_ = number(p, 0, homeX_);
    homeY_ = number(p, 1, homeY_);
    return 0;
  }
  if (n == "PW" || n == "LL") {
    const int v = std::clamp(number(p, 0, n == "PW" ? width_ : length_), 1, kMaxSide);
    const int w = n == "PW" ? v : width_;
    const int l = n == "LL" ? v : length_;
    // Each change is tested against the other side as it stands, before either member is set: with
    // a length of 32000, ^PW16000 would make 512,000,000 dots and is refused.
    if (static_cast<int64_t>(w) * l > kMaxLabelDots)
      return malformed("a label of " + std::to_string(w) + " x " + std::to_string(l) + " dots",
                       c.offset);
    width_ = w;
    length_ = l;
    // A new size takes effect at once while nothing is drawn yet.
    if (!drew_) rasterReady_ = false;
    return 0;
  }
  if (n == "PO") {
    inverted_ = !c.text.empty() && text::toUpperAscii(static_cast<unsigned char>(c.text[0])) == 'I';
    return 0;
  }
  if (n == "LR") {
    labelReverse_ =
        !c.text.empty() && text::toUpperAscii(static_cast<unsigned char>(c.text[0])) == 'Y';
    return 0;
  }
  if (n == "FW") {
    fieldOrientation_ = orientationOf(p, 0, fieldOrientation_);
    return 0;
  }
  if (n == "CF") {
    if (!p.empty() && !p[0].empty())
      defaultFont_.name =
          static_cast<char>(text::toUpperAscii(static_cast<unsigned char>(p[0][0])));
    defaultFont_.height = number(p, 1, defaultFont_.height);
    defaultFont_.width = number(p, 2, defaultFont_.width);
    return 0;
  }
  if (n == "BY") {
    // Omitted values keep their setting: ^BY3,,80 changes module width and bar height but not the
    // ratio.
    moduleWidth_ = std::clamp(number(p, 0, moduleWidth_), 1, 10);
    if (p.size() > 1 && !p[1].empty()) ratio_ = std::clamp(std::atof(p[1].c_str()), 2.0, 3.0);
    barHeight_ = std::max(1, number(p, 2, barHeight_));
    return 0;
  }
  if (n == "CI") {
    // Only 28 turns UTF-8 on; another number or none turns it off.
    utf8_ = number(p, 0, 0) == 28;
    return 0;
  }
  if (n == "PQ") {
    const long q = p.empty() ? 1 : std::strtol(p[0].c_str(), nullptr, 10);
    // An empty or zero count becomes 1.
    quantity_ = static_cast<int>(std::clamp<long>(q, 1, 99999999));
    return 0;
  }
  if (isPrinterSetting(n)) return 0;
  notDrawn(c);
  return 0;
}

}  // namespace preview
