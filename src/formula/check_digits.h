// Formula functions that compute check digits and check characters: those that
// barcodes need (modulo 10, modulo 43, Code 128, Code 93, Plessey, UPC-E, parcel
// tracking numbers) and several of coding schemes (Luhn, modulo 11 variants,
// modulo 24 and 32, price check digits, a customs check digit). Each takes one
// text; the "add" functions give the text followed by its check character. No
// state.
#pragma once

#include "formula/function_table.h"

namespace formula {

int formulaMod10(FormulaArgs& args, Value& out);
int formulaAddmod10(FormulaArgs& args, Value& out);
int formulaMod43(FormulaArgs& args, Value& out);
int formulaAddmod43(FormulaArgs& args, Value& out);
int formulaMod10_212(FormulaArgs& args, Value& out);
int formulaAddmod10_212(FormulaArgs& args, Value& out);
int formulaModulo10IBM(FormulaArgs& args, Value& out);
int formulaCanadaCustomsCD(FormulaArgs& args, Value& out);
int formulaModulo11(FormulaArgs& args, Value& out);
int formulaBimodulo11(FormulaArgs& args, Value& out);
int formulaModulo11IBM(FormulaArgs& args, Value& out);
int formulaModulo24(FormulaArgs& args, Value& out);
int formulaModulo32(FormulaArgs& args, Value& out);
int formulaModulo47(FormulaArgs& args, Value& out);
int formulaCheck128(FormulaArgs& args, Value& out);
int formulaPlessey(FormulaArgs& args, Value& out);
int formulaPricecd(FormulaArgs& args, Value& out);
int formulaPricecd5(FormulaArgs& args, Value& out);
int formulaCheckUPCE(FormulaArgs& args, Value& out);
int formulaUpsmod10(FormulaArgs& args, Value& out);

}  // namespace formula
