/*
 * Runs formulas through the evaluator against fields placed in the loaded label and checks the
 * value, the messages shown and whether the label must be rendered anew for each copy. Most tests
 * use the support header's evaluate(), which builds a new evaluator per call and records the
 * render finding on the label. Tests of the evaluator's own state, its job counters or another
 * message sink construct one directly. Label and console are shared by the whole process, so the
 * fixture resets them around each test, and the table tests do so again before each row.
 */
#include "formula/evaluate.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formula/function_table.h"
#include "formula_test_support.h"
#include "label/label_model.h"

namespace {

using formulatest::addField;
using formulatest::evaluate;
using formulatest::FieldSetup;
using formulatest::FormulaTest;

// The fields every row of the language table can name.
void addLanguageFields() {
  // The initialisers are positional: name, value, source, kind, increment, repeat, barcode type.
  // SERREP, for example, steps by 1 after every 3 labels.
  addField({"A", "alpha"});
  addField({"B", "beta"});
  addField({"NUM", "5"});
  addField({"EMPTY", ""});
  addField({"CODE", "ABCDEFG"});
  addField({"SERIAL", "0041", label::SourceFixed, label::FieldText, 1, 1});
  addField({"SERIAL2", "100", label::SourceFixed, label::FieldText, 2, 1});
  addField({"SERREP", "10", label::SourceKeyboard, label::FieldText, 1, 3});
  addField({"AB", "A B", label::SourceFormula});
  addField({"FSER", "SERIAL", label::SourceFormula});
  addField({"G", "gfx", label::SourceFixed, label::FieldGraphic});
  addField({"BC", "CODE39", label::SourceFixed, label::FieldBarcode, 0, 1, 2});
  addField({"BC1", "CODE39", label::SourceFixed, label::FieldBarcode, 0, 1, 1});
  // Shares its name with a function, for the test of which of the two wins.
  addField({"add", "field-add"});
  // The temporary string lives to the end of this statement, which covers the whole addField call.
  addField({"LONG", std::string(150, 'x').c_str()});
}

// Adjacent literals join at compile time: 17 tens and a last piece of 9 make the 179 characters.
#define X10 "xxxxxxxxxx"
constexpr const char* kX179 =
    X10 X10 X10 X10 X10 X10 X10 X10 X10 X10 X10 X10 X10 X10 X10 X10 X10 "xxxxxxxxx";
#undef X10

struct LanguageCase {
  const char* name;
  const char* formula;
  // Divided by a field's repeat and multiplied by its increment, this is what a serial value
  // advances by: 0041 at 3 gives 0044, while SERREP at 4 moves only one step, from 10 to 11.
  int32_t sequence;
  const char* want;
  // The expected flag on the label after the call. A serial field alone or repeated leaves it at
  // 0; a literal, a call or a different serial field beside it sets it to 1.
  int16_t renderEachLabel;
  int mode = 0;
  const char* outputFormat = "";
};

// Operators such as + only join, so 1 + 2 gives 12. A field name with arguments is a substring
// with a start counted from 1: CODE(3,2) takes two characters from the third and gives CD. The
// barcode rows depend on the Code 39 check character: C, O, D, E, 3 and 9 count 12 + 24 + 13 + 14
// + 3 + 9 = 75, and 75 mod 43 = 32 is W.
const LanguageCase kLanguageCases[] = {
    {"two numbers joined", "1 + 2", 0, "12", 0},
    {"arithmetic is a function", "add(1,2)", 0, "3", 0},
    {"literals joined by &", "\"ab\" & \"cd\"", 0, "abcd", 0},
    {"a lone number", "42", 0, "42", 0},
    {"numeric texts pass the character test", "1.2.3", 0, "1.2.3", 0},
    {"unknown name", "xyz", 0, "", 0},
    {"unknown name with arguments", "xyz(1,2)", 0, "", 0},
    {"plus joins fields", "A + B", 0, "alphabeta", 0},
    {"ampersand joins fields", "A&B", 0, "alphabeta", 0},
    {"blank joins fields", "A B", 0, "alphabeta", 0},
    {"field names ignore case", "a b", 0, "alphabeta", 0},
    {"function names ignore case", "ADD(1,2)", 0, "3", 0},
    {"operator ends the formula", "A = B", 0, "alpha", 0},
    {"closing parenthesis ends the formula", "A) B", 0, "alpha", 0},
    {"comma ends the formula", "A, B", 0, "alpha", 0},
    {"unclosed literal runs to the end", "A \"x y", 0, "alphax y", 0},
    {"literal keeps separators", "\"a,b) + c\"", 0, "a,b) + c", 0},
    {"control characters", "<cr><lf>", 0, "\r\n", 0},
    {"control character after a literal", "\"a\"<tab>B", 0, "a\tbeta", 0},
    {"a name before a control name ends the formula", "A<tab>B", 0, "alpha", 0},
    {"nul appends nothing", "<nul>A", 0, "alpha", 0},
    {"capitals are an operator", "A<CR>B", 0, "alpha", 0},
    {"part of a control name empties the formula", "\"x\" <c> B", 0, "", 0},
    {"blanks inside the brackets are part of the name", "< cr >", 0, "", 0},
    {"substring start and count", "CODE(3,2)", 0, "CD", 0},
    {"substring one character", "CODE(5)", 0, "E", 0},
    {"substring second to fourth", "CODE(2,3)", 0, "BCD", 0},
    {"substring without a start falls back to the field", "CODE()", 0, "ABCDEFG", 0},
    {"an operator after a literal replaces the value", "\"a\" = \"b\"", 0, "=", 0},
    {"failed argument drops the rest", "left(EMPTY,3) \"tail\"", 0, "", 0},
    {"nested calls", "upper(concat(left(A,2),B))", 0, "ALBETA", 0},
    {"blanks around arguments", "concat( A , B )", 0, "alphabeta", 0},
    {"if compares numbers", "if(10 > 9, \"y\", \"n\")", 0, "y", 0},
    {"if compares texts", "if(A < B,1,0)", 0, "1", 0},
    {"if without blanks", "if(NUM<6,1,0)", 0, "1", 0},
    {"if equal texts", "if(A = A, \"same\", \"other\")", 0, "same", 0},
    {"if not equal", "if(A <> B, \"differ\", \"same\")", 0, "differ", 0},
    {"if with empty branches", "if(NUM >= 5,,\"no\")", 0, "", 0},
    {"formula field", "AB", 0, "alphabeta", 0},
    {"graphic fields are not found", "G", 0, "", 0},
    {"opening parenthesis alone is passed over", "(1)", 0, "1", 0},
    {"values are cut at 179 characters", "LONG LONG", 0, kX179, 0},
    // Serial tracking.
    {"serial field alone", "SERIAL", 3, "0044", 0},
    {"serial field then literal", "SERIAL \"x\"", 1, "0042x", 1},
    {"serial field in a call with a number", "add(SERIAL,1)", 0, "42", 1},
    {"same serial field twice", "SERIAL SERIAL", 2, "00430043", 0},
    {"two serial fields", "SERIAL SERIAL2", 1, "0042102", 1},
    {"number after a serial field keeps its pair", "SERIAL 7", 0, "00417", 0},
    {"serial field with repeat", "SERREP", 4, "11", 0},
    {"serial field through a formula field", "FSER", 2, "0043", 0},
    {"call after a serial field", "SERIAL upper(A)", 0, "0041ALPHA", 1},
    {"cycle functions always", "cyclenumber(1,3)", 4, "2", 1},
    // Barcode fields.
    {"barcode printed form", "BC", 0, "*CODE39W*", 0},
    {"barcode raw in barcode mode", "BC", 0, "CODE39", 0, 3},
    {"barcode raw with check under an output format", "BC", 0, "CODE39W", 0, 0, "###"},
    {"no check appended for plain Code 39", "BC1", 0, "CODE39", 0, 0, "###"},
    {"empty literal argument fails the call", "concat(BC,\"\")", 0, "", 0},
    {"barcode raw inside a call", "concat(BC,\"-\")", 0, "CODE39-", 0},
};

TEST_F(FormulaTest, LanguageTable) {
  for (const LanguageCase& c : kLanguageCases) {
    SCOPED_TRACE(c.name);
    // evaluate() only ever raises renderEachLabel, so without a reset a row expecting 0 would fail
    // after one that set it. The fields must be added after the reset, not before.
    formulatest::resetAll();
    addLanguageFields();
    const formulatest::Outcome o = evaluate(c.formula, c.sequence, c.mode, c.outputFormat);
    EXPECT_EQ(o.value, c.want);
    EXPECT_EQ(label::current().renderEachLabel, c.renderEachLabel);
  }
}

// The function is tried first. Without a parenthesis that call fails with message 307, and the
// evaluator then falls back to the field, so a value and a message come back together.
TEST_F(FormulaTest, FunctionNamesShadowFieldsUntilTheCallFails) {
  addLanguageFields();
  formulatest::Outcome o = evaluate("add");
  EXPECT_EQ(o.value, "field-add");
  EXPECT_EQ(o.messages, "\n307: Error");
  o = evaluate("add(1,2)");
  EXPECT_EQ(o.value, "3");
  EXPECT_EQ(o.messages, "");
}

struct MessageCase {
  const char* name;
  const char* formula;
  // Name of the field the formula belongs to, which lets the evaluator notice a reference back to
  // it.
  const char* self;
  const char* want;
  const char* messages;
};

// A message does not always mean an empty value: A SELF keeps the alpha gathered before the self
// reference. The reverse holds for year(), which fails without a message.
const MessageCase kMessageCases[] = {
    {"missing opening parenthesis", "year", "", "", "\n307: Error"},
    {"empty required argument is silent", "year()", "", "", ""},
    {"missing comma", "add(1 2)", "", "", "\n307: Error"},
    {"missing closing parenthesis", "left(A,2", "", "", "\n307: Error"},
    {"argument test", "add(\"x\",1)", "", "", "\n308: Error"},
    {"self reference", "A SELF", "SELF", "alpha", "\n309: Error"},
    {"self reference through other fields", "LOOP1", "", "", "\n309: Error"},
    {"unusable source", "BAD", "", "", "\n310: Error"},
    {"date source of a barcode", "BCDATE", "", "", "\n310: Error"},
};

TEST_F(FormulaTest, Messages) {
  for (const MessageCase& c : kMessageCases) {
    SCOPED_TRACE(c.name);
    formulatest::resetAll();
    addField({"A", "alpha"});
    addField({"SELF", "A SELF", label::SourceFormula});
    // LOOP1 leads into a circle that it is not part of, LOOP2 to LOOP3 and back. It must be found
    // from the fields already open, since this row passes no name of its own.
    addField({"LOOP1", "LOOP2", label::SourceFormula});
    addField({"LOOP2", "LOOP3", label::SourceFormula});
    addField({"LOOP3", "LOOP2", label::SourceFormula});
    addField({"BAD", "x", 9});
    addField({"BCDATE", "x", label::SourceDate, label::FieldBarcode, 0, 1, 1});
    const formulatest::Outcome o = evaluate(c.formula, 0, 0, "", c.self);
    EXPECT_EQ(o.value, c.want);
    EXPECT_EQ(o.messages, c.messages);
  }
}

TEST_F(FormulaTest, LongReferenceChainsEndWithAnEmptyValue) {
  // F0 refers to F1, ... F29 to a fixed value: deeper than the open fields allowed.
  for (int i = 0; i < 30; ++i) {
    // FieldSetup holds bare pointers, so both strings have to stay alive through the addField
    // call.
    const std::string name = "F" + std::to_string(i);
    const std::string next = "F" + std::to_string(i + 1);
    addField({name.c_str(), next.c_str(), label::SourceFormula});
  }
  addField({"F30", "end"});
  // From F0 the chain opens 30 formula fields before it reaches the fixed value, from F15 only 15.
  // The limit lies between the two, and going past it gives an empty value.
  EXPECT_EQ(evaluate("F0").value, "");
  EXPECT_EQ(evaluate("F15").value, "end");
}

// Unknown names with open parentheses add depth without adding text. At 50 levels the alpha in
// front survives; at 250 the whole value is dropped, including what was gathered before.
TEST_F(FormulaTest, DeepNestingEndsWithAnEmptyValue) {
  addField({"A", "alpha"});
  std::string shallow = "A ";
  for (int i = 0; i < 50; ++i) shallow += "x(";
  EXPECT_EQ(evaluate(shallow).value, "alpha");
  std::string deep = "A ";
  for (int i = 0; i < 250; ++i) deep += "x(";
  EXPECT_EQ(evaluate(deep).value, "");
  EXPECT_EQ(evaluate("upper(upper(upper(upper(upper(upper(A))))))").value, "ALPHA");
}

TEST_F(FormulaTest, EvaluatorIsIdleAfterwards) {
  addLanguageFields();
  formula::Evaluator evaluator(label::current(), console::displaySink());
  formula::Value out;
  // This formula is abandoned midway, at a broken control name, which is where open levels could
  // be left behind. Both counters must still return to 0.
  evaluator.evaluateFormula(out, "\"x\" <c> B", 0, 0, "", "");
  EXPECT_EQ(evaluator.state().depth, 0);
  EXPECT_EQ(evaluator.state().levelsOpen, 0);
  EXPECT_EQ(evaluate("A").value, "alpha");
}

// The nested entry takes no sequence argument but uses passSequence from the job counters: 0041
// advanced by 4 is 0045.
TEST_F(FormulaTest, NestedEntryUsesThePassSequenceAndLeavesTheOuterEvaluation) {
  addField({"SERIAL", "0041", label::SourceFixed, label::FieldText, 1, 1});
  formula::JobCounters job;
  job.passSequence = 4;
  formula::Evaluator evaluator(label::current(), console::displaySink(), job);
  formula::Value out;
  evaluator.evaluateNestedFormula(out, "SERIAL", "DATE");
  EXPECT_EQ(out.view(), "0045");
  EXPECT_EQ(evaluator.state().depth, 0);
  EXPECT_EQ(evaluator.state().savedCount, 0);
}

// The named constants are positions in the table, so moving an entry means changing them too.
// Looking up each name and getting its own index back also proves that no name occurs twice, since
// a second entry would return the first one's index.
TEST(FormulaFunctionTable, HasTheNamesInSearchOrder) {
  EXPECT_STREQ(formula::FormulaFunctionTable[0].name, "add");
  EXPECT_STREQ(formula::FormulaFunctionTable[formula::kIfFunction].name, "if");
  EXPECT_STREQ(formula::FormulaFunctionTable[formula::kSubstrFunction].name, "substr");
  EXPECT_STREQ(formula::FormulaFunctionTable[103].name, "ztrim");
  for (int i = 0; i < formula::kFormulaFunctionCount; ++i) {
    SCOPED_TRACE(formula::FormulaFunctionTable[i].name);
    EXPECT_EQ(formula::findFormulaFunction(formula::FormulaFunctionTable[i].name), i);
    EXPECT_NE(formula::FormulaFunctionTable[i].handler, nullptr);
  }
  // Capitals find the entry as well, because the search ignores case.
  EXPECT_EQ(formula::findFormulaFunction("CONVERTBASEX_TO_BASE10"), 13);
  EXPECT_EQ(formula::findFormulaFunction("nothing"), -1);
}

}  // namespace

