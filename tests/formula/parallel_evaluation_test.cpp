// Evaluations of two labels in two threads at once: each evaluator reads only the
// label, the counters and the sink it is handed, so the values, the findings and the
// messages are those of the same evaluations one after the other. Also built with
// ThreadSanitizer by .ci/tsan, which reports any state the two threads share.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "console/messages.h"
#include "formula/evaluate.h"
#include "formula_test_support.h"
#include "label/label_model.h"

namespace {

using formulatest::FieldSetup;

label::LabelDefinition makeLabel(const char* driver, std::initializer_list<FieldSetup> fields) {
  label::LabelDefinition def;
  def.PrinterDriver = driver;
  def.labelName = driver;
  for (const FieldSetup& f : fields) formulatest::addField(def, f);
  return def;
}

// What one run of a label's formulas gave: every value, the findings and the messages.
struct Results {
  std::vector<std::string> values;
  bool renderEachLabel = false;
  std::vector<std::string> messages;
  bool operator==(const Results&) const = default;
};

constexpr int kLabels = 300;

Results evaluateAll(const label::LabelDefinition& def, const std::vector<std::string>& formulas) {
  Results run;
  console::CollectedSink sink;
  formula::JobCounters counters;
  counters.jobLabelCount = kLabels;
  for (int32_t sequence = 0; sequence < kLabels; ++sequence) {
    for (const std::string& text : formulas) {
      formula::Evaluator evaluator(def, sink, counters);
      formula::Value out;
      evaluator.evaluateFormula(out, text, 0, sequence, "", "");
      run.values.push_back(out.str());
      run.renderEachLabel = run.renderEachLabel || evaluator.findings().renderEachLabel;
    }
  }
  run.messages = sink.messages;
  return run;
}

TEST(ParallelEvaluation, TwoLabelsInTwoThreadsGiveWhatTheyGiveOneAfterTheOther) {
  const label::LabelDefinition first =
      makeLabel("PZ", {{"ITEM", "bolt"},
                       {"SER", "0099", label::SourceFixed, label::FieldText, 1},
                       {"CODE", "upper(ITEM) SER", label::SourceFormula},
                       {"BC", "CODE39", label::SourceFixed, label::FieldBarcode, 0, 1, 2}});
  const label::LabelDefinition second =
      makeLabel("PE", {{"A", "alpha"},
                       {"LOT", "A0990", label::SourceFixed, label::FieldText, 2},
                       {"BC", "LOT", label::SourceFixed, label::FieldBarcode, 0, 1, 2}});
  const std::vector<std::string> firstFormulas = {"CODE", "add(SER,1)", "BC", "labelname()",
                                                  "year"};
  const std::vector<std::string> secondFormulas = {"upper(A)", "LOT", "cyclenumber(1,4)", "left(A",
                                                   "BC LOT"};

  const Results firstAlone = evaluateAll(first, firstFormulas);
  const Results secondAlone = evaluateAll(second, secondFormulas);
  // The runs differ from each other, so that a thread that read the other's label
  // would be seen.
  ASSERT_NE(firstAlone.values, secondAlone.values);
  EXPECT_EQ(firstAlone.values[1], "100");
  EXPECT_EQ(firstAlone.values[3], "PZ.lbl");
  EXPECT_EQ(firstAlone.messages.front(), "\n307: Error");
  EXPECT_TRUE(secondAlone.renderEachLabel);

  Results firstTogether;
  Results secondTogether;
  std::thread a([&] { firstTogether = evaluateAll(first, firstFormulas); });
  std::thread b([&] { secondTogether = evaluateAll(second, secondFormulas); });
  a.join();
  b.join();
  EXPECT_TRUE(firstTogether == firstAlone);
  EXPECT_TRUE(secondTogether == secondAlone);
}

}  // namespace
