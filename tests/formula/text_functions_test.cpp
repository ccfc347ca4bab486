/*
 * Runs the text functions through whole formulas and compares value and messages, with most cases
 * in one table. Functions that report facts about the job or the label are tested apart, because
 * they need counters and names set first. The rows concentrate on positions out of range,
 * arguments that are not numbers and results near 179 characters.
 */
#include "formula/text_functions.h"

#include <gtest/gtest.h>

#include <string>

#include "formula_test_support.h"
#include "label/label_model.h"

namespace {

using formulatest::CallCase;
using formulatest::expectCalls;
using formulatest::FormulaTest;

constexpr const char* k308 = "\n308: Error";

// Positions count from 1, and find() counts from its start: in abcabc from 4, the c at 6 is number
// 3. Bytes wrap at 256, so chr(321) is 65, or A, and byte 233 reads as -23. concat() cuts a long
// result, but replace() empties it: 170 - 1 + 20 is 189.
const CallCase kTextCases[] = {
    {"concat(\"ab\",\"cd\")", "abcd"},
    {"concat(rept(\"x\",100),rept(\"y\",100))", std::string(100, 'x') + std::string(79, 'y')},
    {"len(\"hello\")", "5"},
    {"lower(\"AbC\xc9\")", "abc\xc9"},
    {"upper(\"aBc\xe9\")", "ABC\xe9"},
    {"trim(\" a b  c \")", "abc"},
    {"left(\"abcdef\",3)", "abc"},
    {"left(\"ab\",5)", "ab"},
    {"left(\"abc\",0)", ""},
    {"left(\"abc\",-1)", ""},
    {"left(\"abc\",\"x\")", "", k308},
    {"right(\"abcdef\",2)", "ef"},
    {"right(\"ab\",5)", "ab"},
    {"right(\"abc\",-1)", "", k308},
    {"mid(\"abc\",3,1)", ""},
    {"mid(\"abc\",2,5)", "bc"},
    {"mid(\"abcdef\",0,2)", "ab"},
    {"mid(\"abc\",1,\"x\")", "", k308},
    {"substr(\"abc\",3,1)", "c"},
    {"substr(\"abc\",0,2)", "ab"},
    {"substr(\"abc\",9,1)", "c"},
    {"substr(\"abc\",-1,1)", "", k308},
    {"find(\"abcabc\",\"c\",4)", "3"},
    {"find(\"abc\",\"x\",1)", "0"},
    {"find(\"abc\",\"a\",4)", ""},
    {"find(\"abc\",\"c\",0)", "3"},
    {"find(\"abc\",\"C\",1)", "0"},
    {"search(\"ABCabc\",\"c\",4)", "3"},
    {"search(\"abc\",\"B\",1)", "2"},
    {"replace(\"abcdef\",2,3,\"XY\")", "aXYef"},
    {"replace(\"abc\",3,1,\"x\")", ""},
    {"replace(\"abcdef\",2,9,\"x\")", ""},
    {"replace(\"abcdef\",2,-1,\"x\")", ""},
    {"replace(rept(\"x\",170),2,1,rept(\"y\",20))", ""},
    {"rept(\"ab\",0)", "ab"},
    {"rept(\"ab\",1)", "ab"},
    {"rept(\"ab\",3)", "ababab"},
    {"rept(\"abc\",100)",
     [] {
       std::string s;
       // rept() adds whole copies only: 59 make 177 characters, and a sixtieth would reach 180,
       // over the limit of 179.
       for (int i = 0; i < 59; ++i) s += "abc";
       return s;
     }()},
    {"pad(12,5)", "00012"},
    {"pad(\"ab\",4)", "  ab"},
    {"pad(12,5,\"*\")", "***12"},
    {"pad(\"abcdef\",3)", "abcdef"},
    {"pad(1,500)", std::string(178, '0') + "1"},
    {"pad(1,\"x\")", "", k308},
    {"text(1234,\"##-##\")", "12-34"},
    {"text(12,\"###\")", "12"},
    {"text(\"x1\",\"#\")", "", k308},
    {"chr(65)", "A"},
    {"chr(0)", ""},
    {"chr(321)", "A"},
    {"chr(\"x\")", "", k308},
    {"ascii(\"A\")", "65"},
    {"ascii(\"\xe9\")", "-23"},
    {"cr()", "\r\n"},
    {"f1()", "\x81"},
    {"output(\"x y\")", "x y"},
    {"recqty()", "1"},
    {"commandFileName()", ""},
    {"printername()", ""},
    {"labelSelectValue()", ""},
};

TEST_F(FormulaTest, TextFunctions) {
  expectCalls(kTextCases);
}

TEST_F(FormulaTest, JobFacts) {
  EXPECT_EQ(formulatest::evaluate("printqty()").value, "1");
  // The next evaluate() builds its evaluator from these counters, so the change takes effect at
  // once.
  formulatest::job().jobLabelCount = 12;
  EXPECT_EQ(formulatest::evaluate("printqty()").value, "12");
  label::current().labelName = "shipping";
  EXPECT_EQ(formulatest::evaluate("labelname()").value, "shipping.lbl");
  // Only the name is cut, to 30 characters; the extension is added after that.
  label::current().labelName = std::string(40, 'n');
  EXPECT_EQ(formulatest::evaluate("labelname()").value, std::string(30, 'n') + ".lbl");
  // The label keeps its whole name (the template is found by it).
  EXPECT_EQ(label::current().labelName.size(), 40u);
}

}  // namespace
