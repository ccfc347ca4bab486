/*
 * Evaluates formulas for arithmetic, number formatting, comparison and logic, and compares the
 * resulting text. Each row pairs a formula with its result and, where a third string is given, the
 * message it must raise. The tables go to expectCalls, so a new case needs only a new row.
 */
#include "formula/arithmetic.h"

#include <gtest/gtest.h>

#include "formula_test_support.h"

namespace {

using formulatest::CallCase;
using formulatest::expectCalls;
using formulatest::FormulaTest;

constexpr const char* k308 = "\n308: Error";

// Sums and products keep the larger count of decimals among their operands, so 0.10 + 0.2 gives
// 0.30, while div gives whole numbers unless told otherwise. The product of two 170-digit numbers
// exceeds a double and yields empty text without a message. int goes down and trunc goes towards
// zero. round takes halves upwards, so 2.5 gives 3 but -2.5 gives -2. A third argument of 0 makes
// fixed insert thousands commas, and 1 leaves them out.
const CallCase kArithmeticCases[] = {
    {"add(1.5,2.25)", "3.75"},
    {"add(1,2)", "3"},
    {"add(0.10,0.2)", "0.30"},
    {"add(1,2,2)", "3.00"},
    {"add(\" 1.5\",1)", "2.5"},
    {"add(\"x\",1)", "", k308},
    {"add(1,\"y\")", "", k308},
    {"add(1,2,\"-1\")", "", k308},
    {"sub(5,7.5)", "-2.5"},
    {"mult(1.5,4)", "6.0"},
    {"mult(rept(9,170),rept(9,170))", ""},
    {"div(7,2)", "3"},
    {"div(7,2,1)", "3.5"},
    {"div(1,0)", "0"},
    {"div(1,0,2)", "0.00"},
    {"div(-7,2)", "-3"},
    {"div(1,3,4)", "0.3333"},
    {"negate(5)", "-5"},
    {"negate(-3)", "3"},
    {"negate(\"abc\")", "0"},
    {"int(-2.5)", "-3"},
    {"int(2.7)", "2"},
    {"int(\"x\")", "", k308},
    {"trunc(-2.5)", "-2"},
    {"value(\"12abc\")", "12"},
    {"value(\"abc\")", "0"},
    {"quotient(7,2)", "3"},
    {"quotient(-7,2)", "-3"},
    {"quotient(7,0)", "7"},
    {"quotient(7,-2)", "7"},
    {"mod(7,3)", "1"},
    {"mod(-1,10)", "5"},  // -1 is taken as 4294967295
    {"mod(7,0)", ""},
    {"mod(7.5,2)", "", k308},
    {"pow(2,10)", "1024.0000"},
    {"pow(2,0.5)", "1.4142"},
    {"pow(-8,0.5)", ""},
    {"pow(0,-1)", ""},
    {"dollar(3.456)", "$3.46"},
    {"dollar(-1)", "$-1.00"},
    {"ztrim(007.50)", "7.50"},
    {"ztrim(+5)", "5"},
    {"ztrim(\" 0012\")", "12"},
    {"hex(255)", "FF"},
    {"hex(255,4)", "00FF"},
    {"hex(4294967295)", "FFFFFFFF"},
    {"hex(-1)", "", k308},
    {"hex(255,\"x\")", "", k308},
    {"round(2.345,2)", "2.35"},
    {"round(2.5,0)", "3"},
    {"round(1.005,2)", "1.01"},
    {"round(-2.5,0)", "-2"},
    {"round(1234.5,-2)", "1200"},
    {"round(2.5,\"x\")", "", k308},
    {"fixed(1234567.891,2,0)", "1,234,567.89"},
    {"fixed(-123456,0,0)", "-123,456"},
    {"fixed(1234.5,1,1)", "1234.5"},
    {"fixed(999,0,0)", "999"},
    {"fixed(1000,0,0)", "1,000"},
    {"fixed(-1234.5,0,0)", "-1,234"},
    {"currencyToEuro(12.5)", "12.50"},
    {"euroToCurrency(3)", "3.00"},
    {"currencyToEuro(\"x\")", "", k308},
};

TEST_F(FormulaTest, Arithmetic) {
  expectCalls(kArithmeticCases);
}

// For and, or and not, a value is true only above zero, so -1 and -5 count as false. The operators
// inside if compare as numbers when both sides are numbers, and as texts otherwise.
const CallCase kComparisonCases[] = {
    {"less(1,2)", "1"},
    {"less(2,1)", "0"},
    {"greater(1,2)", "0"},
    {"greater(10,9)", "1"},
    {"equal(1.0,1)", "1"},
    {"equal(\"abc\",\"xyz\")", "1"},  // texts that are not numbers count 0
    {"lessEqual(2,2)", "1"},
    {"greaterEqual(1,2)", "0"},
    {"notEqual(1,2)", "1"},
    {"exact(\"abc\",\"abc\")", "1"},
    {"exact(\"abc\",\"ABC\")", "0"},
    {"and(1,2)", "1"},
    {"and(1,0)", "0"},
    {"or(0,-1)", "0"},
    {"or(0,3)", "1"},
    {"not(0)", "1"},
    {"not(-5)", "1"},
    {"not(2)", "0"},
    {"if2(1,\"a\",\"b\")", "a"},
    {"if2(0,\"a\",\"b\")", "b"},
    {"if2(\"x\",\"a\",\"b\")", "b"},
    {"if(2 < 10, \"numbers\", \"texts\")", "numbers"},
    {"if(2 < \"10a\", \"numbers\", \"texts\")", "texts"},  // "2" sorts after "10a"
    {"if(3 <= 3, 1, 0)", "1"},
    {"if(3 >= 4, 1, 0)", "0"},
    {"if(3 <> 4, 1, 0)", "1"},
    {"if(3 = 3.0, 1, 0)", "1"},
};

TEST_F(FormulaTest, ComparisonAndLogic) {
  expectCalls(kComparisonCases);
}

}  // namespace
