#include "label/label_model.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "console/messages.h"
#include "console/text.h"

namespace label {

constinit LabelDefinition detail::loadedLabel;

namespace {

// The printer every lookup uses; further printers are loaded but never consulted.
constexpr int kPrinterOne = 1;

const FontMetrics* findFont(const LabelDefinition& def, int fontNumber) {
  const std::size_t count = std::min<std::size_t>(def.fonts.size(), std::max(def.fontCount, 0));
  for (std::size_t i = 0; i < count; ++i) {
    const FontMetrics& font = def.fonts[i];
    if (font.printerNumber == kPrinterOne && font.fontNumber == fontNumber) return &font;
  }
  return nullptr;
}

}  // namespace

void resetLabel() {
  detail::loadedLabel = LabelDefinition{};
}

namespace {

// The number of field entries in use.
std::size_t fieldsInUse(const LabelDefinition& def) {
  return std::min<std::size_t>(def.fields.size(), std::max(def.fieldCount, 0));
}

// findField's search from entry first on, a byte at a time.
[[gnu::noinline]] int findFieldFrom(const LabelDefinition& def, std::size_t first,
                                    std::string_view name) {
  const std::size_t count = fieldsInUse(def);
  for (std::size_t i = first; i < count; ++i) {
    if (text::equalsIgnoreCase(def.fields[i].Name.view(), name)) return static_cast<int>(i);
  }
  return -1;
}

// The size bytes at p (at most 8) as a word, the first byte lowest; the rest zero.
// With the size known when it is compiled, one or two loads of fixed widths.
template <std::size_t Size>
uint64_t shortTextWord(const char* p) {
  static_assert(Size <= 8);
  if constexpr (Size == 0) {
    return 0;
  } else if constexpr (Size == 1) {
    return static_cast<unsigned char>(p[0]);
  } else if constexpr (Size == 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  } else if constexpr (Size == 4) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  } else if constexpr (Size == 2) {
    uint16_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  } else {
    // Two loads that overlap in the middle: 2 bytes each for 3, 4 bytes each for 5 to 7.
    using Half = std::conditional_t<(Size < 4), uint16_t, uint32_t>;
    constexpr std::size_t kHalf = sizeof(Half);
    Half low;
    Half high;
    std::memcpy(&low, p, kHalf);
    std::memcpy(&high, p + Size - kHalf, kHalf);
    return low | uint64_t{high} << (8 * (Size - kHalf));
  }
}

// findField for a name of Size bytes (at most 8), compared as one word. Equal words
// are equal names. Words that still differ with the case bit of every byte set are
// names that differ however their letters are cased; from any other entry on the
// names are compared byte by byte.
template <std::size_t Size>
int findShortField(const LabelDefinition& def, std::string_view name) {
  const LabelField* const fields = def.fields.data();
  const std::size_t count = fieldsInUse(def);
  const uint64_t wanted = shortTextWord<Size>(name.data());
  constexpr uint64_t kCaseBits =
      Size == 8 ? 0x2020202020202020u : 0x2020202020202020u & ((uint64_t{1} << (8 * Size)) - 1);
  for (std::size_t i = 0; i < count; ++i) {
    const decltype(LabelField::Name)& candidate = fields[i].Name;
    if (candidate.size() != Size) continue;
    const uint64_t word = shortTextWord<Size>(candidate.data());
    if (word == wanted) return static_cast<int>(i);
    if ((word | kCaseBits) == (wanted | kCaseBits)) return findFieldFrom(def, i, name);
  }
  return -1;
}

}  // namespace

int findField(const LabelDefinition& def, std::string_view name) {
  if constexpr (std::endian::native == std::endian::little) {
    switch (name.size()) {
      case 0:
        return findShortField<0>(def, name);
      case 1:
        return findShortField<1>(def, name);
      case 2:
        return findShortField<2>(def, name);
      case 3:
        return findShortField<3>(def, name);
      case 4:
        return findShortField<4>(def, name);
      case 5:
        return findShortField<5>(def, name);
      case 6:
        return findShortField<6>(def, name);
      case 7:
        return findShortField<7>(def, name);
      case 8:
        return findShortField<8>(def, name);
      default:
        break;
    }
  }
  return findFieldFrom(def, 0, name);
}

