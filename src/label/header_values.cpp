#include "label/header_values.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

#include "label/label_model.h"

namespace label {

namespace {

std::string_view skipBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Lower-case letters count as 0 here; anyHexDigit accepts them as well and falls back to this for
// the rest.
int upperHexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

int anyHexDigit(unsigned char c) {
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return upperHexDigit(c);
}

}  // namespace

int16_t headerInteger(std::string_view value) {
  std::string_view s = skipBlanks(value);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  long n = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') break;
    // Past the 16-bit range the value stays at the limit, whatever digits follow.
    if (n <= 100000) n = n * 10 + (ch - '0');
  }
  if (negative) n = -n;
  // The loop lets n grow to at most 1000009, so it cannot overflow a long, and the sign is applied
  // before limiting: "-40000" gives -32768.
  if (n > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (n < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(n);
}

double headerReal(std::string_view value) {
  std::string_view s = skipBlanks(value);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Only plain decimal notation: no hexadecimal, infinities or NaN.
  if (s.empty() || !((s.front() >= '0' && s.front() <= '9') || s.front() == '.')) return 0.0;
  double d = 0.0;
  // Parsing stops at the first character that does not fit, so "12.5mm" gives 12.5. The sign is
  // taken off beforehand because from_chars rejects a leading '+'.
  const auto result = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
  if (result.ec != std::errc() || !std::isfinite(d)) return 0.0;
  return negative ? -d : d;
}

int32_t headerDate(std::string_view value) {
  auto part = [&](std::size_t from, std::size_t length) -> int {
    // substr throws when it starts past the end, so a part missing from a short value reads as 0.
    if (from >= value.size()) return 0;
    return headerInteger(value.substr(from, length));
  };
  std::tm tm{};
  tm.tm_year = part(0, 4) - 1900;
  tm.tm_mon = part(5, 2) - 1;
  tm.tm_mday = part(8, 2);
  tm.tm_isdst = -1;
  // mktime normalises parts outside their range: "2024" alone has month -1 and day 0, which
  // becomes 30 November 2023.
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) || t < std::numeric_limits<int32_t>::min() ||
      t > std::numeric_limits<int32_t>::max()) {
    return 0;
  }
  return static_cast<int32_t>(t);
}

FixedText<4> hexBytes(std::string_view value) {
  FixedText<4> bytes;
  // "1B4" gives 27 and then 52, the code of the character '4' itself.
  for (std::size_t i = 0; i < value.size() && bytes.size() < 4; i += 2) {
    const unsigned char first = static_cast<unsigned char>(value[i]);
    const unsigned char byte =
        i + 1 < value.size()
            ? static_cast<unsigned char>(16 * upperHexDigit(first) +
                                         upperHexDigit(static_cast<unsigned char>(value[i + 1])))
            : first;
    if (byte == 0) break;
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

void widthRow(const LabelDefinition& def, std::string_view value, int16_t* row) {
  for (std::size_t i = 0; i < 32; ++i) {
    long width = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t at = 4 * i + k;
      const int digit = at < value.size() ? anyHexDigit(static_cast<unsigned char>(value[at])) : 0;
      width = width * 16 + digit;
    }
    row[i] = headerLengthToDots(def, width);
  }
}

// The result points into the caller's text and is valid only as long as that text.
std::string_view fileBase(std::string_view value) {
  const std::size_t dot = value.rfind('.');
  return dot == std::string_view::npos ? value : value.substr(0, dot);
}

int portIndexOf(std::string_view value) {
  static constexpr std::string_view kPorts[] = {"COM1", "COM2", "COM3", "LPT1"};
  // The first match wins, so the order of the table matters: "com" gives 0, "L" gives 3.
  for (int i = 0; i < 4; ++i) {
    // A value longer than the port name runs into the name's end and cannot match.
    if (value.size() <= kPorts[i].size() &&
        text::equalsIgnoreCase(value, kPorts[i].substr(0, value.size()))) {
      return i;
    }
  }
  return -1;
}

int16_t promptLength(int16_t value) {
  if (value < 1) return 0;
  if (value >= 205) return 205;
  return value;
}

}  // namespace label
