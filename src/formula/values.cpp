/*
 * Tests, converts and writes the numbers that formula functions exchange as texts. The tests look
 * only at which characters occur, not at their order, so "1-2" passes as an integer; the
 * conversions then read the leading part that makes sense, here 1, and hold large results at the
 * limits of the type. A handler therefore calls a require function first, which reports a failure
 * through reportArgument, and converts afterwards. Results go through a local buffer into the
 * value.
 */
#include "formula/values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "console/messages.h"

namespace formula {

namespace {

// An empty text is refused, which is how an absent argument fails the tests built on this.
bool onlyOf(std::string_view s, std::string_view allowed) {
  if (s.empty()) return false;
  for (char c : s) {
    if (allowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Spelled out rather than taken from the C library, so the answer does not depend on the locale
// and characters above 127 need no cast.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Longest precision written; more digits than this cannot show in 179 characters.
constexpr int kMaxPrecision = 190;

}  // namespace

void removeLeadingBlanks(Value& v) {
  std::size_t n = 0;
  while (n < v.size() && v[n] == ' ') ++n;
  if (n > 0) v.assign(v.view().substr(n));
}

void trimBlanks(Value& v) {
  std::string_view s = v.view();
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // Trimming can only shorten the view, so an equal size means nothing changed and the assignment
  // can be skipped.
  if (s.size() != v.size()) v.assign(s);
}

bool isNumericView(std::string_view s) {
  return onlyOf(s, "+-.0123456789");
}

bool isNumericText(Value& v) {
  removeLeadingBlanks(v);
  return isNumericView(v.view());
}

bool isIntegerText(std::string_view s) {
  return onlyOf(s, "+-0123456789");
}

bool isDigitsText(std::string_view s) {
  return onlyOf(s, "0123456789");
}

int64_t integerValue64(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Accumulated as a negative number so that the lowest value is reachable.
  constexpr int64_t kLow = std::numeric_limits<int64_t>::min();
  int64_t v = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    const int d = s[i] - '0';
    // Tested before multiplying, since signed overflow is undefined. With v at
    // -922337203685477580, a digit 8 still fits and reaches the lowest value exactly, while 9 is
    // held there. Once held, v stays at the limit for the remaining digits.
    if (v < (kLow + d) / 10) {
      v = kLow;
    } else {
      v = v * 10 - d;
    }
  }
  if (negative) return v;
  // The lowest value has no positive counterpart in 64 bits, so negating it would overflow.
  return v == kLow ? std::numeric_limits<int64_t>::max() : -v;
}

// Held rather than cast, because a cast would wrap: "3000000000" gives 2147483647, not a negative
// number.
int32_t integerValue(std::string_view s) {
  const int64_t v = integerValue64(s);
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Finds the end of the number itself and hands strtod only that part, as a terminated copy. A
// string_view need not end in a zero byte, and strtod would also accept forms such as "inf" or
// hexadecimal. "1.2.3" gives 1.2.
double numericValue(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  const std::size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so ".5" and "5." are numbers while "-"
  // and "." give 0.
  if (digits == 0) return 0.0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // Looks ahead with j and takes the exponent only when a digit follows: "2e3" gives 2000, but
    // "2e+" gives 2.
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && isDigit(s[j])) {
      while (j < s.size() && isDigit(s[j])) ++j;
      i = j;
    }
  }
  char buffer[256];
  const std::size_t n = std::min(i - start, sizeof buffer - 1);
  for (std::size_t k = 0; k < n; ++k) buffer[k] = s[start + k];
  buffer[n] = '\0';
  return std::strtod(buffer, nullptr);
}

int decimalsOf(std::string_view s) {
  const std::size_t dot = s.find('.');
  return dot == std::string_view::npos ? 0 : static_cast<int>(s.size() - dot - 1);
}

// The limits are checked before the cast, which is undefined for a double outside the range. NaN
// needs its own test because it compares false with both limits.
int32_t toInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Needs args.call.messages to be set, as it is dereferenced. A function index outside the table
// gives an empty name in the message.
void reportArgument(const FormulaArgs& args, int number) {
  const int16_t function = args.call.function;
  std::string_view name;
  if (function >= 0 && function < kFormulaFunctionCount) {
    name = FormulaFunctionTable[function].name;
  }
  console::showMessage(*args.call.messages, 308, {name, static_cast<long>(number)});
}

// Takes args as non-const, unlike the two checks below, because the test strips leading blanks
// from the argument; the handler then sees the stripped text.
bool requireNumeric(FormulaArgs& args, int index, int reportedNumber) {
  if (isNumericText(args[index])) return true;
  reportArgument(args, reportedNumber);
  return false;
}

// Blanks are not removed here, so " 5" fails.
bool requireInteger(const FormulaArgs& args, int index, int reportedNumber) {
  if (isIntegerText(args[index].view())) return true;
  reportArgument(args, reportedNumber);
  return false;
}

bool requireDigits(const FormulaArgs& args, int index, int reportedNumber) {
  if (isDigitsText(args[index].view())) return true;
  reportArgument(args, reportedNumber);
  return false;
}

void writeInteger(Value& out, int64_t v) {
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v));
  out.assign(std::string_view(buffer, static_cast<std::size_t>(n)));
}

void writeReal(Value& out, double v, int decimals) {
  // printf treats a negative precision as if none were given and would write six decimals.
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxPrecision) decimals = kMaxPrecision;
  // The largest double has 309 integer digits.
  char buffer[560];
  // Sign, 309 digits, point, 190 decimals and the final zero byte make 502 bytes at most, which
  // fits the buffer.
  const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  const std::size_t length = n < 0 ? 0 : std::min<std::size_t>(n, sizeof buffer - 1);
  out.assign(std::string_view(buffer, length));
}

}  // namespace formula
