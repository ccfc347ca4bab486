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

}  // namespace
