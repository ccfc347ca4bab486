// The statements' building blocks on a label set up in memory; whole runs of
// command files are tested through the program in command_file_run_test.cpp.
#include "batch/command_file.h"

#include <gtest/gtest.h>

#include "label/label_model.h"

namespace {

struct HeaderNameCase {
  const char* value;
  const char* want;
};

// A .lbl ending is replaced whatever its letter case, other endings stay in front of .hdr, and the
// whole path comes out in lower case, folders included.
const HeaderNameCase kHeaderNameCases[] = {
    {"Widget", "widget.hdr"},
    {"C:\\LABELS\\Box.LBL", "c:\\labels\\box.hdr"},
    {"Box.lbl", "box.hdr"},
    {".lbl", ".lbl.hdr"},  // not longer than 4 characters: ".lbl" is added
    {"x", "x.hdr"},
    {"ship.v2", "ship.v2.hdr"},
    {"Parts.TXT", "parts.txt.hdr"},
};

TEST(CommandFile, HeaderNameFromLabel) {
  for (const HeaderNameCase& c : kHeaderNameCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(batch::headerNameFromLabel(c.value), c.want);
  }
}

// A label of the given fields, plus the quantity entry when the quantity is prompted.
void setUpLabel(std::vector<label::LabelField> fields, int prompted) {
  // The current label outlives a single test, so it is reset first; otherwise values set by an
  // earlier test could still be there.
  label::resetLabel();
  label::LabelDefinition& l = label::current();
  l.quantitySource = static_cast<int16_t>(prompted ? label::SourceKeyboard : label::SourceFixed);
  if (prompted) {
    label::LabelField quantity;
    quantity.SourceType = label::SourceKeyboard;
    quantity.Prompt = "[Label Qty]:";
    // The quantity entry goes last, so its index equals the number of fields passed in: with one
    // field given, it is fields[1].
    fields.push_back(quantity);
  }
  l.fields = fields;
  // The count is kept apart from the fields themselves, so it has to be set to match them here.
  l.fieldCount = static_cast<int>(fields.size());
}

label::LabelField field(const char* name, int16_t source = label::SourceKeyboard,
                        const char* searchValue1 = "") {
  label::LabelField f;
  f.Name = name;
  f.SourceType = source;
  f.SearchValue1 = searchValue1;
  return f;
}

TEST(CommandFile, AssignsByNameIgnoringCase) {
  setUpLabel({field("Name"), field("PRICE")}, 0);
  EXPECT_EQ(batch::assignFieldValue("price", "1.20"), 1);
  EXPECT_EQ(label::current().fields[1].Value, "1.20");
  EXPECT_EQ(batch::assignFieldValue("Zip", "x"), 0);
  EXPECT_EQ(batch::assignFieldValue("", "x"), 0);
  // An overlong value still counts as assigned: 200 characters are cut to kValueCapacity and the
  // result is 1.
  EXPECT_EQ(batch::assignFieldValue("Name", std::string(200, 'v')), 1);
  EXPECT_EQ(label::current().fields[0].Value.size(), label::kValueCapacity);
}

TEST(CommandFile, KeyedDatabaseFieldAlsoSetsItsKeyFieldRightAfterIt) {
  // The key is given as code and the field is named Code, so this match ignores letter case too.
  setUpLabel({field("Desc", label::SourceDatabase, "code"), field("Code"), field("Other")}, 0);
  batch::assignFieldValue("Desc", "A100");
  EXPECT_EQ(label::current().fields[0].Value, "A100");
  EXPECT_EQ(label::current().fields[1].Value, "A100");
  EXPECT_EQ(label::current().fields[2].Value, "");
}

TEST(CommandFile, KeyFieldElsewhereOrOtherSourceIsNotTouched) {
  // Code is now two places after Desc, with Other between them, so neither of the two gets the
  // value.
  setUpLabel({field("Desc", label::SourceDatabase, "Code"), field("Other"), field("Code")}, 0);
  batch::assignFieldValue("Desc", "A100");
  EXPECT_EQ(label::current().fields[1].Value, "");
  EXPECT_EQ(label::current().fields[2].Value, "");

  setUpLabel({field("Desc", label::SourceKeyboard, "Code"), field("Code")}, 0);
  batch::assignFieldValue("Desc", "A100");
  EXPECT_EQ(label::current().fields[1].Value, "");
}

TEST(CommandFile, QuantityGoesToThePromptedQuantityEntry) {
  setUpLabel({field("Name")}, 1);
  batch::setQuantity(5);
  EXPECT_EQ(label::current().fields[1].Value, "5");
  EXPECT_EQ(label::current().quantityText, "5");
  // Zero shows the two copies parting: the entry takes the 0 as given, while quantityText becomes
  // 1.
  batch::setQuantity(0);
  EXPECT_EQ(label::current().fields[1].Value, "0");
  EXPECT_EQ(label::current().quantityText, "1");
}

TEST(CommandFile, QuantityFromElsewhereIsNotChanged) {
  setUpLabel({field("Name")}, 0);
  label::current().quantityText = "7";
  batch::setQuantity(5);
  EXPECT_EQ(label::current().fields[0].Value, "");
  EXPECT_EQ(label::current().quantityText, "7");
}

}  // namespace
