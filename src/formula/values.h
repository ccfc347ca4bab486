// What the formula functions share about values: the numeric, integer and digits
// tests, the integer and numeric value of a text, the argument checks that report
// message 308, and the writing of numbers into a value. No state.
#pragma once

#include <cstdint>
#include <string_view>

#include "formula/function_table.h"

namespace formula {

// Removes the blanks at the start of v.
void removeLeadingBlanks(Value& v);
// Removes the blanks at both ends of v.
void trimBlanks(Value& v);

// The numeric test on a text that has no leading blanks: non-empty, only
// "+-.0123456789" (so "1.2.3" and "-" pass).
bool isNumericView(std::string_view s);
// The numeric test: removes leading blanks from v itself, then isNumericView.
bool isNumericText(Value& v);
// Non-empty and only "+-0123456789"; no blank removal.
bool isIntegerText(std::string_view s);
// Non-empty and only "0123456789".
bool isDigitsText(std::string_view s);

// The value of the leading blanks, optional sign and digits of s (0 when there are
// none), held at the limits of 32 bits when larger.
int32_t integerValue(std::string_view s);
// The same held at the limits of 64 bits.
int64_t integerValue64(std::string_view s);
// The value of the leading real-number text of s (blanks, sign, digits, ".",
// digits, exponent); 0 when s does not start like a number.
double numericValue(std::string_view s);
// Number of characters after the first "." of s (0 without one).
int decimalsOf(std::string_view s);

// A real value as a 32-bit integer: truncated toward zero, held at the 32-bit
// limits; NaN gives 0.
int32_t toInt32(double v);

// Argument checks of the function being called (index is 0-based; the message
// names the 1-based number given). On failure: message 308 with the function's
// name and that number, result false. requireNumeric removes leading blanks first.
bool requireNumeric(FormulaArgs& args, int index, int reportedNumber);
bool requireInteger(const FormulaArgs& args, int index, int reportedNumber);
bool requireDigits(const FormulaArgs& args, int index, int reportedNumber);
// Shows message 308 for the function being called and argument number.
void reportArgument(const FormulaArgs& args, int number);

// out = the decimal text of v.
void writeInteger(Value& out, int64_t v);
// out = v written with that many decimals ("%.nf", rounding to nearest); a
// precision beyond what a value can hold is bounded.
void writeReal(Value& out, double v, int decimals);

}  // namespace formula
