// Value texts that many layers make: the text increment that advances serial
// numbers and counters, zero-filled numbers, and the conversion of the designer's
// Windows characters to the code page 850 of printer and display. No state of its
// own; the two-argument increment reads the loaded label's `IncrementMethod`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/text.h"
#include "label/label_model.h"

namespace label {

// A formatted value: at most 179 characters, like every field value.
using FormatText = FixedText<kValueCapacity>;

// The value advanced by amount (negative counts down) as a counter of decimal
// digits and letters, or of hexadecimal digits when method is 2; other characters
// stay in place. "0099" + 1 gives "0100", "AZ" + 1 "BA", "12-99" + 1 "13-00".
FormatText textIncrement(std::string_view value, int32_t amount, int method);

// Advances value in place to what textIncrement gives for it; a counter of decimal
// digits that keeps its width costs only the digits that change.
void advanceText(FormatText& value, int32_t amount, int method);

// number in decimal, filled on the left with "0" to width characters ("%0*ld");
// a longer number is written whole. Takes 16-bit signed and 32-bit unsigned values.
FormatText zeroFilledNumber(int64_t number, int width);
// text filled on the left with "0" up to width characters when it is shorter.
FormatText zeroFill(int width, std::string_view text);

// The code page 850 byte for a byte of the designer's Windows code page 1252:
// bytes below 128 stay, the others are replaced.
unsigned char codePageByte(unsigned char c);
// Converts every byte of text in place.
void codePageConvert(std::string& text);
template <std::size_t N>
void codePageConvert(FixedText<N>& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    text.set(i, static_cast<char>(codePageByte(text.byte(i))));
  }
}

}  // namespace label
