#include "formula/check_digits.h"

#include <array>
#include <cstdint>

#include "barcode/barcode_text.h"
#include "barcode/check_digits.h"
#include "barcode/markers.h"
#include "formula/values.h"

namespace formula {

namespace {

// The value of a character in the digit-based checks: its code minus that of "0"
// (other characters give other, meaningless values).
int digitValue(char c) {
  return static_cast<unsigned char>(c) - '0';
}

char digitChar(int d) {
  return static_cast<char>('0' + d);
}

int nonNegativeRemainder(int64_t sum, int modulus) {
  const int r = static_cast<int>(sum % modulus);
  return r < 0 ? r + modulus : r;
}

int oneDigit(Value& out, char c) {
  out.clear();
  out.push_back(c);
  return 1;
}

// The weights 2-1 digit-sum check digit (Luhn), weight 2 on the rightmost.
char luhnDigit(std::string_view s) {
  int64_t sum = 0;
  int weight = 2;
  for (std::size_t i = s.size(); i-- > 0;) {
    const int p = digitValue(s[i]) * weight;
    sum += p % 10 + p / 10;
    weight = 3 - weight;
  }
  return digitChar(nonNegativeRemainder(10 - nonNegativeRemainder(sum, 10), 10));
}

// The first Code 11 check character: weights 1 to maxWeight from the right,
// "-" counting 10; a remainder of 10 is written "-".
char code11Character(std::string_view s, int maxWeight) {
  int64_t sum = 0;
  int weight = 1;
  for (std::size_t i = s.size(); i-- > 0;) {
    const int v = s[i] == '-' ? 10 : digitValue(s[i]);
    sum += static_cast<int64_t>(v) * weight;
    weight = weight == maxWeight ? 1 : weight + 1;
  }
  const int r = nonNegativeRemainder(sum, 11);
  return r == 10 ? '-' : digitChar(r);
}

// Code 93: the 43 characters of Code 39 and the four shift characters, which
// travel as these bytes.
constexpr std::string_view kCode93Alphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%\x85\x82\x9c\xe6";

int code93Value(char c) {
  const std::size_t found = kCode93Alphabet.find(c);
  return found == std::string_view::npos ? 0 : static_cast<int>(found);
}

char code93Character(std::string_view s, char extra, bool withExtra, int maxWeight) {
  int64_t sum = 0;
  int weight = 1;
  if (withExtra) {
    sum += code93Value(extra);
    weight = 2;
  }
  for (std::size_t i = s.size(); i-- > 0;) {
    sum += static_cast<int64_t>(code93Value(s[i])) * weight;
    weight = weight == maxWeight ? 1 : weight + 1;
  }
  return kCode93Alphabet[static_cast<std::size_t>(sum % 47)];
}

constexpr std::string_view kLetters24 = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::string_view kBase32 = "0123456789BCDFGHJKLMNPQRSTUVWXYZ";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// Plessey: x^(k+8) modulo x^8 + x^7 + x^6 + x^5 + x^3 + 1, the contribution of a
// "1" bit followed by k bits. 98 entries cover 24 data characters of 4 bits.
constexpr int kPlesseyRemainders = 98;
constexpr std::array<uint8_t, kPlesseyRemainders> plesseyRemainders() {
  std::array<uint8_t, kPlesseyRemainders> table{};
  unsigned r = 0xe9;  // x^8
  for (int k = 0; k < kPlesseyRemainders; ++k) {
    table[k] = static_cast<uint8_t>(r);
    r <<= 1;
    if (r & 0x100) r ^= 0x1e9;
  }
  return table;
}
constexpr std::array<uint8_t, kPlesseyRemainders> kPlesseyRemainder = plesseyRemainders();
static_assert(kPlesseyRemainder[0] == 0xe9);

// The hexadecimal digit whose Plessey nibble (least significant bit first) is the
// bits a, b, c, d in that order.
char plesseyNibble(unsigned a, unsigned b, unsigned c, unsigned d) {
  return kHexDigits[a | (b << 1) | (c << 2) | (d << 3)];
}

// The digits of a price: the first count digits among the first 10 characters,
// filled on the left with zeros.
std::array<int, 5> priceDigits(std::string_view s, int count) {
  std::array<int, 5> found{};
  int n = 0;
  for (std::size_t i = 0; i < s.size() && i < 10 && n < count; ++i) {
    if (s[i] >= '0' && s[i] <= '9') found[n++] = s[i] - '0';
  }
  std::array<int, 5> digits{};
  for (int i = 0; i < n; ++i) digits[count - n + i] = found[i];
  return digits;
}

int twoMinus(int d) {
  return (2 * d - (2 * d) / 10) % 10;
}
int fiveMinus4(int d) {
  return (5 * d - (5 * d) / 10) % 10;
}
int fivePlus(int d) {
  return ((5 * d) / 10 + (5 * d) % 10) % 10;
}
int fiveMinus5(int d) {
  return (10 - fivePlus(d)) % 10;
}

int withCheck(FormulaArgs& args, Value& out, const barcode::CheckText& check) {
  out = args[0];
  out.append(check.view());
  return 1;
}

}  // namespace

int formulaMod10(FormulaArgs& args, Value& out) {
  barcode::CheckText check;
  out = barcode::mod10Check(args[0].view(), args[0].size(), check).view();
  return 1;
}

int formulaAddmod10(FormulaArgs& args, Value& out) {
  barcode::CheckText check;
  return withCheck(args, out, barcode::mod10Check(args[0].view(), args[0].size(), check));
}

int formulaMod43(FormulaArgs& args, Value& out) {
  barcode::CheckText check;
  out = barcode::mod43Check(args[0].view(), check).view();
  return 1;
}

int formulaAddmod43(FormulaArgs& args, Value& out) {
  barcode::CheckText check;
  return withCheck(args, out, barcode::mod43Check(args[0].view(), check));
}

int formulaMod10_212(FormulaArgs& args, Value& out) {
  return oneDigit(out, luhnDigit(args[0].view()));
}

int formulaAddmod10_212(FormulaArgs& args, Value& out) {
  out = args[0];
  out.push_back(luhnDigit(args[0].view()));
  return 1;
}

int formulaModulo10IBM(FormulaArgs& args, Value& out) {
  const std::string_view s = args[0].view();
  int64_t sum = 0;
  int weight = 2;
  for (std::size_t i = s.size(); i-- > 0;) {
    int p = digitValue(s[i]) * weight;
    if (p > 9) p = p % 10 + p / 10;  // the digit sum: 1, 3, 5, 7, 9 for digits 5 to 9
    sum += p;
    if (sum > 10) sum -= 10;
    weight = 3 - weight;
  }
  return oneDigit(out, sum == 0 ? '0' : static_cast<char>('0' + 10 - sum));
}

int formulaCanadaCustomsCD(FormulaArgs& args, Value& out) {
  int64_t sum = 0;
  int weight = 1;
  for (char c : args[0].view()) {
    const int p = digitValue(c) * weight;
    sum += p % 10 + p / 10;
    weight = 3 - weight;
  }
  return oneDigit(out, digitChar(nonNegativeRemainder(sum, 10)));
}

int formulaModulo11(FormulaArgs& args, Value& out) {
  return oneDigit(out, code11Character(args[0].view(), 10));
}

int formulaBimodulo11(FormulaArgs& args, Value& out) {
  const char first = code11Character(args[0].view(), 10);
  // The second character is taken over the value followed by the first, weights
  // 1 to 9 from the right (the first character is the rightmost).
  int64_t sum = first == '-' ? 10 : digitValue(first);
  int weight = 2;
  const std::string_view s = args[0].view();
  for (std::size_t i = s.size(); i-- > 0;) {
    const int v = s[i] == '-' ? 10 : digitValue(s[i]);
    sum += static_cast<int64_t>(v) * weight;
    weight = weight == 9 ? 1 : weight + 1;
  }
  const int r = nonNegativeRemainder(sum, 11);
  out.clear();
  out.push_back(first);
  out.push_back(r == 10 ? '-' : digitChar(r));
  return 1;
}

int formulaModulo11IBM(FormulaArgs& args, Value& out) {
  const std::string_view s = args[0].view();
  int64_t sum = 0;
  int weight = 2;
  for (std::size_t i = s.size(); i-- > 0;) {
    sum += static_cast<int64_t>(digitValue(s[i])) * weight;
    weight = weight == 7 ? 2 : weight + 1;
  }
  int d = 11 - nonNegativeRemainder(sum, 11);
  if (d == 11) d = 1;
  if (d == 10) d = 0;
  return oneDigit(out, digitChar(d));
}

int formulaModulo24(FormulaArgs& args, Value& out) {
  const std::string_view s = args[0].view();
  if (s.size() != 13) return 0;
  // The remainder of the decimal number is kept as it is read; a letter stands
  // for the two decimal digits of its value 10 to 33.
  int remainder = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      remainder = (remainder * 10 + (c - '0')) % 24;
      continue;
    }
    const std::size_t letter = kLetters24.find(c);
    if (letter == std::string_view::npos) return 0;
    remainder = (remainder * 100 + 10 + static_cast<int>(letter)) % 24;
  }
  return oneDigit(out, kLetters24[static_cast<std::size_t>(remainder)]);
}