namespace {

// Two texts of at most the capacity of a field name (20 bytes), the same bytes: a
// few loads of words that cover the text, overlapping where its length is not a
// multiple of 8.
bool sameName(const decltype(LabelField::Name)& a, const decltype(LabelField::Name)& b) {
  static_assert(decltype(LabelField::Name)::kCapacity <= 24);
  const std::size_t size = a.size();
  if (b.size() != size) return false;
  const char* const p = a.data();
  const char* const q = b.data();
  if (size < 8) {
    if (size < 4)
      return size == 0 ||
             (p[0] == q[0] && p[size / 2] == q[size / 2] && p[size - 1] == q[size - 1]);
    uint32_t p0, p1, q0, q1;
    std::memcpy(&p0, p, 4);
    std::memcpy(&p1, p + size - 4, 4);
    std::memcpy(&q0, q, 4);
    std::memcpy(&q1, q + size - 4, 4);
    return ((p0 ^ q0) | (p1 ^ q1)) == 0;
  }
  uint64_t p0, p1, p2, q0, q1, q2;
  std::memcpy(&p0, p, 8);
  std::memcpy(&q0, q, 8);
  // For 8 to 16 bytes the middle load is the first or the last one again.
  const std::size_t middle = size < 16 ? size - 8 : 8;
  std::memcpy(&p1, p + middle, 8);
  std::memcpy(&q1, q + middle, 8);
  std::memcpy(&p2, p + size - 8, 8);
  std::memcpy(&q2, q + size - 8, 8);
  return ((p0 ^ q0) | (p1 ^ q1) | (p2 ^ q2)) == 0;
}

}  // namespace

bool markFieldNames(const LabelDefinition& def, FieldNameMark& mark, int count) {
  mark.count = 0;
  if (count < 0 || count > FieldNameMark::kMaxEntries ||
      static_cast<std::size_t>(count) > fieldsInUse(def)) {
    return false;
  }
  for (int i = 0; i < count; ++i)
    mark.names[i] = def.fields[static_cast<std::size_t>(i)].Name.view();
  mark.count = count;
  return true;
}

bool fieldNamesUnchanged(const LabelDefinition& def, const FieldNameMark& mark) {
  const std::size_t count = static_cast<std::size_t>(mark.count);
  if (count > fieldsInUse(def)) return false;
  const LabelField* const fields = def.fields.data();
  for (std::size_t i = 0; i < count; ++i) {
    if (!sameName(fields[i].Name, mark.names[i])) return false;
  }
  return true;
}

int getPrinter1Settings(LabelDefinition& def, PrinterSettings& dest,
                        console::MessageSink& messages) {
  const std::size_t count =
      std::min<std::size_t>(def.printers.size(), std::max(def.printerCount, 0));
  for (std::size_t i = 0; i < count; ++i) {
    if (def.printers[i].printerNumber == kPrinterOne) {
      dest = def.printers[i];
      def.currentDpi = dest.DPI;
      return 1;
    }
  }
  console::showMessage(messages, 2002, {static_cast<long>(kPrinterOne)});
  return 0;
}

int getFont(const LabelDefinition& def, int fontNumber, FontMetrics& dest,
            console::MessageSink& messages) {
  const FontMetrics* font = findFont(def, fontNumber);
  if (font == nullptr) {
    console::showMessage(messages, 2001,
                         {static_cast<long>(kPrinterOne), static_cast<long>(fontNumber)});
    return 0;
  }
  dest = *font;
  return 1;
}

int fontCharSet(const LabelDefinition& def, int fontNumber) {
  const FontMetrics* font = findFont(def, fontNumber);
  return font == nullptr ? 0 : font->CharSet;
}

long textWidth(const LabelDefinition& def, int fontNumber, std::string_view text,
               console::MessageSink& messages) {
  FontMetrics font;
  if (getFont(def, fontNumber, font, messages) == 0) return 0;
  long width = 0;
  if (font.proportional != 0) {
    // Control characters have no glyph and take no room.
    for (char ch : text) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (c >= 32) width += font.charWidths[c - 32];
    }
    return width;
  }
  // Fixed pitch: every character its cell width, plus the spacing on both sides
  // of each character.
  const long n = static_cast<long>(text.size());
  return n * font.charWidths[0] + (n + 1) * font.charWidths[1];
}

