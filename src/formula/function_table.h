// The table of the 104 built-in formula functions, searched by name from the first
// entry to the last, and the shape of a function's behaviour (`FormulaHandler`).
// No state; a handler finds the sequence number, the job's label count and its own
// table index (for message 308) in the call record of its arguments.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formula/evaluate.h"

namespace formula {

inline constexpr int kMaxArguments = 5;  // "if" takes five
inline constexpr int kFormulaFunctionCount = 104;
// Table indexes that the evaluator itself needs: "if" reads its arguments its own
// way, and the substring form NAME(start, count) cuts as "substr" does.
inline constexpr int16_t kIfFunction = 34;
inline constexpr int16_t kSubstrFunction = 79;

// What a handler may need of the evaluation that calls it.
struct FormulaCall {
  int16_t function = -1;       // table index of the function called (message 308 names it)
  int32_t sequence = 0;        // `sequenceNumber` of the label being rendered
  int32_t jobLabelCount = 0;   // quantity x Repeat of the job in hand
  std::string_view labelName;  // `labelName` of the label being rendered
  console::MessageSink* messages = nullptr;  // where the evaluation's messages go
};

// The argument texts in order, required ones first; an absent optional one is "".
// A handler may change them (the numeric test removes leading blanks).
struct FormulaArgs {
  std::array<Value, kMaxArguments> values{};
  FormulaCall call;
  // Set by a handler whose value changes from label to label in a way the printer
  // cannot repeat: the label's labels must each be rendered on their own.
  bool rendersEachLabel = false;
  Value& operator[](std::size_t i) { return values[i]; }
  const Value& operator[](std::size_t i) const { return values[i]; }
};

// A function's behaviour: fills out from the arguments; 1 = the call succeeded,
// 0 = it failed (the evaluator then empties out).
using FormulaHandler = int (*)(FormulaArgs& args, Value& out);

struct FormulaFunction {
  const char* name;  // as written in formulas; letter case is ignored
  int16_t required;
  int16_t optional;
  FormulaHandler handler;
};

extern const FormulaFunction FormulaFunctionTable[kFormulaFunctionCount];

// Index of the first entry whose name equals name ignoring letter case; -1 when none.
int findFormulaFunction(std::string_view name);

}  // namespace formula