namespace {

// With this driver a name inside a call is enough to set the flag, while the same name on its own
// is not. The plain A has to run before upper(A), as the flag stays up once it is set.
TEST_F(FormulaTest, PrinterFamilyPERendersEveryLabelForNestedNames) {
  addField({"A", "alpha"});
  EXPECT_EQ(evaluate("upper(A)").value, "ALPHA");
  EXPECT_EQ(label::current().renderEachLabel, 0);
  label::current().PrinterDriver = "PE";
  EXPECT_EQ(evaluate("A").value, "alpha");
  EXPECT_EQ(label::current().renderEachLabel, 0);
  EXPECT_EQ(evaluate("upper(A)").value, "ALPHA");
  EXPECT_EQ(label::current().renderEachLabel, 1);
}

TEST_F(FormulaTest, MessagesGoToTheSinkTheEvaluatorIsHanded) {
  // A caller that is not a person at the keypad gets the messages as values; the
  // display sees none of them.
  addField({"SELF", "SELF"});
  console::CollectedSink sink;
  formula::Evaluator evaluator(label::current(), sink);
  formula::Value out;
  ::testing::internal::CaptureStderr();
  // One evaluator runs three failing formulas in a row, so the test also shows that a failure does
  // not keep the next one from being reported.
  evaluator.evaluateFormula(out, "year", 0, 0, "", "");
  evaluator.evaluateFormula(out, "left(\"abc\", \"x\")", 0, 0, "", "");
  evaluator.evaluateFormula(out, "SELF", 0, 0, "", "SELF");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sink.messages,
            (std::vector<std::string>{"\n307: Error", "\n308: Error", "\n309: Error"}));
}

