/*
 * Checks the HIBC barcode text composed from a barcode field and the companion fields that share
 * its name plus a digit. The tests add fields to the current label, compose a copy of the barcode
 * field for the first label and compare its value.
 */
#include "render/label_values.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "barcode/hibc_fields.h"
#include "console/settings.h"
#include "label/label_model.h"
#include "render_harness.h"

namespace {

using hibctest::addBarcode;
using hibctest::addField;

// The field's value as the job composes it for its first label.
std::string composed(const char* name) {
  const int i = label::findField(label::current(), name);
  EXPECT_GE(i, 0);
  // Composing overwrites the value, so it works on a copy and the label keeps its formula.
  label::LabelField copy = label::current().fields[static_cast<std::size_t>(i)];
  render::composeHibcField(render::loadedLabelJob(console::displaySink()), copy, 0);
  return copy.Value.str();
}

class LabelValues : public ::testing::Test {
 protected:
  void SetUp() override { rh::resetAll(); }
  void TearDown() override { rh::resetAll(); }
};

// A123, BJC5D6E7 and 1 follow the plus sign; the character values add up to 145, and 145 mod 43 is
// 16, the check character G.
TEST_F(LabelValues, HibcFormulaPartsAreEvaluatedWhole) {
  addBarcode("F", 1, 1, "\"1\"").SourceType = label::SourceFormula;
  addField("F2", label::FieldText, "\"A1\" & \"23\"");
  addField("F3", label::FieldText, "upper(\"bjc5d6e7\")");  // longer than 14 characters
  EXPECT_EQ(composed("F"), "+A123BJC5D6E71G");
}

TEST_F(LabelValues, SecondaryDataLinksToThePrimaryFormulaField) {
  addBarcode("P", 1, 1, "\"1\"").SourceType = label::SourceFormula;
  addField("P2", label::FieldText, "\"A1\" & \"23\"");
  addField("P3", label::FieldText, "\"BJC5D6E7\"");
  addBarcode("S", 1, 2, "");
  addField("S3", label::FieldText, "LOT9");
  // S is the fourth field added, so the order above matters.
  label::LabelField copy = label::current().fields[3];
  render::composeHibcField(render::loadedLabelJob(console::displaySink()), copy, 0);
  // The primary composes to "+A123BJC5D6E71G": its last character G links the lot.
  ASSERT_GE(copy.Value.size(), 2u);
  EXPECT_EQ(copy.Value.view().substr(0, copy.Value.size() - 1), "+$LOT9G");
}

}  // namespace
