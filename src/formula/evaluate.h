// The formula evaluator's entry points. A formula is the `Value` of a formula field
// (or a quantity formula, a date offset, an HIBC part); its value is a text of at
// most 179 characters.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/text.h"

namespace formula {

using Value = FixedText<179>;

// Evaluates formulaText into out. mode is the `FieldKind` of the field whose formula
// it is (3 asks for raw values of referenced barcode fields); sequence is the number
// of labels before the one rendered; outputFormat and selfName are that field's
// `OutputFormat` and `Name`. May set `renderEachLabel` of the loaded label.
void evaluateFormula(Value& out, std::string_view formulaText, int mode, int32_t sequence,
                     std::string_view outputFormat, std::string_view selfName);

// Evaluates a formula from inside another evaluation or from formatting (a date
// field's `Offset`), saving and restoring the evaluator's position.
void evaluateNestedFormula(Value& out, std::string_view formulaText, std::string_view selfName);

}  // namespace formula
