// The character sets of the display: every display byte is shown as its code page
// 850 glyph, the codes below 32 as the code page 437 glyphs (30 and 31 are the
// arrows, 201/205/187 the frame). Also the display character table that turns the
// designer's Windows code page 1252 text into code page 850. Stateless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// The Unicode code point of the glyph that shows display byte b.
uint32_t displayGlyph(unsigned char b);
// Appends the UTF-8 form of display byte b's glyph.
void appendGlyphUtf8(std::string& out, unsigned char b);
// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, uint32_t codePoint);
// The display byte whose glyph is the code point, or -1 when none shows it.
int displayByteForGlyph(uint32_t codePoint);

// The display character table: bytes below 128 stay; 160 to 255 become the code page
// 850 code of the same Windows 1252 character; 128 to 159 by the printer-text table.
unsigned char toDisplayCharacter(unsigned char b);
// The text with every byte from 128 up replaced by toDisplayCharacter.
std::string convertToDisplay(std::string_view text);

}  // namespace console
