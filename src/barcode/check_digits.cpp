#include "barcode/check_digits.h"

#include <string>

#include "label/printer_family.h"

namespace barcode {
namespace {

constexpr std::string_view kCode39Set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

// The value of a character in the check formulas: its code minus the code of "0".
long digitValue(char c) {
  return static_cast<long>(static_cast<unsigned char>(c)) - '0';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// sum modulo 10 as a digit 0 to 9, also for the negative sums that characters
// below "0" give.
long positiveMod10(long sum) {
  return ((sum % 10) + 10) % 10;
}

const CheckText& setDigit(CheckText& out, long digit) {
  out.clear();
  out.push_back(static_cast<char>('0' + digit));
  return out;
}

// (10 - sum modulo 10) modulo 10: the complemented check digit.
const CheckText& setComplement(CheckText& out, long sum) {
  return setDigit(out, (10 - positiveMod10(sum)) % 10);
}

// Weights alternate from the rightmost character, which gets rightWeight.
long weightedFromRight(std::string_view text, long rightWeight, long otherWeight) {
  long sum = 0;
  bool right = true;
  for (std::size_t i = text.size(); i > 0; --i) {
    sum += digitValue(text[i - 1]) * (right ? rightWeight : otherWeight);
    right = !right;
  }
  return sum;
}

long digitSum(std::string_view text) {
  long sum = 0;
  for (char c : text) sum += digitValue(c);
  return sum;
}

// The first n characters of the value, or nothing when it is shorter: the
// fixed-length symbologies get no check character from a short value.
bool takeFixed(std::string_view value, std::size_t n, std::string_view& head) {
  if (value.size() < n) return false;
  head = value.substr(0, n);
  return true;
}

}  // namespace

const CheckText& mod43Check(std::string_view text, CheckText& out) {
  long sum = 0;
  for (char c : text) {
    const std::size_t pos =
        kCode39Set.find(static_cast<char>(text::toUpperAscii(static_cast<unsigned char>(c))));
    if (pos != std::string_view::npos) sum += static_cast<long>(pos);
  }
  out.clear();
  out.push_back(kCode39Set[static_cast<std::size_t>(sum % 43)]);
  return out;
}

const CheckText& mod10Check(std::string_view text, std::size_t length, CheckText& out) {
  const std::string_view digits = text.substr(0, std::min(length, text.size()));
  long sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    sum += digitValue(digits[i]) * (i % 2 == 0 ? 3 : 1);
  }
  return setComplement(out, sum);
}

const CheckText& upsCheck(std::string_view text, std::size_t length, CheckText& out) {
  const std::string_view body = text.substr(0, std::min(length, text.size()));
  std::size_t i = 0;
  if (body.size() >= 2 && body[0] == '1' && (body[1] == 'Z' || body[1] == 'z')) i = 2;
  long sum = 0;
  long counted = 0;
  for (; i < body.size(); ++i) {
    const char c = body[i];
    if (c == ' ') continue;
    const long value =
        isDigit(c) ? digitValue(c) : (static_cast<long>(static_cast<unsigned char>(c)) - 63) % 10;
    sum += value * (counted % 2 == 0 ? 1 : 2);
    ++counted;
  }
  return setComplement(out, sum);
}

int expandUPCE(std::string_view input, BarcodeText& out, int /*barcodeType*/) {
  if (input.size() < 6 || !isDigit(input[5])) return 0;
  const char s0 = '0';
  const char d1 = input[0], d2 = input[1], d3 = input[2], d4 = input[3], d5 = input[4],
             d6 = input[5];
  std::string r;
  switch (d6) {
    case '0':
    case '1':
    case '2':
      r = {s0, d1, d2, d6, '0', '0', '0', '0', d3, d4, d5};
      break;
    case '3':
      r = {s0, d1, d2, d3, '0', '0', '0', '0', '0', d4, d5};
      break;
    case '4':
      r = {s0, d1, d2, d3, d4, '0', '0', '0', '0', '0', d5};
      break;
    default:
      r = {s0, d1, d2, d3, d4, d5, '0', '0', '0', '0', d6};
      break;
  }
  out = r;
  return 1;
}

const CheckText& computeCheckCharacter(const label::LabelDefinition& def,
                                       const label::LabelField& field, CheckText& out) {
  out.clear();
  const std::string_view v = field.Value.view();
  std::string_view head;
  switch (field.BarcodeType) {
    case 0:  // Codabar: plain digit sum, not complemented
      return setDigit(out, positiveMod10(digitSum(v)));
    case 2:
      return mod43Check(v, out);
    case 4:
    case 5:
    case 6:  // the printer computes the Code 128 check symbol itself
      out = "0";
      return out;
    case 7:
    case 17:
    case 18:
      if (takeFixed(v, 7, head)) mod10Check(head, 7, out);
      return out;
    case 8:
    case 19:
    case 20:
      if (takeFixed(v, 12, head)) setComplement(out, weightedFromRight(head, 3, 1));
      return out;
    case 10:
      return setComplement(out, weightedFromRight(v, 3, 1));
    case 12:
      if (takeFixed(v, 13, head)) mod10Check(head, 13, out);
      return out;
    case 13:
    case 21:
    case 22:
      if (takeFixed(v, 11, head)) mod10Check(head, 11, out);
      return out;
    case 14:
    case 15:
    case 16: {
      // A value that already holds the UPC-A digits is checked as it stands;
      // six UPC-E digits are expanded first, whatever the printer family.
      if (label::isFamilyPZ(def) && takeFixed(v, 11, head)) return mod10Check(head, 11, out);
      BarcodeText expanded;
      if (expandUPCE(v, expanded)) mod10Check(expanded.view(), 11, out);
      return out;
    }
    case 23:  // SSCC: the check digit follows the application identifier's data
      if (v.size() >= 2) mod10Check(v.substr(2), v.size() - 2, out);
      return out;
    case 27:
      return setComplement(out, weightedFromRight(v, 4, 9));
    case 28:
      return setComplement(out, digitSum(v));
    default:
      return out;
  }
}

}  // namespace barcode
