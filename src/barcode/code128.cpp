#include "barcode/code128.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "barcode/markers.h"
#include "console/messages.h"
#include "label/label_model.h"

namespace barcode {
namespace {

enum Subset { subsetA = 1, subsetB = 2, subsetC = 3 };

// What a byte means for the choice of subset: a digit, a control character (only
// subset A has it) or a character from 96 to 127 (only subset B has it). Every other
// byte exists in both A and B and leaves the choice to the bytes after it.
enum ByteClass : uint8_t { classDigit = 1, classNeedsA = 2, classNeedsB = 4 };

constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c >= '0' && c <= '9') t[c] = classDigit;
    if (c < 32) t[c] = classNeedsA;
    if (c >= 96 && c <= 127) t[c] = classNeedsB;
  }
  return t;
}();

// For each byte, its place (1 to 7) in the list of the printer's marker strings
// that substituteCode128Markers replaces it by; 0 for a byte that stays.
constexpr std::array<uint8_t, 256> kSequenceIndex = [] {
  std::array<uint8_t, 256> t{};
  t[markerFnc1] = 1;
  for (int c = markerStartA; c <= markerSwitchC; ++c)
    t[c] = static_cast<uint8_t>(c - markerStartA + 2);
  return t;
}();

const label::PrinterSettings* printer1(const label::LabelDefinition& def) {
  for (int i = 0; i < def.printerCount && i < static_cast<int>(def.printers.size()); ++i) {
    const label::PrinterSettings& p = def.printers[static_cast<std::size_t>(i)];
    if (p.printerNumber == 1) return &p;
  }
  return nullptr;
}

// The subset that the bytes from some position on ask for when no digit rule
// decides: a control character needs A, a character from 96 to 127 needs B,
// whichever comes first; B when neither comes. The answer holds for every
// position from the one scanned from up to the byte that decided, so a walk
// through the input scans each byte once.
class SubsetScan {
 public:
  SubsetScan(const unsigned char* in, std::size_t n) : in_(in), n_(n) {}
  int from(std::size_t p) {
    if (p < from_ || p > decidedAt_) {
      std::size_t i = p;
      while (i < n_ && (kByteClass[in_[i]] & (classNeedsA | classNeedsB)) == 0) ++i;
      from_ = p;
      decidedAt_ = i;
      subset_ = (i < n_ && (kByteClass[in_[i]] & classNeedsA) != 0) ? subsetA : subsetB;
    }
    return subset_;
  }

 private:
  const unsigned char* in_;
  std::size_t n_;
  std::size_t from_ = 1;  // from_ > decidedAt_: nothing scanned yet
  std::size_t decidedAt_ = 0;
  int subset_ = subsetB;
};

using Sequence = FixedText<4>;

// The printer's strings for the marker bytes, by their place in kSequenceIndex
// (none for place 0).
struct PrinterSequences {
  const Sequence* at[8];
  explicit PrinterSequences(const label::PrinterSettings& printer)
      : at{nullptr,
           &printer.C128Fnc1,
           &printer.C128StartA,
           &printer.C128StartB,
           &printer.C128StartC,
           &printer.C128SwitchA,
           &printer.C128SwitchB,
           &printer.C128SwitchC} {}
};

// Data short enough that its subset markers never make it pass 99 bytes: each
// marker but the start is followed by a data byte before the next one, so the data
// and its markers take at most 2 x 49 + 1 bytes.
constexpr std::size_t kShortData = 49;
static_assert(2 * kShortData + 1 <= kCode128Capacity);
// Data bytes are copied in blocks of eight: the buffers have that much room past
// their last byte.
constexpr std::size_t kBlock = 8;

// Short data copied with zero bytes after it: the scan of a run of digits stops at
// the end without a bound, and data is copied in whole blocks.
struct ShortData {
  unsigned char bytes[kShortData + kBlock];
  std::size_t n;
  explicit ShortData(std::string_view input) : n(input.size()) {
    std::memcpy(bytes, input.data(), n);
    std::memset(bytes + n, 0, kBlock);
  }
};

void copyBlocks(char* to, const unsigned char* from, std::size_t k) {
  for (std::size_t i = 0; i < k; i += kBlock) std::memcpy(to + i, from + i, kBlock);
}

bool isDigit(unsigned char c) {
  return static_cast<unsigned char>(c - '0') <= 9;
}

bool isSharedCharacter(unsigned char c) {
  return static_cast<unsigned char>(c - 32) < 64;
}