int formulaModulo32(FormulaArgs& args, Value& out) {
  const std::string_view s = args[0].view();
  if (s.size() > 10) return 0;
  const int64_t value = integerValue64(s);
  // Negative values have no base-32 form.
  if (value <= 0) return 0;
  char digits[16];
  int n = 0;
  for (int64_t rest = value; rest > 0; rest /= 32) digits[n++] = kBase32[rest % 32];
  out = "0";
  while (n > 0) out.push_back(digits[--n]);
  out.truncate(7);
  return 1;
}

int formulaModulo47(FormulaArgs& args, Value& out) {
  const std::string_view s = args[0].view();
  const char c = code93Character(s, 0, false, 20);
  const char k = code93Character(s, c, true, 15);
  out.clear();
  out.push_back(c);
  out.push_back(k);
  return 1;
}

int formulaCheck128(FormulaArgs& args, Value& out) {
  const std::string_view s = args[0].view();
  if (s.empty()) return 0;
  int64_t sum = 104;  // Start B
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    int v = -1;
    if (c >= 32 && c <= 126) {
      v = c - 32;
    } else if (c >= 128) {
      v = barcode::code128MarkerValue(c);
    }
    if (v < 0) return 0;
    sum += static_cast<int64_t>(i + 1) * v;
  }
  const int checksum = static_cast<int>(sum % 103);
  out.clear();
  out.push_back(checksum <= 94 ? static_cast<char>(checksum + 32)
                               : static_cast<char>(barcode::code128CheckMarker(checksum)));
  return 1;
}