int16_t sourceTypeCode(int headerType) {
  switch (headerType) {
    case 7:
      return SourceFixed;
    case 4:
      return SourceFormula;
    case 5:
      return SourceDatabase;
    case 2:
    case 8:
      return SourceDate;
    case 9:
      return SourceTime;
    case 1:
      return SourceSerialFile;
    case 6:
      return SourceCommWatch;
    default:
      // 3 and every code the designer may add later: typed in at the prompt.
      return SourceKeyboard;
  }
}

int16_t barcodeTypeCode(int symbology, int check, int options) {
  const bool withCheck = check != 0;
  switch (symbology) {
    case '2':
    case 'i':
      return withCheck ? 10 : 9;
    case '3':
    case 'F':
      return withCheck ? 2 : 1;
    case '7':
      return 27;
    case '8':
      return 7;
    case '9':
      return 14;
    case 'A':
      return 3;
    case 'B':
      return 12;
    case 'C':
      switch (options) {
        case 1:
          return 26;
        case 2:
          return 4;
        case 3:
          return 5;
        case 4:
          return 6;
        default:
          return 24;
      }
    case 'D':
      return 24;
    case 'E':
      return 8;
    case 'G':
      return 26;
    case 'K':
      return 0;
    case 'M':
    case 'P':
      return 11;
    case 'O':
      return 28;
    case 'Q':
      return 23;
    case 'U':
      return 13;
    case 'a':
      return 15;
    case 'b':
      return 16;
    case 'c':
      return 21;
    case 'd':
      return 22;
    case 'e':
      return 17;
    case 'f':
      return 18;
    case 'g':
      return 19;
    case 'h':
      return 20;
    case 'y':
      return 34;
    case 130:
      return 33;
    default:
      return 1;
  }
}

int16_t rotationCode(int tenthsOfDegree) {
  switch (tenthsOfDegree) {
    case 900:
      return Rotate90;
    case 2700:
      return Rotate270;
    case 1800:
      return Rotate180;
    default:
      return Rotate0;
  }
}

int16_t alignmentCode(int headerAlignment) {
  switch (headerAlignment) {
    case 2:
      return AlignCentre;
    case 4:
      return AlignRight;
    default:
      return AlignLeft;
  }
}

namespace {

int16_t toLength(double value) {
  // Rounded as the terminal always did (+ 0.5, then toward zero); a result that
  // cannot be a 16-bit length is held at the nearest one instead of wrapping.
  const double rounded = std::trunc(value + 0.5);
  if (std::isnan(rounded)) return 0;
  if (rounded >= std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (rounded <= std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(rounded);
}

}  // namespace

int16_t headerToModel(const LabelDefinition& def, int16_t v) {
  return headerLengthToModel(def, v);
}
int16_t headerToDots(const LabelDefinition& def, int16_t v) {
  return headerLengthToDots(def, v);
}

int16_t headerLengthToModel(const LabelDefinition& def, long v) {
  const double d = static_cast<double>(v);
  return toLength(def.Unit == 1 ? d * 0.1 : d * (1.0 / 25.4));
}

int16_t headerLengthToDots(const LabelDefinition& def, long v) {
  const double d = static_cast<double>(v);
  const double dpi = def.currentDpi;
  return toLength(def.Unit == 1 ? d * 0.001 * dpi : d * (0.01 / 25.4) * dpi);
}

int16_t dotsToModel(const LabelDefinition& def, int16_t d) {
  const double dpi = def.currentDpi;
  // No resolution known yet (fonts read before any printer): no length at all.
  if (dpi == 0.0 || !std::isfinite(dpi)) return 0;
  return toLength(static_cast<double>(d) / dpi * 100.0);
}

int16_t modelToDots(const LabelDefinition& def, int16_t v) {
  return toLength(static_cast<double>(v) * 0.01 * def.currentDpi);
}

}  // namespace label
