// Values that the program makes rather than the user types: dates and times of
// date and time fields (with offsets and the fiscal calendar), the text increment
// that advances serial numbers, zero-filled numbers, and the conversion of the
// designer's Windows characters to the code page 850 of printer and display.
// No state of its own; the date and time formats read the loaded label
// (`fiscalStart`, the fields) and the calendar clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/text.h"
#include "label/label_model.h"

namespace render {

// A formatted value: at most 179 characters, like every field value.
using FormatText = FixedText<label::kValueCapacity>;

// Gives every date field of the loaded label its current date (by `dateFormat`,
// `Offset`, `Name`, `OffsetUnits`) and every time field its current time (by
// `timeFormat` and the field) in `Value`.
void formatAllDatesAndTimes();

// Writes the current date by date format code 0 to 19 into out; any other code
// leaves out as it was. A non-empty offsetFormula is evaluated (as a nested
// formula of the field fieldName) to a whole number of offsetUnits (0 days,
// 1 weeks, 2 months, 3 years, 4 hours, 5 minutes) added to today.
void formatDate(FormatText& out, int code, std::string_view offsetFormula,
                std::string_view fieldName, int offsetUnits);

// Writes the current time by time format code 0 to 4 into out (an empty text for
// any other code). With a field, its `Offset` is added: minutes when its
// `OffsetUnits` is not 0, hours otherwise.
void formatTime(FormatText& out, int code, const label::LabelField* field);

// The value advanced by amount (negative counts down) as a counter of decimal
// digits and letters, or of hexadecimal digits when method is 2; other characters
// stay in place. "0099" + 1 gives "0100", "AZ" + 1 "BA", "12-99" + 1 "13-00".
FormatText textIncrement(std::string_view value, int32_t amount, int method);
// The same with the loaded label's `IncrementMethod`.
FormatText textIncrement(std::string_view value, int32_t amount);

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

}  // namespace render
