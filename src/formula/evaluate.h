// The formula evaluator: turns a formula (the `Value` of a formula field, a quantity
// formula, a date offset, an HIBC part) into a value text of at most 179 characters,
// and watches the serially incremented fields that the value passes through so that
// its caller learns when the labels of a job must differ. Reads the label it is
// given and never writes it. No state of its own: each evaluation runs on an
// Evaluator object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/messages.h"
#include "console/text.h"
#include "label/label_model.h"
#include "sources/serial_numbers.h"

namespace formula {

using Value = FixedText<179>;

// Levels saved by the nested entry point (a date offset evaluated while a formula is
// being evaluated); a deeper nesting yields an empty value.
inline constexpr int kSavedLevels = 20;
// Formula fields that may be open at once along a chain of references; a longer
// chain, or one that comes back to a field already open, yields an empty value.
inline constexpr int kMaxReferenceDepth = 20;
// Evaluation levels (argument lists and referenced formulas) open at once; beyond
// this the whole formula yields an empty value, so no formula can exhaust the stack.
inline constexpr int kMaxLevels = 200;

// What an evaluation needs of the print job in hand. The walk owns the job's state
// and hands these counters down with every evaluation, with the job's serial-number
// session, from which a serial field's value is read (nullptr: the value its file or
// store holds, read for the evaluation alone).
struct JobCounters {
  int32_t passSequence = 0;   // labels sent before the current pass
  int32_t jobLabelCount = 0;  // quantity x Repeat of the current job
  sources::SerialSession* serials = nullptr;
};

// What evaluations found out about the label they read, for the caller to record.
struct Findings {
  // The labels of the job change from copy to copy in a way the printer cannot
  // repeat: each must be rendered on its own (the label's `renderEachLabel`).
  bool renderEachLabel = false;
};

// The reading position and the bookkeeping of one evaluation, nested ones included.
struct EvaluatorState {
  std::string_view text;         // the formula text being read (top formula or a field's)
  std::size_t position = 0;      // reading position in text
  int16_t depth = 0;             // levels open in this evaluation; 0 when idle
  int32_t sequence = 0;          // `sequenceNumber` of the label being rendered
  FixedText<20> selfName;        // `Name` of the field whose formula this is
  int16_t currentFunction = -1;  // table index of the function being called
  bool serialSeen = false;       // a serially incremented field has been met
  int16_t firstIncrement = 0;    // `Increment` and `Repeat` of that first field
  int16_t firstRepeat = 1;
  int16_t increment = 0;  // the pair the last term left (shared by all levels)
  int16_t repeat = 1;
  bool abandoned = false;                     // an unknown control name: the whole formula is empty
  int savedCount = 0;                         // evaluations put aside by nested ones
  int activeFields[kMaxReferenceDepth] = {};  // formula fields being read, outermost first
  int activeCount = 0;
  int levelsOpen = 0;  // levels open, nested evaluations included
};

// The formula evaluator. One object serves an evaluation and the evaluations nested
// in it (a date field's offset met while a formula is read); it is idle again when
// the outermost one returns. A quiet evaluator holds its messages back (a trial whose
// messages the real evaluation shows again).
class Evaluator {
 public:
  // label is read and never written; messages receives the evaluation's messages.
  Evaluator(const label::LabelDefinition& label, console::MessageSink& messages,
            const JobCounters& job = {}, bool quiet = false);

  // Evaluates formulaText into out. mode is the `FieldKind` of the field whose formula
  // it is (3 asks for raw values of referenced barcode fields, any other value for
  // their printed forms); sequence is the number of labels before the one rendered;
  // outputFormat and selfName are that field's `OutputFormat` and `Name`. May add to
  // findings() and show messages 307 to 310. Called while
  // an evaluation is in progress, that one is put aside and resumes unchanged.
  void evaluateFormula(Value& out, std::string_view formulaText, int mode, int32_t sequence,
                       std::string_view outputFormat, std::string_view selfName);

  // Evaluates a formula from inside another evaluation or from formatting (a date
  // field's `Offset`): with mode 0, the `passSequence` of the job as sequence number
  // and an increment and repeat pair of its own. The evaluation that was going on
  // is put aside and resumes unchanged afterwards.
  void evaluateNestedFormula(Value& out, std::string_view formulaText, std::string_view selfName);

  const JobCounters& job() const { return job_; }
  const EvaluatorState& state() const { return state_; }
  const label::LabelDefinition& label() const { return *label_; }
  console::MessageSink& messages() const { return *messages_; }
  // What the evaluations of this object found out so far.
  const Findings& findings() const { return findings_; }

 private:
  friend struct FormulaReader;
  const label::LabelDefinition* label_;
  console::MessageSink* messages_;
  Findings findings_;
  JobCounters job_;
  bool quiet_ = false;
  EvaluatorState state_;
};

// One evaluation on a fresh evaluator (see Evaluator::evaluateFormula); returns what
// it found out.
Findings evaluateFormula(Value& out, std::string_view formulaText, int mode, int32_t sequence,
                         std::string_view outputFormat, std::string_view selfName,
                         const JobCounters& job, const label::LabelDefinition& label,
                         console::MessageSink& messages);

}  // namespace formula
