#include "label/value_text.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "console/console.h"
#include "label/label_model.h"

namespace {

using label::FormatText;

struct IncrementCase {
  const char* value;
  int32_t amount;
  int method;
  const char* want;
};

// With method 0 each position counts by its own kind: digits by ten, letters by 26 with A as zero,
// other characters fixed and passed over by a carry. Z plus 1 is therefore BA, as 9 plus 1 is 10.
// Method 2 counts in sixteens. For 0E1B less 295, B is 1, and 1 - 295 leaves 18 (S) with 12
// borrowed; 1 - 12 leaves 9 with 2 borrowed; E less 2 is C, giving 0C9S. An empty value takes the
// amount's digits without the sign, even for INT32_MIN, whose magnitude doesn't fit 32 bits.
const IncrementCase kIncrementCases[] = {
    {"0099", 1, 0, "0100"},
    {"A9", 1, 0, "B0"},
    {"AZ", 1, 0, "BA"},
    {"Z", 1, 0, "BA"},
    {"12-99", 1, 0, "13-00"},
    {"100", -1, 0, "099"},
    {"00FF", 1, 2, "0100"},
    {"ZZ", 1, 0, "BAA"},
    {"99", 1, 0, "100"},
    {"A-9", 1, 0, "B-0"},
    {"5", 0, 0, "5"},
    {"", -3, 0, "3"},
    {"", 12, 2, "12"},
    {"az", 1, 0, "ba"},
    {"Az9", 1, 0, "Ba0"},
    {"13-00", -1, 0, "12-99"},
    {"B0", -1, 0, "A9"},
    {"1-0", -1, 0, "0-9"},
    {"BA", -1, 0, "AZ"},
    {"0100", -1, 2, "00FF"},
    {"00ff", 1, 2, "0100"},
    {"0a", 6, 2, "10"},
    {"FF", 1, 2, "100"},
    {"9", 1, 2, "A"},
    {"9", 11, 0, "20"},
    {"7", 1000, 0, "1007"},
    {"A", 26, 0, "BA"},
    {"0005", 250, 0, "0255"},
    {"50", -25, 0, "25"},
    {"1000", -1, 0, "0999"},
    {"000", -1, 0, "999"},      // below zero the counter wraps round
    {"12-", 1, 0, "12-"},       // a fixed last character takes no amount
    {"-9", 1, 0, "1-0"},        // a fixed first character: the new digit is of the last one's kind
    {"0E1B", -295, 0, "0C9S"},  // a step wider than a position's radix borrows more than once
    {"", INT32_MIN, 0, "2147483648"},
    // A last digit that takes a small step without a carry leaves every other character.
    {"AB12", 3, 0, "AB15"},
    {"x-8", -8, 0, "x-0"},
    {"\xe9"
     "7",
     2, 0,
     "\xe9"
     "9"},
    {"0A9", 1, 2, "0AA"},  // a hexadecimal counter's 9 steps to A
    {"0A9", -9, 2, "0A0"},
    // Carries and borrows of such a step that end within the last digits, or do not.
    {"AB199", 3, 0, "AB202"},
    {"x-1000", -2, 0, "x-0998"},
    {"A99", 1, 0, "B00"},
    {"1-00", -1, 0, "0-99"},
    {"999", 5, 0, "1004"},
};

TEST(TextIncrement, Table) {
  for (const auto& c : kIncrementCases) {
    SCOPED_TRACE(std::string(c.value) + " " + std::to_string(c.amount) + " method " +
                 std::to_string(c.method));
    EXPECT_EQ(label::textIncrement(c.value, c.amount, c.method).str(), c.want);
  }
}

TEST(AdvanceText, GivesWhatTheTextIncrementGives) {
  for (const auto& c : kIncrementCases) {
    SCOPED_TRACE(std::string(c.value) + " " + std::to_string(c.amount) + " method " +
                 std::to_string(c.method));
    FormatText value(c.value);
    label::advanceText(value, c.amount, c.method);
    EXPECT_EQ(value.str(), c.want);
  }
}

// A counter of decimal digits counts like a number of its width: up by plain addition
// (widening where the sum needs it), down modulo ten to the width, which the amount's
// own digits widen first.
TEST(TextIncrement, DecimalCountersCountLikeNumbers) {
  const int64_t kAmounts[] = {
      1,          2,  9,  10, 11,  99,  100, 101,  999,  1000, 1001,  12345, 99999,  1000000,
      2147483647, -1, -2, -9, -10, -11, -99, -100, -101, -999, -1000, -1001, -12345, -2147483648LL};
  for (int width = 1; width <= 3; ++width) {
    int64_t limit = 1;
    for (int i = 0; i < width; ++i) limit *= 10;
    for (int64_t n = 0; n < limit; ++n) {
      char digits[8];
      std::snprintf(digits, sizeof digits, "%0*lld", width, static_cast<long long>(n));
      for (const int64_t amount : kAmounts) {
        const std::string magnitude = std::to_string(amount < 0 ? -amount : amount);
        const int wide = std::max<int>(width, static_cast<int>(magnitude.size()));
        int64_t modulus = 1;
        for (int i = 0; i < wide; ++i) modulus *= 10;
        const int64_t expected =
            amount > 0 ? n + amount : ((n + amount) % modulus + modulus) % modulus;
        // The expected text, zero-filled to the counter's width (never negative).
        std::string want = std::to_string(expected);
        const size_t fill = static_cast<size_t>(amount > 0 ? width : wide);
        if (want.size() < fill) want.insert(0, fill - want.size(), '0');
        const auto a = static_cast<int32_t>(amount);
        SCOPED_TRACE(std::string(digits) + " " + std::to_string(amount));
        ASSERT_EQ(label::textIncrement(digits, a, 0).str(), want);
        FormatText value(digits);
        label::advanceText(value, a, 1);
        ASSERT_EQ(value.str(), want);
      }
    }
  }
}

// Adding 1 to 179 nines needs 180 digits. The value keeps the leading ones, a 1 and 178 zeros, so
// the digit lost is the last.
TEST(TextIncrement, StaysWithinTheValueCapacity) {
  const std::string nines(179, '9');
  EXPECT_EQ(label::textIncrement(nines, 1, 0).size(), label::kValueCapacity);
  const std::string longer(300, '1');
  EXPECT_EQ(label::textIncrement(longer, 1, 0).size(), label::kValueCapacity);
  FormatText value(nines);
  label::advanceText(value, 1, 0);
  EXPECT_EQ(value.str(), "1" + std::string(178, '0'));
}

// The width is a minimum and never cuts a number. A minus sign takes one of its places, so -5 in 3
// is -05. The largest unsigned 32-bit number must arrive as positive.
TEST(ZeroFill, Numbers) {
  EXPECT_EQ(label::zeroFilledNumber(7, 3).str(), "007");
  EXPECT_EQ(label::zeroFilledNumber(12345, 3).str(), "12345");
  EXPECT_EQ(label::zeroFilledNumber(0, 0).str(), "0");
  EXPECT_EQ(label::zeroFilledNumber(-5, 3).str(), "-05");
  EXPECT_EQ(label::zeroFilledNumber(4294967295u, 12).str(), "004294967295");
  EXPECT_EQ(label::zeroFill(5, "42").str(), "00042");
  EXPECT_EQ(label::zeroFill(2, "123").str(), "123");
  EXPECT_EQ(label::zeroFill(3, "").str(), "000");
}

TEST(CodePage, Examples) {
  EXPECT_EQ(label::codePageByte(233), 130);
  EXPECT_EQ(label::codePageByte(252), 129);
  EXPECT_EQ(label::codePageByte(160), 255);
  EXPECT_EQ(label::codePageByte('A'), 'A');
  EXPECT_EQ(label::codePageByte(127), 127);
  std::string s = "Caf\xe9 \x80 \x93ok\x94";
  label::codePageConvert(s);
  EXPECT_EQ(s, "Caf\x82 ? \"ok\"");
  // The literal is split because b and e are hexadecimal digits, which the escape would otherwise
  // take in.
  FixedText<20> f(
      "\xfc"
      "ber");
  label::codePageConvert(f);
  EXPECT_EQ(f,
            "\x81"
            "ber");
}

TEST(CodePage, StandInsForTheWindowsOnlyCharacters) {
  const int want[32] = {63, 63, 39, 159, 34, 46, 197, 206, 94,  37, 83,  60, 79,  63, 90,  63,
                        63, 39, 39, 34,  34, 7,  45,  45,  126, 84, 115, 62, 111, 63, 122, 89};
  for (int b = 128; b < 160; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(label::codePageByte(static_cast<unsigned char>(b)), want[b - 128]);
  }
}

// The system's own converter is the judge for the characters both code pages have.
TEST(CodePage, AgreesWithTheSystemConverter) {
  // iconv_open takes the target code page first and the source second.
  iconv_t cd = iconv_open("CP850", "CP1252");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 160; b < 256; ++b) {
    SCOPED_TRACE(b);
    char in = static_cast<char>(b);
    char out = 0;
    char* inPtr = &in;
    char* outPtr = &out;
    // iconv moves the pointers and lowers these counts, so they are set up anew for each byte.
    std::size_t inLeft = 1, outLeft = 1;
    ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1));
    EXPECT_EQ(label::codePageByte(static_cast<unsigned char>(b)), static_cast<unsigned char>(out));
  }
  iconv_close(cd);
}

}  // namespace
