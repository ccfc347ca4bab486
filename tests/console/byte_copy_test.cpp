#include "console/byte_copy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ByteCopy, EveryLengthCopiesItsBytesAndNothingBeyond) {
  std::string from(100, '\0');
  for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<char>(i * 7 + 1);
  for (std::size_t n = 0; n <= 70; ++n) {
    SCOPED_TRACE(n);
    std::string to(n + 2, '#');
    text::copyBytes(to.data() + 1, from.data() + 3, n);
    EXPECT_EQ(to, "#" + from.substr(3, n) + "#");
  }
}

TEST(ByteCopy, EveryLengthFindsADifferenceAtEveryPlace) {
  std::string a(60, '\0');
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>(i * 13 + 5);
  for (std::size_t n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    std::string b = a;
    EXPECT_TRUE(text::sameBytes(a.data() + 2, b.data() + 2, n));
    for (std::size_t k = 0; k < n; ++k) {
      b = a;
      // Only the byte at k differs, in its top bit (a byte of 128 to 255 on one side).
      b[2 + k] = static_cast<char>(static_cast<unsigned char>(b[2 + k]) ^ 0x80);
      EXPECT_FALSE(text::sameBytes(a.data() + 2, b.data() + 2, n)) << k;
    }
    // Bytes outside the n compared do not count.
    b = a;
    b[1] = 'x';
    b[2 + n] = 'y';
    EXPECT_TRUE(text::sameBytes(a.data() + 2, b.data() + 2, n));
  }
}

}  // namespace
