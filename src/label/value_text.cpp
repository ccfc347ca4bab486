#include "label/value_text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/code_page.h"
#include "label/label_model.h"

namespace label {

namespace {

// n in decimal, filled on the left with "0" to digits characters.
std::string padded(int64_t n, int digits) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*" PRId64, digits, n);
  return buffer;
}

}  // namespace

namespace {

// The counting class of one character: its radix and the alphabet of its digits.
// Characters of radix 1 are fixed and only pass a carry on.
struct CharClass {
  int radix;
  std::string_view alphabet;
};

constexpr std::string_view kDecimal = "0123456789";
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kHexUpper = "0123456789ABCDEF";
constexpr std::string_view kHexLower = "0123456789abcdef";
constexpr std::string_view kFixed = " ";

CharClass classOf(unsigned char c, int method) {
  if (method == 2) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) return {16, kHexUpper};
    if (c >= 'a' && c <= 'f') return {16, kHexLower};
    return {1, kFixed};
  }
  if (c >= '0' && c <= '9') return {10, kDecimal};
  if (c >= 'A' && c <= 'Z') return {26, kUpper};
  if (c >= 'a' && c <= 'z') return {26, kLower};
  return {1, kFixed};
}

int64_t digitValue(char c, const CharClass& cls) {
  const std::size_t at = cls.alphabet.find(c);
  return at == std::string_view::npos ? 0 : static_cast<int64_t>(at);
}

// Takes one from the counter left of position pos: the nearest character that is
// not the first of its alphabet steps back one, those passed on the way wrap to the
// last character; fixed characters are skipped.
void borrowLeft(std::string& s, std::size_t pos, std::size_t filled, unsigned char first,
                int method) {
  while (pos-- > 0) {
    const CharClass cls =
        classOf(pos < filled ? first : static_cast<unsigned char>(s[pos]), method);
    if (cls.radix == 1) continue;
    const int64_t v = digitValue(s[pos], cls);
    if (v > 0) {
      s[pos] = cls.alphabet[static_cast<std::size_t>(v - 1)];
      return;
    }
    s[pos] = cls.alphabet.back();
  }
}

bool allDecimalDigits(std::string_view value) {
  for (const char c : value) {
    if (static_cast<unsigned char>(c - '0') > 9) return false;
  }
  return true;
}

// Adds the amount m to the decimal digits of digits[0, n) from the right, or takes it
// away (negative), as far as the amount and the carry reach; the carry or borrow left
// over past the first digit is returned.
int stepDecimalDigits(char* digits, std::size_t n, uint64_t m, bool negative) {
  std::size_t pos = n;
  int carry = 0;
  while ((m > 0 || carry != 0) && pos > 0) {
    --pos;
    int d = digits[pos] - '0';
    const int step = static_cast<int>(m % 10) + carry;
    m /= 10;
    if (negative) {
      d -= step;
      carry = d < 0 ? 1 : 0;
      d += carry * 10;
    } else {
      d += step;
      carry = d >= 10 ? 1 : 0;
      d -= carry * 10;
    }
    digits[pos] = static_cast<char>('0' + d);
  }
  return carry;
}

// The increment of a counter of decimal digits only, which every serial number and
// most counters are: the digits of the amount are added from the right, the value
// widened to the amount's digits and by the carry left over; counting down takes the
// amount away modulo ten to the width (borrows past the first digit are dropped).
// Only the digits that change are touched.
FormatText decimalIncrement(std::string_view value, uint64_t m, bool negative) {
  std::size_t k = 0;
  for (uint64_t rest = m; rest > 0; rest /= 10) ++k;
  const std::size_t width = std::max(value.size(), k);
  // One place in front for the carry of an addition.
  char digits[kValueCapacity + 24];
  const std::size_t filled = width - value.size();
  std::memset(digits, '0', filled + 1);
  std::memcpy(digits + 1 + filled, value.data(), value.size());
  const int carry = stepDecimalDigits(digits + 1, width, m, negative);
  if (!negative && carry != 0) {
    digits[0] = '1';
    return FormatText(std::string_view(digits, width + 1));
  }
  return FormatText(std::string_view(digits + 1, width));
}

bool isDigit(char c) {
  return static_cast<unsigned char>(c - '0') <= 9;
}

// The most common advance of a counter: a step of one digit (amount -9 to 9, not 0)
// whose carry or borrow ends within the decimal digits at the end of the value. Then
// only those digits change, whatever the characters before them are. Advances value
// in place and returns true; false (value unchanged) for any other step: another
// alphabet, a longer amount, a carry past the digits, a value that is empty or longer
// than a field value.
bool stepTrailingDigits(FormatText& value, int32_t amount, int method) {
  const std::size_t n = value.size();
  if (method == 2 || n == 0 || amount < -9 || amount > 9) return false;
  const char* const text = value.data();
  if (!isDigit(text[n - 1])) return false;
  const int d = text[n - 1] - '0' + amount;
  if (d >= 0 && d <= 9) {
    value.set(n - 1, static_cast<char>('0' + d));
    return true;
  }
  // The digits a carry passes turn from 9 to 0, those a borrow passes from 0 to 9.
  const bool up = d > 9;
  const char passed = up ? '9' : '0';
  std::size_t pos = n - 1;
  while (pos > 0 && text[pos - 1] == passed) --pos;
  if (pos == 0 || !isDigit(text[pos - 1])) return false;
  value.set(pos - 1, static_cast<char>(text[pos - 1] + (up ? 1 : -1)));
  for (std::size_t i = pos; i < n - 1; ++i) value.set(i, up ? '0' : '9');
  value.set(n - 1, static_cast<char>('0' + (up ? d - 10 : d + 10)));
  return true;
}

}  // namespace

