// Formula functions that write numbers with a digit alphabet of their own (the
// alphabet's length is the base, its first character stands for 0), and the four
// "cycle" functions whose result steps from label to label with the sequence
// number of the label being rendered. The cycle functions always set
// `renderEachLabel`. No state of their own.
#pragma once

#include <cstdint>
#include <string_view>

#include "formula/function_table.h"

namespace formula {

// The number written with the alphabet (both upper-cased; a character outside the
// alphabet counts 0) as a value. Returns false when it does not fit 31 bits. An
// empty alphabet or number gives 0.
bool baseXToValue(std::string_view alphabet, std::string_view number, int32_t& value);
// v written with the alphabet as it is, most significant digit first (0 gives the
// alphabet's first character). Returns false for a v below 0 or past 31 bits and
// for a one-character alphabet with v above 0; an empty alphabet gives "".
bool valueToBaseX(std::string_view alphabet, int64_t v, Value& out);

int formulaConvertBaseXToBase10(FormulaArgs& args, Value& out);
int formulaConvertBase10ToBaseX(FormulaArgs& args, Value& out);
int formulaCyclenumber(FormulaArgs& args, Value& out);
int formulaCyclechar(FormulaArgs& args, Value& out);
int formulaCyclestring(FormulaArgs& args, Value& out);
int formulaCycleBaseX(FormulaArgs& args, Value& out);

}  // namespace formula