int formulaPlessey(FormulaArgs& args, Value& out) {
  const std::string_view s = args[0].view();
  // More characters than the remainders cover cannot be checked.
  if (s.size() * 4 > kPlesseyRemainders) return 0;
  unsigned crc = 0;
  std::size_t following = s.size() * 4;
  for (char c : s) {
    const std::size_t nibble = kHexDigits.find(c);
    if (nibble == std::string_view::npos) return 0;
    for (int bit = 0; bit < 4; ++bit) {
      --following;
      if (nibble & (1u << bit)) crc ^= kPlesseyRemainder[following];
    }
  }
  const auto bit = [crc](int i) { return (crc >> i) & 1u; };
  out.clear();
  out.push_back(plesseyNibble(bit(7), bit(6), bit(5), bit(4)));
  out.push_back(plesseyNibble(bit(3), bit(2), bit(1), bit(0)));
  return 1;
}

int formulaPricecd(FormulaArgs& args, Value& out) {
  const std::array<int, 5> d = priceDigits(args[0].view(), 4);
  const int sum = twoMinus(d[0]) + twoMinus(d[1]) + (3 * d[2]) % 10 + fiveMinus4(d[3]);
  return oneDigit(out, digitChar((3 * sum) % 10));
}

int formulaPricecd5(FormulaArgs& args, Value& out) {
  const std::array<int, 5> d = priceDigits(args[0].view(), 5);
  const int sum =
      fivePlus(d[0]) + twoMinus(d[1]) + fiveMinus5(d[2]) + fivePlus(d[3]) + twoMinus(d[4]);
  const int r = (10 - sum % 10) % 10;
  for (int j = 0; j < 10; ++j) {
    if (fiveMinus5(j) == r) return oneDigit(out, digitChar(j));
  }
  return 0;
}

int formulaCheckUPCE(FormulaArgs& args, Value& out) {
  if (args[0].size() != 6) return 0;
  barcode::BarcodeText expanded;
  // A sixth character that is not a digit has no UPC-A form to check.
  if (barcode::expandUPCE(args[0].view(), expanded) != 1) return 0;
  barcode::CheckText check;
  out = barcode::mod10Check(expanded.view(), 11, check).view();
  return 1;
}

int formulaUpsmod10(FormulaArgs& args, Value& out) {
  barcode::CheckText check;
  out = barcode::upsCheck(args[0].view(), args[0].size(), check).view();
  return 1;
}

}  // namespace formula
