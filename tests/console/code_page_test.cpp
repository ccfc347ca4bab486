/*
 * Checks the mapping from display bytes to glyphs against fixed samples, the way back for bytes 1
 * to 255, and the conversion of Windows 1252 bytes to display bytes.
 */
#include "console/code_page.h"

#include <gtest/gtest.h>

namespace {

struct GlyphCase {
  unsigned char byte;
  const char* utf8;
};

// Glyphs as the code page charts print them.
const GlyphCase kGlyphCases[] = {
    {201, "\u2554"}, {205, "\u2550"}, {187, "\u2557"}, {186, "\u2551"}, {200, "\u255a"},
    {188, "\u255d"}, {30, "\u25b2"},  {31, "\u25bc"},  {130, "\u00e9"}, {129, "\u00fc"},
    {155, "\u00f8"}, {158, "\u00d7"}, {213, "\u0131"}, {255, "\u00a0"}, {'A', "A"},
    {0, " "},        {1, "\u263a"},   {127, "\u2302"},
};

TEST(CodePage, GlyphTable) {
  for (const GlyphCase& c : kGlyphCases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    std::string out;
    console::appendGlyphUtf8(out, c.byte);
    EXPECT_EQ(out, c.utf8);
  }
}

TEST(CodePage, EveryGlyphReadsBackAsAByteShowingIt) {
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    const uint32_t glyph = console::displayGlyph(static_cast<unsigned char>(b));
    // Kept as an int because -1 means that no byte shows the glyph; the assert stops before a cast
    // could turn it into 255.
    const int back = console::displayByteForGlyph(glyph);
    ASSERT_GE(back, 0);
    // Glyphs are compared, not bytes, because two bytes may show the same one: code page 850 has
    // the pilcrow at 20 and 244, and the lookup gives 244.
    EXPECT_EQ(console::displayGlyph(static_cast<unsigned char>(back)), glyph);
  }
  EXPECT_EQ(console::displayByteForGlyph(0x00e9), 130);
  EXPECT_EQ(console::displayByteForGlyph(0x00b6), 244);  // code page 850's pilcrow
  EXPECT_EQ(console::displayByteForGlyph(0x4e00), -1);
}

TEST(CodePage, DisplayTable) {
  // Windows 1252 has e acute at 233 and the display at 130; the trade mark sign, 153, becomes a
  // plain T, 84.
  const std::pair<int, int> cases[] = {{233, 130}, {252, 129}, {160, 255}, {201, 144},
                                       {128, 63},  {131, 159}, {134, 197}, {149, 7},
                                       {153, 84},  {159, 89},  {65, 65},   {127, 127}};
  for (const auto& [from, to] : cases) {
    SCOPED_TRACE(from);
    EXPECT_EQ(console::toDisplayCharacter(static_cast<unsigned char>(from)), to);
  }
  // 160 to 255 is a permutation: every Windows 1252 letter has its own place.
  bool seen[256] = {};
  for (int b = 160; b < 256; ++b) {
    const unsigned char d = console::toDisplayCharacter(static_cast<unsigned char>(b));
    // A repeated result would find its place already marked, so the 96 inputs must give 96
    // different bytes.
    EXPECT_FALSE(seen[d]) << b;
    seen[d] = true;
  }
}

}  // namespace
