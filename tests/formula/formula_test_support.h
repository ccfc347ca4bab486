// Shared set-up of the formula tests: a fresh console (messages read the keys of an
// empty script), label and job counters, the calendar in UTC, fields put
// straight into the loaded label, and the messages a call showed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/keyboard.h"
#include "formula/evaluate.h"
#include "label/label_model.h"

namespace formulatest {

// A field of a label as the tests write it.
struct FieldSetup {
  const char* name;
  const char* value;
  int16_t source = label::SourceFixed;
  int16_t kind = label::FieldText;
  int16_t increment = 0;
  int16_t repeat = 1;
  int16_t barcodeType = 0;
};

// The counters of the job in hand that the tests' evaluations are given.
inline formula::JobCounters& job() {
  static formula::JobCounters counters;
  return counters;
}

// The evaluator of the latest evaluate() call, kept so that tests can see it idle.
inline formula::Evaluator& evaluator() {
  static formula::Evaluator last(label::current(), console::displaySink());
  return last;
}

inline void resetAll() {
  setenv("TZ", "UTC", 1);
  tzset();
  unsetenv("QUILLBOX_CLOCK");
  console::resetConsole();
  console::resetKeyboard();
  label::resetLabel();
  job() = formula::JobCounters{};
}

// Adds the field to def; the one-argument form adds it to the loaded label.
inline label::LabelField& addField(label::LabelDefinition& def, const FieldSetup& setup) {
  label::LabelField f{};
  f.Name = setup.name;
  f.Value = setup.value;
  f.SourceType = setup.source;
  f.FieldKind = setup.kind;
  f.Increment = setup.increment;
  f.Repeat = setup.repeat;
  f.BarcodeType = setup.barcodeType;
  def.fields.push_back(f);
  def.fieldCount = static_cast<int>(def.fields.size());
  return def.fields.back();
}

inline label::LabelField& addField(const FieldSetup& setup) {
  return addField(label::current(), setup);
}

// The result of one evaluation and what the user saw meanwhile.
struct Outcome {
  std::string value;
  std::string messages;  // the teletype text of the messages, "\n307: Error" each
};

inline Outcome evaluate(std::string_view formula, int32_t sequence = 0, int mode = 0,
                        std::string_view outputFormat = "", std::string_view self = "") {
  Outcome o;
  formula::Value out;
  ::testing::internal::CaptureStderr();
  evaluator() = formula::Evaluator(label::current(), console::displaySink(), job());
  evaluator().evaluateFormula(out, formula, mode, sequence, outputFormat, self);
  // What the evaluation found out goes onto the label, as the job walk records it.
  if (evaluator().findings().renderEachLabel) label::current().renderEachLabel = 1;
  o.messages = ::testing::internal::GetCapturedStderr();
  o.value = out.str();
  return o;
}

// Freezes the calendar clock at a local time "YYYY-MM-DDTHH:MM:SS".
inline void setClock(const char* when) {
  setenv("QUILLBOX_CLOCK", when, 1);
}

class FormulaTest : public ::testing::Test {
 protected:
  void SetUp() override { resetAll(); }
  void TearDown() override { resetAll(); }
};

}  // namespace formulatest

namespace formulatest {

// One call of a function group's table: the formula, the value it yields and the
// messages it shows.
struct CallCase {
  const char* formula;
  std::string want;
  const char* messages = "";
};

// Evaluates every row on a fresh evaluator (sequence number 0).
inline void expectCalls(const CallCase* cases, std::size_t count, int32_t sequence = 0) {
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].formula);
    const Outcome o = evaluate(cases[i].formula, sequence);
    EXPECT_EQ(o.value, cases[i].want);
    EXPECT_EQ(o.messages, cases[i].messages);
  }
}

template <std::size_t N>
void expectCalls(const CallCase (&cases)[N], int32_t sequence = 0) {
  expectCalls(cases, N, sequence);
}

}  // namespace formulatest
