// The value syntaxes of label header keys: integers, reals, dates, hex byte
// sequences, font width rows, file base names and port names. Pure functions of
// the value text, except where a length conversion reads the loaded label's
// `Unit` and `currentDpi`.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/text.h"
#include "label/label_model.h"

namespace label {

// The leading decimal integer of the value (blanks and one sign allowed before the
// digits); 0 when there is none. Held at the 16-bit limits when it is larger.
int16_t headerInteger(std::string_view value);
// The leading decimal real number of the value; 0 when there is none or it is not
// a finite number.
double headerReal(std::string_view value);
// "yyyy-mm-dd" (the separators are not looked at) as the local calendar time of
// midnight starting that day, the calendar deciding on daylight saving; 0 when the
// calendar cannot represent it in 32 bits.
int32_t headerDate(std::string_view value);
// Hex byte pairs ("1B41" gives 27 65; only 0-9 and A-F count, anything else is 0; a
// last single character stands for itself), up to the first zero byte, at most 4.
FixedText<4> hexBytes(std::string_view value);
// Fills one row of 32 character widths from 128 hex digits, four per width (a
// header length converted to dots); digits missing at the end count 0.
void widthRow(const LabelDefinition& def, std::string_view value, int16_t* row);
// The value without everything from its last '.' on.
std::string_view fileBase(std::string_view value);
// Index of the port the value abbreviates (COM1 0, COM2 1, COM3 2, LPT1 3, compared
// ignoring letter case over the value's length); -1 when it names none.
int portIndexOf(std::string_view value);
// A prompt length limited to 0 to 205.
int16_t promptLength(int16_t value);

}  // namespace label
