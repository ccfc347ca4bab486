// Formula functions on numbers: arithmetic with decimal places, rounding and number
// formats, currency conversion, comparisons, logic and the two "if" functions.
// Numbers are decimal texts; truth values are "1" and "0". No state.
#pragma once

#include "formula/function_table.h"

namespace formula {

int formulaAdd(FormulaArgs& args, Value& out);
int formulaSub(FormulaArgs& args, Value& out);
int formulaMult(FormulaArgs& args, Value& out);
int formulaDiv(FormulaArgs& args, Value& out);
int formulaNegate(FormulaArgs& args, Value& out);
int formulaInt(FormulaArgs& args, Value& out);
int formulaTrunc(FormulaArgs& args, Value& out);
int formulaValue(FormulaArgs& args, Value& out);
int formulaQuotient(FormulaArgs& args, Value& out);
int formulaMod(FormulaArgs& args, Value& out);
int formulaPow(FormulaArgs& args, Value& out);
int formulaDollar(FormulaArgs& args, Value& out);
int formulaZtrim(FormulaArgs& args, Value& out);
int formulaHex(FormulaArgs& args, Value& out);
int formulaRound(FormulaArgs& args, Value& out);
int formulaFixed(FormulaArgs& args, Value& out);
int formulaCurrencyToEuro(FormulaArgs& args, Value& out);
int formulaEuroToCurrency(FormulaArgs& args, Value& out);

int formulaLess(FormulaArgs& args, Value& out);
int formulaGreater(FormulaArgs& args, Value& out);
int formulaEqual(FormulaArgs& args, Value& out);
int formulaLessEqual(FormulaArgs& args, Value& out);
int formulaGreaterEqual(FormulaArgs& args, Value& out);
int formulaNotEqual(FormulaArgs& args, Value& out);
int formulaExact(FormulaArgs& args, Value& out);

int formulaAnd(FormulaArgs& args, Value& out);
int formulaOr(FormulaArgs& args, Value& out);
int formulaNot(FormulaArgs& args, Value& out);
int formulaIf(FormulaArgs& args, Value& out);
int formulaIf2(FormulaArgs& args, Value& out);

}  // namespace formula