FormatText textIncrement(std::string_view value, int32_t amount, int method) {
  if (amount == 0) return FormatText(value);
  if (value.size() <= kValueCapacity) {
    FormatText out(value);
    if (stepTrailingDigits(out, amount, method)) return out;
  }
  const bool negative = amount < 0;
  uint64_t m = negative ? static_cast<uint64_t>(-static_cast<int64_t>(amount))
                        : static_cast<uint64_t>(amount);
  if (value.empty()) return FormatText(std::to_string(m));
  if (method != 2 && value.size() <= kValueCapacity && allDecimalDigits(value)) {
    return decimalIncrement(value, m, negative);
  }

  const unsigned char first = static_cast<unsigned char>(value.front());
  const CharClass last = classOf(static_cast<unsigned char>(value.back()), method);
  const uint64_t r = static_cast<uint64_t>(last.radix);
  std::size_t k = 0;
  if (r > 1) {
    for (uint64_t rest = m; rest > 0; rest /= r) ++k;
  }
  const std::size_t filled = k > value.size() ? k - value.size() : 0;
  std::string s(filled, '0');
  s.append(value);

  int64_t carry = 0;
  for (std::size_t pos = s.size(); pos-- > 0;) {
    const int64_t digit = static_cast<int64_t>(m % r);
    m /= r;
    const bool isFilled = pos < filled;
    const CharClass cls = classOf(isFilled ? first : static_cast<unsigned char>(s[pos]), method);
    if (!negative) {
      const int64_t v = (isFilled ? 0 : digitValue(s[pos], cls)) + digit + carry;
      if (cls.radix == 1) {
        carry = v;
        continue;
      }
      s[pos] = cls.alphabet[static_cast<std::size_t>(v % cls.radix)];
      carry = v / cls.radix;
    } else {
      // What a fixed character passed on is taken from the next digit to the left.
      const int64_t subtract = digit + carry;
      if (cls.radix == 1) {
        carry = subtract;
        continue;
      }
      carry = 0;
      int64_t v = isFilled ? 0 : digitValue(s[pos], cls);
      int borrows = 0;
      while (v < subtract) {
        v += cls.radix;
        ++borrows;
      }
      s[pos] = cls.alphabet[static_cast<std::size_t>(v - subtract)];
      while (borrows-- > 0) borrowLeft(s, pos, filled, first, method);
    }
  }
  if (!negative && carry > 0) {
    // The counter grows by a digit of the first position's class (of the last
    // character's when the first is a fixed character).
    CharClass lead = classOf(first, method);
    if (lead.radix == 1) lead = last.radix > 1 ? last : CharClass{10, kDecimal};
    std::string prefix;
    while (carry > 0) {
      prefix.insert(prefix.begin(), lead.alphabet[static_cast<std::size_t>(carry % lead.radix)]);
      carry /= lead.radix;
    }
    s.insert(0, prefix);
  }
  return FormatText(s);
}

namespace {

// advanceText of a step that is not a simple one of the last digit.
[[gnu::noinline]] void advanceTextFully(FormatText& value, int32_t amount, int method) {
  const bool negative = amount < 0;
  uint64_t m = negative ? static_cast<uint64_t>(-static_cast<int64_t>(amount))
                        : static_cast<uint64_t>(amount);
  // The amount has more digits than the value when it reaches ten to the value's width
  // (never for ten digits or more: the amount is below 10^10).
  static constexpr uint64_t kPowersOfTen[10] = {1,      10,      100,      1000,      10000,
                                                100000, 1000000, 10000000, 100000000, 1000000000};
  const std::size_t n = value.size();
  const bool widens = n < 10 && m >= kPowersOfTen[n];
  if (method == 2 || widens || !allDecimalDigits(value.view())) {
    // Another alphabet, or a value that the amount widens.
    value = textIncrement(value.view(), amount, method);
    return;
  }
  char digits[FormatText::kCapacity];
  std::memcpy(digits, value.data(), n);
  const int carry = stepDecimalDigits(digits, n, m, negative);
  value = std::string_view(digits, n);
  if (!negative && carry != 0) {
    // Every digit carried: the counter grows by a leading "1".
    FormatText grown("1");
    grown.append(value.view());
    value = grown;
  }
}

}  // namespace

void advanceText(FormatText& value, int32_t amount, int method) {
  if (amount == 0) return;
  if (!stepTrailingDigits(value, amount, method)) advanceTextFully(value, amount, method);
}

FormatText zeroFilledNumber(int64_t number, int width) {
  const int w = std::clamp(width, 0, static_cast<int>(kValueCapacity));
  return FormatText(padded(number, w));
}

FormatText zeroFill(int width, std::string_view text) {
  const std::size_t w =
      static_cast<std::size_t>(std::clamp(width, 0, static_cast<int>(kValueCapacity)));
  if (text.size() >= w) return FormatText(text);
  std::string s(w - text.size(), '0');
  s.append(text);
  return FormatText(s);
}

unsigned char codePageByte(unsigned char c) {
  return console::toDisplayCharacter(c);
}

void codePageConvert(std::string& text) {
  for (char& c : text) c = static_cast<char>(codePageByte(static_cast<unsigned char>(c)));
}

}  // namespace label
