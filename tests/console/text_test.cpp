/*
 * Checks that fixed-capacity text cuts and refuses overflow, and that comparisons treat bytes as
 * unsigned.
 */
#include "console/text.h"

#include <gtest/gtest.h>

TEST(FixedText, CutsAtCapacity) {
  FixedText<5> t("abcdefgh");
  EXPECT_EQ(t.view(), "abcde");
  EXPECT_FALSE(t.append("xy"));
  EXPECT_EQ(t.size(), 5u);
  t.truncate(2);
  EXPECT_TRUE(t.append("xy"));
  EXPECT_EQ(t.view(), "abxy");
  EXPECT_EQ(t.byte(9), 0);
}

TEST(FixedText, HighBytesCompareUnsigned) {
  EXPECT_EQ(text::compareBytes("\x82", "a"), 1);
  EXPECT_TRUE(text::equalsIgnoreCase("Price", "pRICE"));
  // The bytes differ only by 0x20, but case folding stops at ASCII letters.
  EXPECT_FALSE(text::equalsIgnoreCase("\xc9", "\xe9"));
  EXPECT_EQ(text::compareIgnoreCase("abc", "ABD"), -1);
}