// The subset choice for short data whose bytes all lie from 32 to 95 (digits,
// capitals, space and punctuation: the characters that A and B share), which
// item numbers and most barcode data are. No byte asks for A or B there, so the
// scan always answers B and the choice follows the runs of digits alone: a run
// that starts the data with a pair, or any run of four digits or more, goes to C
// in pairs (an odd last digit after a switch to B); shorter runs and the other
// characters go to B. This is the general choice for such data, taken a run at a
// time; the markers go to sink.marker, the data bytes to sink.data. Returns false
// as soon as a byte outside 32 to 95 turns up (what was written is of no use then).
template <typename Sink>
bool encodeSharedCharacters(const ShortData& data, Sink& sink) {
  const unsigned char* in = data.bytes;
  const std::size_t n = data.n;
  std::size_t p = 0;
  bool inC = false;
  while (p < n) {
    const bool first = p == 0;
    if (!isDigit(in[p])) {
      if (!isSharedCharacter(in[p])) return false;
      if (first) {
        sink.marker(markerStartB);
      } else if (inC) {
        sink.marker(markerSwitchB);
      }
      sink.byte(in[p]);
      ++p;
      inC = false;
      continue;
    }
    // The zero after the data ends every run.
    std::size_t end = p + 1;
    while (isDigit(in[end])) ++end;
    const std::size_t run = end - p;
    if (run >= (first ? 2 : 4)) {
      sink.marker(first ? markerStartC : markerSwitchC);
      const std::size_t paired = run & ~static_cast<std::size_t>(1);
      sink.data(in + p, paired);
      p += paired;
      inC = p == end;
      if (!inC) {
        sink.marker(markerSwitchB);
        sink.byte(in[p]);
        ++p;
      }
    } else {
      if (first) sink.marker(markerStartB);
      sink.data(in + p, run);
      p = end;
      inC = false;
    }
  }
  return true;
}

// Writes the marker bytes themselves (encodeCode128Subsets).
struct MarkerSink {
  char r[kCode128Capacity + kBlock];
  std::size_t size = 0;
  void marker(unsigned char m) { r[size++] = static_cast<char>(m); }
  void byte(unsigned char c) { r[size++] = static_cast<char>(c); }
  void data(const unsigned char* bytes, std::size_t k) {
    copyBlocks(r + size, bytes, k);
    size += k;
  }
};

// Writes each marker as substituteCode128Markers replaces it: the printer's string,
// or the byte itself when the string is empty. Data bytes from 32 to 95 are never
// markers. Room for every marker of short data as a string of four bytes, and for a
// block past the last byte.
struct PrinterSink {
  explicit PrinterSink(const label::PrinterSettings& p) : printer(p) {}
  const label::PrinterSettings& printer;
  char r[kShortData + 4 * (kShortData + 1) + kBlock];
  std::size_t size = 0;
  const Sequence& sequenceOf(unsigned char m) const {
    switch (m) {
      case markerStartB:
        return printer.C128StartB;
      case markerStartC:
        return printer.C128StartC;
      case markerSwitchB:
        return printer.C128SwitchB;
      default:
        return printer.C128SwitchC;
    }
  }
  // m is one of the four markers that sequenceOf knows.
  void marker(unsigned char m) {
    const Sequence& sequence = sequenceOf(m);
    if (sequence.empty()) {
      r[size++] = static_cast<char>(m);
      return;
    }
    std::memcpy(r + size, sequence.data(), Sequence::kCapacity);
    size += sequence.size();
  }
  void byte(unsigned char c) { r[size++] = static_cast<char>(c); }
  void data(const unsigned char* bytes, std::size_t k) {
    copyBlocks(r + size, bytes, k);
    size += k;
  }
};

}  // namespace

