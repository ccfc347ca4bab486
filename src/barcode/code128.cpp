#include "barcode/code128.h"

#include <string>

#include "barcode/markers.h"
#include "console/messages.h"
#include "label/label_model.h"

namespace barcode {
namespace {

enum Subset { subsetA = 1, subsetB = 2, subsetC = 3 };

bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

unsigned char byteAt(std::string_view s, std::size_t i) {
  return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}

// The subset that the characters from p on ask for when no digit rule decides: a
// control character needs A, a lower-case letter or other character from 96 to 127
// needs B, whichever comes first; B when neither comes.
int subsetByScan(std::string_view in, std::size_t p) {
  for (std::size_t i = p; i < in.size(); ++i) {
    const unsigned char c = byteAt(in, i);
    if (c < 32) return subsetA;
    if (c >= 96 && c <= 127) return subsetB;
  }
  return subsetB;
}

const label::PrinterSettings* printer1() {
  const label::LabelDefinition& def = label::current();
  for (int i = 0; i < def.printerCount && i < static_cast<int>(def.printers.size()); ++i) {
    const label::PrinterSettings& p = def.printers[static_cast<std::size_t>(i)];
    if (p.printerNumber == 1) return &p;
  }
  return nullptr;
}

// The bytes of a result being put together: never more than the printer field
// takes, so that the pieces that do not fit are left out whole.
struct Code128Bytes {
  char bytes[kCode128Capacity];
  std::size_t size = 0;
  bool fits(std::size_t more) const { return size + more <= kCode128Capacity; }
  void append(const char* data, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) bytes[size + k] = data[k];
    size += n;
  }
  std::string_view view() const { return std::string_view(bytes, size); }
};

}  // namespace

void encodeCode128Subsets(std::string_view input, BarcodeText& out) {
  Code128Bytes r;
  int current = subsetC;
  int digitCount = 0;
  bool cut = false;
  for (std::size_t p = 0; p < input.size(); ++p) {
    const unsigned char c = byteAt(input, p);
    int wanted = 0;
    if (current == subsetC && (c == markerFnc1 || (isDigit(c) && isDigit(byteAt(input, p + 1))) ||
                               (isDigit(c) && digitCount % 2 == 1))) {
      wanted = subsetC;
    }
    if (wanted == 0 && input.size() - p >= 4 && isDigit(c) && isDigit(byteAt(input, p + 1)) &&
        isDigit(byteAt(input, p + 2)) && isDigit(byteAt(input, p + 3))) {
      wanted = subsetC;
    }
    if (wanted == 0) wanted = subsetByScan(input, p);

    char piece[2];
    std::size_t pieceSize = 0;
    if (p == 0) {
      piece[pieceSize++] = static_cast<char>(markerStartA + (wanted - 1));
    } else if (wanted != current) {
      piece[pieceSize++] = static_cast<char>(markerSwitchA + (wanted - 1));
    }
    piece[pieceSize++] = static_cast<char>(c);
    // A printer field takes 99 bytes; stop before a character that does not fit.
    if (!r.fits(pieceSize)) {
      cut = true;
      break;
    }
    r.append(piece, pieceSize);
    current = wanted;

    if (wanted == subsetC) {
      digitCount += c == markerFnc1 ? 2 : 1;
    } else {
      digitCount = 0;
    }
  }
  // Subset C codes digits in pairs: a cut that leaves one digit alone drops it,
  // and a start or switch left with nothing after it goes too.
  if (cut && current == subsetC && digitCount % 2 == 1 && r.size > 0) --r.size;
  if (cut && r.size > 0) {
    const unsigned char last = static_cast<unsigned char>(r.bytes[r.size - 1]);
    if (last >= markerStartA) --r.size;  // a start or switch with nothing after it
  }
  out = r.view();
}

void substituteCode128Markers(std::string_view input, BarcodeText& out) {
  const label::PrinterSettings* printer = printer1();
  Code128Bytes r;
  for (char ch : input) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const FixedText<4>* sequence = nullptr;
    const bool marker = c == markerFnc1 || c >= markerStartA;
    if (marker && printer == nullptr) {
      console::showMessage(2002, {1L});
    } else if (marker) {
      switch (c) {
        case markerFnc1:
          sequence = &printer->C128Fnc1;
          break;
        case markerStartA:
          sequence = &printer->C128StartA;
          break;
        case markerStartB:
          sequence = &printer->C128StartB;
          break;
        case markerStartC:
          sequence = &printer->C128StartC;
          break;
        case markerSwitchA:
          sequence = &printer->C128SwitchA;
          break;
        case markerSwitchB:
          sequence = &printer->C128SwitchB;
          break;
        default:
          sequence = &printer->C128SwitchC;
          break;
      }
    }
    const std::string_view piece =
        (sequence != nullptr && !sequence->empty()) ? sequence->view() : std::string_view(&ch, 1);
    // Never send part of a printer sequence: stop before a piece that does not fit.
    if (!r.fits(piece.size())) break;
    r.append(piece.data(), piece.size());
  }
  out = r.view();
}

void prefixFNC1(std::string_view input, BarcodeText& out) {
  std::string r(1, static_cast<char>(markerFnc1));
  r.append(input.substr(0, std::min(input.size(), kCode128Capacity - 1)));
  out = r;
}

}  // namespace barcode