// The same field and sequence give different digits: 09 plus 1 is 10 in decimal counting and 0A in
// hexadecimal, with the width of two kept.
TEST_F(FormulaTest, FieldReferencesCountWithTheLabelsIncrementMethod) {
  addField({"N", "09", label::SourceFixed, label::FieldText, 1, 1});
  EXPECT_EQ(evaluate("N", 1).value, "10");
  label::current().IncrementMethod = 2;  // hexadecimal digits
  EXPECT_EQ(evaluate("N", 1).value, "0A");
}

TEST_F(FormulaTest, SerialFileFieldsAdvanceByTheSequence) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/tmp/qb-formula-serial-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const std::filesystem::path previous = std::filesystem::current_path();
  // The field names its file without a directory, so the lookup depends on the working directory.
  // That setting belongs to the whole process and is put back before the directory is removed.
  std::filesystem::current_path(dir);
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // first evaluation reads it.
  std::ofstream(dir / "lot.srl", std::ios::binary) << "A0099\r\n";
  label::LabelField& lot = addField({"LOT", "", label::SourceSerialFile, label::FieldText, 1, 1});
  // The reference points into the label's field vector; adding another field first could leave it
  // dangling.
  lot.SerialFile = "lot";
  EXPECT_EQ(evaluate("LOT", 2).value, "A0101");
  // The substring is cut after counting: A0099 advances to A0101, and three characters from the
  // second are 010.
  EXPECT_EQ(evaluate("LOT(2,3)", 2).value, "010");
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}

}  // namespace