// The choice, character by character: in subset C (where the data starts) FNC1 and
// pairs of digits stay in C; elsewhere a run of four digits or more switches to C;
// any other character goes to the subset that the characters from it on ask for
// (SubsetScan). Subset C therefore only ever holds FNC1 and whole pairs of digits,
// and the data is put together in those groups.
void encodeCode128Subsets(std::string_view input, BarcodeText& out) {
  const auto* in = reinterpret_cast<const unsigned char*>(input.data());
  const std::size_t n = input.size();
  if (n == 0) {
    out.clear();
    return;
  }
  if (n <= kShortData) {
    const ShortData data(input);
    MarkerSink sink;
    if (encodeSharedCharacters(data, sink)) {
      out.assign(std::string_view(sink.r, sink.size));
      return;
    }
  }
  const auto isDigitAt = [&](std::size_t i) {
    return i < n && (kByteClass[in[i]] & classDigit) != 0;
  };
  const auto isPairAt = [&](std::size_t i) { return isDigitAt(i) && isDigitAt(i + 1); };
  // Built apart from out: input may be out's text, and the markers make the
  // result longer than the input read so far.
  char r[kCode128Capacity];
  std::size_t size = 0;
  const auto room = [&] { return kCode128Capacity - size; };
  SubsetScan scan(in, n);
  std::size_t p = 0;
  int current = subsetC;
  if (in[0] == markerFnc1 || isPairAt(0)) {
    r[size++] = static_cast<char>(markerStartC);
  } else {
    current = scan.from(0);
    r[size++] = static_cast<char>(markerStartA + (current - 1));
    r[size++] = static_cast<char>(in[p++]);
  }
  // A printer field takes 99 bytes: the data stops before a character that does
  // not fit. Subset C codes digits in pairs, so a pair goes whole or not at all,
  // and a switch goes only with the character after it.
  bool cut = false;
  // Whether the byte before the cut is dropped when it is a start or switch
  // marker (or a data byte of the same value): not when the cut falls inside the
  // first pair after a switch to C, as the switch and the digit before the cut
  // were dropped then instead.
  bool dropMarkerAtCut = true;
  while (p < n && !cut) {
    if (current == subsetC) {
      while (p < n) {
        if (in[p] == markerFnc1) {
          if (room() < 1) {
            cut = true;
            break;
          }
          r[size++] = static_cast<char>(markerFnc1);
          ++p;
        } else if (isPairAt(p)) {
          if (room() < 2) {
            cut = true;
            break;
          }
          r[size++] = static_cast<char>(in[p]);
          r[size++] = static_cast<char>(in[p + 1]);
          p += 2;
        } else {
          break;
        }
      }
      if (cut || p >= n) break;
      if (room() < 2) {
        cut = true;
        break;
      }
      current = scan.from(p);
      r[size++] = static_cast<char>(markerSwitchA + (current - 1));
      r[size++] = static_cast<char>(in[p++]);
    } else {
      while (p < n) {
        if (isPairAt(p) && isDigitAt(p + 2) && isDigitAt(p + 3)) {
          if (room() < 3) {
            cut = true;
            dropMarkerAtCut = room() < 2;
            break;
          }
          r[size++] = static_cast<char>(markerSwitchC);
          r[size++] = static_cast<char>(in[p]);
          r[size++] = static_cast<char>(in[p + 1]);
          p += 2;
          current = subsetC;
          break;
        }
        const int wanted = scan.from(p);
        if (wanted != current) {
          if (room() < 2) {
            cut = true;
            break;
          }
          r[size++] = static_cast<char>(markerSwitchA + (wanted - 1));
          current = wanted;
        } else if (room() < 1) {
          cut = true;
          break;
        }
        r[size++] = static_cast<char>(in[p++]);
      }
    }
  }
  if (cut && dropMarkerAtCut && static_cast<unsigned char>(r[size - 1]) >= markerStartA) --size;
  out.assign(std::string_view(r, size));
}

void substituteCode128Markers(const label::LabelDefinition& def, std::string_view input,
                              BarcodeText& out, console::MessageSink& messages) {
  const label::PrinterSettings* printer = printer1(def);
  if (printer == nullptr) {
    // Nothing to replace the markers with: each one is reported and kept.
    std::size_t size = 0;
    for (char ch : input) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (kSequenceIndex[c] != 0) console::showMessage(messages, 2002, {1L});
      if (size == kCode128Capacity) break;
      ++size;
    }
    out.assign(input.substr(0, size));
    return;
  }
  const PrinterSequences sequences(*printer);
  // Room for a whole sequence past the last byte kept, so that each one is copied
  // as a block of its capacity; only the first size bytes are the result.
  char r[kCode128Capacity + Sequence::kCapacity];
  std::size_t size = 0;
  for (char ch : input) {
    const unsigned char index = kSequenceIndex[static_cast<unsigned char>(ch)];
    const Sequence* sequence = sequences.at[index];
    if (sequence == nullptr || sequence->empty()) {
      if (size == kCode128Capacity) break;
      r[size++] = ch;
      continue;
    }
    // Never send part of a printer sequence: stop before one that does not fit.
    if (size + sequence->size() > kCode128Capacity) break;
    std::memcpy(r + size, sequence->data(), Sequence::kCapacity);
    size += sequence->size();
  }
  out.assign(std::string_view(r, size));
}

void encodeCode128ForPrinter(const label::LabelDefinition& def, std::string_view input,
                             BarcodeText& out, console::MessageSink& messages) {
  const std::size_t n = input.size();
  const label::PrinterSettings* printer = printer1(def);
  if (n > 0 && n <= kShortData && printer != nullptr) {
    const ShortData data(input);
    PrinterSink sink(*printer);
    if (encodeSharedCharacters(data, sink) && sink.size <= kCode128Capacity) {
      out.assign(std::string_view(sink.r, sink.size));
      return;
    }
  }
  encodeCode128Subsets(input, out);
  substituteCode128Markers(def, out.view(), out, messages);
}

void prefixFNC1(std::string_view input, BarcodeText& out) {
  // Built apart from out, as input may be out's text.
  char r[kCode128Capacity];
  r[0] = static_cast<char>(markerFnc1);
  const std::size_t n = std::min(input.size(), kCode128Capacity - 1);
  if (n > 0) std::memcpy(r + 1, input.data(), n);
  out.assign(std::string_view(r, n + 1));
}

}  // namespace barcode
