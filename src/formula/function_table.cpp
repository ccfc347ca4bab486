/*
 * Maps formula function names to their handlers and finds a name's position without scanning the
 * whole table. A function is known by its table index: the evaluator's constants and the name
 * shown in message 308 both depend on it. Inserting or moving a row therefore means checking
 * kIfFunction (34, "if") and kSubstrFunction (79, "substr") in the header, along with
 * kFormulaFunctionCount. The first look-up builds an index over the table, grouped by first
 * letter; later look-ups only read it.
 */
#include "formula/function_table.h"

#include <cstdint>
#include <string_view>

#include "console/text.h"
#include "formula/arithmetic.h"
#include "formula/base_cycle.h"
#include "formula/check_digits.h"
#include "formula/date_time.h"
#include "formula/text_functions.h"

namespace formula {

// The order is the search order of the label designer's table: alphabetical, but
// for the pairs of conversion functions and the four cycle functions.
const FormulaFunction FormulaFunctionTable[kFormulaFunctionCount] = {
    {"add", 2, 1, formulaAdd},
    {"addmod10", 1, 0, formulaAddmod10},
    {"addmod10_212", 1, 0, formulaAddmod10_212},
    {"addmod43", 1, 0, formulaAddmod43},
    {"and", 2, 0, formulaAnd},
    {"ascii", 1, 0, formulaAscii},
    {"bimodulo11", 1, 0, formulaBimodulo11},
    {"canadaCustomsCD", 1, 0, formulaCanadaCustomsCD},
    {"check128", 1, 0, formulaCheck128},
    {"checkUPCE", 1, 0, formulaCheckUPCE},
    {"chr", 1, 0, formulaChr},
    {"commandFileName", 0, 0, formulaCommandFileName},
    {"concat", 2, 0, formulaConcat},
    {"convertBaseX_to_Base10", 2, 0, formulaConvertBaseXToBase10},
    {"convertBase10_to_BaseX", 2, 0, formulaConvertBase10ToBaseX},
    {"cr", 0, 0, formulaCr},
    {"currencyToEuro", 1, 0, formulaCurrencyToEuro},
    {"euroToCurrency", 1, 0, formulaEuroToCurrency},
    {"cyclenumber", 2, 2, formulaCyclenumber},
    {"cyclechar", 2, 2, formulaCyclechar},
    {"cyclestring", 1, 0, formulaCyclestring},
    {"cycleBaseX", 2, 2, formulaCycleBaseX},
    {"day", 1, 0, formulaDay},
    {"div", 2, 1, formulaDiv},
    {"dollar", 1, 0, formulaDollar},
    {"equal", 2, 0, formulaEqual},
    {"exact", 2, 0, formulaExact},
    {"f1", 0, 0, formulaF1},
    {"find", 3, 0, formulaFind},
    {"fixed", 3, 0, formulaFixed},
    {"greater", 2, 0, formulaGreater},
    {"greaterEqual", 2, 0, formulaGreaterEqual},
    {"hex", 1, 1, formulaHex},
    {"hour", 1, 0, formulaHour},
    {"if", 5, 0, formulaIf},
    {"if2", 3, 0, formulaIf2},
    {"int", 1, 0, formulaInt},
    {"labelname", 0, 0, formulaLabelname},
    {"labelSelectValue", 0, 0, formulaLabelSelectValue},
    {"left", 2, 0, formulaLeft},
    {"len", 1, 0, formulaLen},
    {"less", 2, 0, formulaLess},
    {"lessEqual", 2, 0, formulaLessEqual},
    {"lower", 1, 0, formulaLower},
    {"mid", 3, 0, formulaMid},
    {"minute", 1, 0, formulaMinute},
    {"mod", 2, 0, formulaMod},
    {"mod10", 1, 0, formulaMod10},
    {"mod10_212", 1, 0, formulaMod10_212},
    {"mod43", 1, 0, formulaMod43},
    {"modulo10IBM", 1, 0, formulaModulo10IBM},
    {"modulo11", 1, 0, formulaModulo11},
    {"modulo11IBM", 1, 0, formulaModulo11IBM},
    {"modulo24", 1, 0, formulaModulo24},
    {"modulo32", 1, 0, formulaModulo32},
    {"modulo47", 1, 0, formulaModulo47},
    {"month", 1, 0, formulaMonth},
    {"mult", 2, 1, formulaMult},
    {"negate", 1, 0, formulaNegate},
    {"not", 1, 0, formulaNot},
    {"notEqual", 2, 0, formulaNotEqual},
    {"now", 0, 0, formulaNow},
    {"or", 2, 0, formulaOr},
    {"output", 1, 0, formulaOutput},
    {"pad", 2, 1, formulaPad},
    {"plessey", 1, 0, formulaPlessey},
    {"pow", 2, 0, formulaPow},
    {"pricecd", 1, 0, formulaPricecd},
    {"pricecd5", 1, 0, formulaPricecd5},
    {"printqty", 0, 0, formulaPrintqty},
    {"printername", 0, 0, formulaPrintername},
    {"quotient", 2, 0, formulaQuotient},
    {"recqty", 0, 0, formulaRecqty},
    {"replace", 4, 0, formulaReplace},
    {"rept", 2, 0, formulaRept},
    {"right", 2, 0, formulaRight},
    {"round", 2, 0, formulaRound},
    {"search", 3, 0, formulaSearch},
    {"sub", 2, 1, formulaSub},
    {"substr", 3, 0, formulaSubstr},
    {"sys_date", 0, 0, formulaToday},
    {"sys_day", 0, 0, formulaSysDay},
    {"sys_dayl", 0, 0, formulaSysDayl},
    {"sys_days", 0, 0, formulaSysDays},
    {"sys_hour", 0, 0, formulaSysHour},
    {"sys_julian", 0, 0, formulaSysJulian},
    {"sys_minute", 0, 0, formulaSysMinute},
    {"sys_month", 0, 0, formulaSysMonth},
    {"sys_monthl", 0, 0, formulaSysMonthl},
    {"sys_months", 0, 0, formulaSysMonths},
    {"sys_year", 0, 0, formulaSysYear},
    {"sys_yearl", 0, 0, formulaYear},
    {"sys_second", 0, 0, formulaSysSecond},
    {"sys_time", 0, 0, formulaSysTime},
    {"text", 2, 0, formulaText},
    {"today", 0, 0, formulaToday},
    {"trim", 1, 0, formulaTrim},
    {"trunc", 1, 0, formulaTrunc},
    {"upper", 1, 0, formulaUpper},
    {"upsmod10", 1, 0, formulaUpsmod10},
    {"value", 1, 0, formulaValue},
    {"weekday", 1, 0, formulaWeekday},
    {"year", 1, 0, formulaYear},
    {"ztrim", 1, 0, formulaZtrim},
};

namespace {

// The entries grouped by the lower-case form of their first letter, each group in
// table order, with the names' lengths: a look-up compares only the names that
// could match.
struct FunctionIndex {
  // One slot more than there are byte values, so that groupStart[c + 1] is a valid end for c = 255
  // too. Group c occupies entries[groupStart[c]] up to, but not including, entries[groupStart[c +
  // 1]].
  uint8_t groupStart[257] = {};
  // Table indexes in group order; a position in this array is not itself a table index.
  uint8_t entries[kFormulaFunctionCount] = {};
  // Indexed by table index, not by position in entries.
  uint8_t length[kFormulaFunctionCount] = {};
};

// A counting sort: count the names per first letter, turn the counts into start positions, then
// place the entries. Six names start with "a", one with "b" and fourteen with "c", so groups a, b,
// c and d start at 0, 6, 7 and 21.
FunctionIndex buildFunctionIndex() {
  FunctionIndex index;
  int counts[256] = {};
  for (int i = 0; i < kFormulaFunctionCount; ++i) {
    const std::string_view name = FormulaFunctionTable[i].name;
    index.length[i] = static_cast<uint8_t>(name.size());
    // The cast to unsigned char keeps the subscript from going negative where char is signed.
    // Reading name[0] requires every table name to be non-empty.
    ++counts[text::toLowerAscii(static_cast<unsigned char>(name[0]))];
  }
  int next = 0;
  for (int c = 0; c < 256; ++c) {
    // Stored before the group's own count is added. A byte that starts no name gets the same start
    // as the next byte, which makes its group empty.
    index.groupStart[c] = static_cast<uint8_t>(next);
    next += counts[c];
  }
  // Closes the last group; its value is the number of entries.
  index.groupStart[256] = static_cast<uint8_t>(next);
  int filled[256] = {};
  for (int i = 0; i < kFormulaFunctionCount; ++i) {
    const unsigned char c =
        text::toLowerAscii(static_cast<unsigned char>(FormulaFunctionTable[i].name[0]));
    // Walking the table in order and filling each group from its start keeps table order inside a
    // group, even for names that lie apart. "euroToCurrency" (17) thus comes before "equal" (25)
    // in group e.
    index.entries[index.groupStart[c] + filled[c]++] = static_cast<uint8_t>(i);
  }
  return index;
}

}  // namespace

// Narrows by first letter, then by length, and only then compares text. For "SUBSTR" the s group
// is walked: "search" has six letters but differs, "sub" is passed over by length, and "substr"
// matches and gives 79.
int findFormulaFunction(std::string_view name) {
  // The bound also covers groupStart, whose largest value is the count itself.
  static_assert(kFormulaFunctionCount < 256, "the index holds entries in a byte");
  // Built once, on the first call; C++ makes the initialisation of a local static safe when
  // several threads arrive together.
  static const FunctionIndex index = buildFunctionIndex();
  // Must come before name[0], which is undefined for an empty view.
  if (name.empty()) return -1;
  const unsigned char first = text::toLowerAscii(static_cast<unsigned char>(name[0]));
  for (int k = index.groupStart[first]; k < index.groupStart[first + 1]; ++k) {
    const int i = index.entries[k];
    // Cheap rejection, which also guarantees that both texts compared below have equal length.
    if (index.length[i] != name.size()) continue;
    if (text::equalsIgnoreCase(std::string_view(FormulaFunctionTable[i].name, index.length[i]),
                               name)) {
      return i;
    }
  }
  return -1;
}

}  // namespace formula
