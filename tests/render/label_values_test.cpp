#include "render/label_values.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/settings.h"
#include "label/label_model.h"
#include "render_harness.h"

namespace {

label::LabelField& addField(const char* name, int kind, std::string_view value) {
  label::LabelDefinition& def = label::current();
  def.fields.emplace_back();
  def.fieldCount = static_cast<int>(def.fields.size());
  label::LabelField& f = def.fields.back();
  f.Name = name;
  f.FieldKind = static_cast<int16_t>(kind);
  f.SourceType = label::SourceKeyboard;
  f.Value = value;
  f.MaxLength = 5;
  return f;
}

class LabelValues : public ::testing::Test {
 protected:
  void SetUp() override { rh::resetAll(); }
  void TearDown() override { rh::resetAll(); }
};

TEST_F(LabelValues, HibcFormulaPartsAreEvaluatedWhole) {
  label::LabelField& f = addField("F", label::FieldBarcode, "\"1\"");
  f.BarcodeType = 1;
  f.HIBCType = 1;
  f.SourceType = label::SourceFormula;
  label::current().hasHibc = 1;
  addField("F2", label::FieldText, "\"A1\" & \"23\"");
  addField("F3", label::FieldText, "upper(\"bjc5d6e7\")");  // longer than 14 characters
  label::LabelField copy = label::current().fields[0];
  render::composeHibcField(copy, 0, {});
  EXPECT_EQ(copy.Value.view(), "+A123BJC5D6E71G");
}

TEST_F(LabelValues, SecondaryDataLinksToThePrimaryFormulaField) {
  label::LabelField& p = addField("P", label::FieldBarcode, "\"1\"");
  p.BarcodeType = 1;
  p.HIBCType = 1;
  p.SourceType = label::SourceFormula;
  label::current().hasHibc = 1;
  addField("P2", label::FieldText, "\"A1\" & \"23\"");
  addField("P3", label::FieldText, "\"BJC5D6E7\"");
  label::LabelField& s = addField("S", label::FieldBarcode, "");
  s.BarcodeType = 1;
  s.HIBCType = 2;
  addField("S3", label::FieldText, "LOT9");
  label::LabelField copy = label::current().fields[3];
  render::composeHibcField(copy, 0, {});
  // The primary composes to "+A123BJC5D6E71G": its last character G links the lot.
  ASSERT_GE(copy.Value.size(), 2u);
  EXPECT_EQ(copy.Value.view().substr(0, copy.Value.size() - 1), "+$LOT9G");
}

}  // namespace
