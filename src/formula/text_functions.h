// Formula functions on texts: joining, cutting, searching, replacing, padding,
// patterns, character codes, and the fixed texts and facts of the job ("cr", "f1",
// "labelname", "printqty"...). Positions count from 1. No state of their own;
// the job facts read the loaded label and the job state.
#pragma once

#include "formula/function_table.h"

namespace formula {

int formulaConcat(FormulaArgs& args, Value& out);
int formulaLen(FormulaArgs& args, Value& out);
int formulaLower(FormulaArgs& args, Value& out);
int formulaUpper(FormulaArgs& args, Value& out);
int formulaTrim(FormulaArgs& args, Value& out);
int formulaLeft(FormulaArgs& args, Value& out);
int formulaRight(FormulaArgs& args, Value& out);
int formulaMid(FormulaArgs& args, Value& out);
int formulaSubstr(FormulaArgs& args, Value& out);
int formulaFind(FormulaArgs& args, Value& out);
int formulaSearch(FormulaArgs& args, Value& out);
int formulaReplace(FormulaArgs& args, Value& out);
int formulaRept(FormulaArgs& args, Value& out);
int formulaPad(FormulaArgs& args, Value& out);
int formulaText(FormulaArgs& args, Value& out);
int formulaChr(FormulaArgs& args, Value& out);
int formulaAscii(FormulaArgs& args, Value& out);
int formulaCr(FormulaArgs& args, Value& out);
int formulaF1(FormulaArgs& args, Value& out);
int formulaOutput(FormulaArgs& args, Value& out);

int formulaPrintqty(FormulaArgs& args, Value& out);
int formulaRecqty(FormulaArgs& args, Value& out);
int formulaLabelname(FormulaArgs& args, Value& out);
int formulaCommandFileName(FormulaArgs& args, Value& out);
int formulaPrintername(FormulaArgs& args, Value& out);
int formulaLabelSelectValue(FormulaArgs& args, Value& out);

}  // namespace formula
