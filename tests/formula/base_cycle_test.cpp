/*
 * Checks conversion between number bases and the functions that pick a value by a label's sequence
 * number. Conversions depend on their arguments alone and go through expectCalls. Cycle functions
 * also need a sequence number, so they have their own table and loop, which checks the
 * renderEachLabel flag as well.
 */
#include "formula/base_cycle.h"

#include <gtest/gtest.h>

#include "formula_test_support.h"
#include "label/label_model.h"

namespace {

using formulatest::CallCase;
using formulatest::expectCalls;
using formulatest::FormulaTest;

constexpr const char* k308 = "\n308: Error";

// The first argument lists the digits, and its length is the base: with "abc" 5 is 1 * 3 + 2,
// hence "bc". An unknown digit counts 0, so "12a" gives 120. Results beyond 2147483647 become
// empty text.
const CallCase kBaseCases[] = {
    {"convertBase10_to_BaseX(\"0123456789ABCDEF\",255)", "FF"},
    {"convertBaseX_to_Base10(\"0123456789ABCDEF\",\"ff\")", "255"},
    {"convertBaseX_to_Base10(\"0123456789abcdef\",\"FF\")", "255"},
    {"convertBase10_to_BaseX(\"01\",0)", "0"},
    {"convertBase10_to_BaseX(\"01\",5)", "101"},
    {"convertBase10_to_BaseX(\"0123456789\",2147483647)", "2147483647"},
    {"convertBase10_to_BaseX(\"abc\",5)", "bc"},
    {"convertBase10_to_BaseX(\"X\",0)", "X"},
    {"convertBase10_to_BaseX(\"X\",1)", ""},
    {"convertBase10_to_BaseX(\"01\",-1)", ""},
    {"convertBaseX_to_Base10(\"0123456789\",\"12a\")", "120"},
    {"convertBaseX_to_Base10(\"01\",rept(1,40))", ""},
    {"convertBaseX_to_Base10(\"0123456789\",2147483648)", ""},
};

TEST_F(FormulaTest, BaseConversion) {
  expectCalls(kBaseCases);
}

struct CycleCase {
  const char* formula;
  // Counts from 0, so sequence 0 gives the first value of a cycle.
  int32_t sequence;
  const char* want;
  const char* messages = "";
};

// The optional arguments are the step and how many labels share a value. In cyclenumber(1,9,2,3)
// sequence 12 gives 12 / 3 = 4 steps, 1 + 4 * 2 = 9, and sequence 15 wraps to 1. cycleBaseX does
// not wrap: FE plus 2 is 100, and falling below zero gives empty text. An empty item in
// cyclestring still takes its turn.
const CycleCase kCycleCases[] = {
    {"cyclenumber(1,3)", 0, "1"},
    {"cyclenumber(1,3)", 2, "3"},
    {"cyclenumber(1,3)", 3, "1"},
    {"cyclenumber(1,3)", 4, "2"},
    {"cyclenumber(10,1)", 0, "10"},
    {"cyclenumber(10,1)", 1, "9"},
    {"cyclenumber(10,1)", 9, "1"},
    {"cyclenumber(10,1)", 10, "10"},
    {"cyclenumber(1,9,2,3)", 2, "1"},
    {"cyclenumber(1,9,2,3)", 3, "3"},
    {"cyclenumber(1,9,2,3)", 6, "5"},
    {"cyclenumber(1,9,2,3)", 12, "9"},
    {"cyclenumber(1,9,2,3)", 15, "1"},
    {"cyclenumber(1,9,2,0)", 1, "3"},  // every below 1 counts 1
    {"cyclenumber(1,3,0)", 1, ""},
    {"cyclenumber(\"a\",3)", 1, "", k308},
    {"cyclenumber(1,3,\"x\")", 1, "", k308},
    {"cyclechar(\"A\",\"C\")", 0, "A"},
    {"cyclechar(\"A\",\"C\")", 2, "C"},
    {"cyclechar(\"A\",\"C\")", 3, "A"},
    {"cyclechar(\"Z\",\"X\")", 1, "Y"},
    {"cyclechar(\"A\",\"E\",2)", 2, "E"},
    {"cyclechar(\"A\",\"E\",2)", 3, "A"},
    {"cyclechar(\"A\",\"C\",0)", 1, ""},
    {"cyclestring(\"red;green;blue\")", 0, "red"},
    {"cyclestring(\"red;green;blue\")", 1, "green"},
    {"cyclestring(\"red;green;blue\")", 2, "blue"},
    {"cyclestring(\"red;green;blue\")", 3, "red"},
    {"cyclestring(\"one\")", 5, "one"},
    {"cyclestring(\"a;;b\")", 1, ""},
    {"cycleBaseX(\"0123456789ABCDEF\",\"FE\")", 0, "FE"},
    {"cycleBaseX(\"0123456789ABCDEF\",\"FE\")", 2, "100"},
    {"cycleBaseX(\"01\",0,1,2)", 5, "10"},
    {"cycleBaseX(\"0123456789\",10,-5)", 3, ""},
    {"cycleBaseX(\"0123456789\",10,0)", 3, "10"},
    {"cycleBaseX(\"0123456789\",10,1,\"x\")", 3, "", k308},
};

TEST_F(FormulaTest, CycleFunctions) {
  for (const CycleCase& c : kCycleCases) {
    SCOPED_TRACE(c.formula + std::string(" at ") + std::to_string(c.sequence));
    formulatest::resetAll();
    const formulatest::Outcome o = formulatest::evaluate(c.formula, c.sequence);
    EXPECT_EQ(o.value, c.want);
    EXPECT_EQ(o.messages, c.messages);
    // Checked for failing rows too: even a formula that ends in message 308 must leave the flag at
    // 1.
    EXPECT_EQ(label::current().renderEachLabel, 1);
  }
}

}  // namespace
