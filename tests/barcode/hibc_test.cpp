/*
 * Checks how HIBC and UPN values are composed from a barcode field and its companion fields. A
 * test puts raw fields into the global label, composed() looks one up by name and compose() works
 * on a copy, so the label keeps its raw parts and a field can be composed again. Secondary values
 * end in a link taken from the label's primary, which compose() works out first. Label and
 * settings are shared state, so the fixture resets both around each test.
 */
#include "barcode/hibc.h"

#include <gtest/gtest.h>

#include <string>

#include "barcode/hibc_fields.h"
#include "barcode/human_readable.h"
#include "console/settings.h"
#include "label/label_model.h"

namespace {

using hibctest::addBarcode;
using hibctest::addField;

// Composes a copy of the field from the plain texts of its parts, with the link
// value of the label's primary field, as a print job does for fields that are not
// formulas.
void compose(label::LabelField& copy) {
  std::string link;
  if (!barcode::isPrimaryHIBC(copy.HIBCType)) {
    if (const label::LabelField* primary = barcode::hibcLinkField(label::current())) {
      // The primary's own Value is its raw unit part, and composing overwrites Value with the
      // finished data. Composing in place would feed that finished data back in as a part the next
      // time.
      label::LabelField linked = *primary;
      barcode::composeHIBC(linked, barcode::hibcPartSources(label::current(), linked), "",
                           console::settings().hibcDateFormat);
      link = linked.Value.str();
    }
  }
  barcode::composeHIBC(copy, barcode::hibcPartSources(label::current(), copy), link,
                       console::settings().hibcDateFormat);
}

std::string composed(const char* name) {
  const int i = label::findField(label::current(), name);
  EXPECT_GE(i, 0);
  label::LabelField copy = label::current().fields[static_cast<std::size_t>(i)];
  compose(copy);
  return copy.Value.str();
}

class ComposeHIBC : public ::testing::Test {
 protected:
  void SetUp() override {
    label::resetLabel();
    console::resetSettings();
  }
  void TearDown() override {
    label::resetLabel();
    console::resetSettings();
  }
  // The label's primary HIBC barcode: labeler A123, product BJC5D6E7, unit 1.
  void addPrimary() {
    // The barcode field itself carries the unit; the labeler and product come from fields with the
    // same name plus 2 and 3. Check character: 41 + 10 + 1 + 2 + 3 + 11 + 19 + 12 + 5 + 13 + 6 +
    // 14 + 7 + 1 = 145, and 145 mod 43 = 16: G.
    addBarcode("PRIME", 1, 1, "1");
    addField("PRIME2", label::FieldText, "A123");
    addField("prime3", label::FieldText, "BJC5D6E7");
  }
};

TEST_F(ComposeHIBC, PublishedPrimary) {
  addPrimary();
  EXPECT_EQ(composed("PRIME"), "+A123BJC5D6E71G");
}

TEST_F(ComposeHIBC, PrimaryPadsLabelerAndUnit) {
  addBarcode("P", 1, 1, "");
  addField("P2", label::FieldText, "12");
  // Labeler padded to 4, no product, the empty unit becomes 0: 41 + 1 + 2 = 44.
  EXPECT_EQ(composed("P"), "+001201");
}

TEST_F(ComposeHIBC, PartsAreCutAt14) {
  addBarcode("P", 1, 1, "1");
  addField("P2", label::FieldText, "A123");
  addField("P3", label::FieldText, "ABCDEFGHIJKLMNOPQ");
  label::LabelField copy = label::current().fields[0];
  compose(copy);
  // The composed copy also holds the parts as they were used, so the cut from 17 letters to 14
  // shows here as well as in the value.
  EXPECT_EQ(copy.hibcPart[2].view(), "ABCDEFGHIJKLMN");
  // 41 + 10 + 1 + 2 + 3 + (10 + ... + 23) + 1 = 289, 289 mod 43 = 31: V.
  EXPECT_EQ(copy.Value.view(), "+A123ABCDEFGHIJKLMN1V");
}

TEST_F(ComposeHIBC, CompanionsAreTextOrBarcodeFieldsOfAnyCase) {
  addBarcode("Item", 1, 1, "1");
  // Added ahead of the text field on purpose: a search by name alone would meet this one first and
  // put ZZZZ in the labeler's place.
  addField("ITEM2", label::FieldGraphic, "ZZZZ");  // a graphic is not a companion
  addField("item2", label::FieldText, "A123");
  addField("iTeM3", label::FieldBarcode, "BJC5D6E7");
  EXPECT_EQ(composed("ITEM"), "+A123BJC5D6E71G");
}

// maxLength decides the form of the quantity: 2 gives 8 and two digits, 5 gives 9 and five digits,
// so 7 becomes 900007.
struct SecondaryCase {
  const char* what;
  int dateFormat;
  int maxLength;
  const char* quantity;
  const char* date;
  const char* lot;
  const char* want;  // composed data, link character G and mod 43 check
};
// The link G is the last character of the primary's value and counts in the check. For +$10X3G the
// sum is 41 + 39 + 1 + 0 + 33 + 3 + 16 = 133, and 133 mod 43 = 4.
const SecondaryCase kSecondary[] = {
    {"Julian date without quantity (format 4): + date lot", 4, 5, "", "20015", "10X3",
     "+2001510X3GG"},
    {"lot only: +$", 0, 5, "", "", "10X3", "+$10X3G4"},
    {"two-digit quantity: 8, date MMYY without flag", 0, 2, "25", "0512", "ABC", "+$$8250512ABCGJ"},
    {"five-digit quantity padded, no date: 7 before the lot", 2, 5, "7", "", "L1",
     "+$$9000077L1G8"},
    {"date with flag D + 1", 2, 5, "", "101231", "X", "+$$3101231XG7"},
    {"Julian format with a quantity keeps +$$", 4, 2, "10", "20015", "L", "+$$810520015LG6"},
};

TEST_F(ComposeHIBC, SecondaryForms) {
  for (const auto& c : kSecondary) {
    SCOPED_TRACE(c.what);
    // The helpers only append, so without this the fields of earlier rows would stay in the label
    // beside the new ones of the same name.
    label::resetLabel();
    addPrimary();
    addBarcode("LOT", 1, 2, c.quantity).MaxLength = static_cast<int16_t>(c.maxLength);
    addField("LOT2", label::FieldText, c.date);
    addField("LOT3", label::FieldText, c.lot);
    console::settings().hibcDateFormat = static_cast<int16_t>(c.dateFormat);
    EXPECT_EQ(composed("LOT"), c.want);
  }
}

TEST_F(ComposeHIBC, SecondaryWithoutPrimaryHasNoLink) {
  addBarcode("LOT", 1, 2, "");
  addField("LOT3", label::FieldText, "10X3");
  EXPECT_EQ(composed("LOT"), "+$10X3V");  // 41 + 39 + 1 + 0 + 33 + 3 = 117 -> 31
}

// The check digit weighs digits 3, 1, 3 ... from the right. For 1540014128876 that is 75 + 22 =
// 97, so 3. When the leading 01 is included, its 1 has weight one: 98, so 2, which is the
// difference between the rows of types 25 and 24.
TEST_F(ComposeHIBC, UpnPrimary) {
  const struct {
    const char* what;
    int barcodeType;
    const char* unit;
    const char* company;
    const char* product;
    const char* want;
  } cases[] = {
      {"UPC-A: company without its first digit, product", 13, "", "36000", "29145", "036000291452"},
      {"Interleaved 2 of 5: unit company product = ITF-14", 9, "1", "5400141", "28876",
       "15400141288763"},
      {"AI 01 of type 25: check over the GTIN", 25, "1", "5400141", "28876", "0115400141288763"},
      {"AI 01 of another type: check over everything", 24, "1", "5400141", "28876",
       "0115400141288762"},
      {"empty parts are zeros", 9, "", "", "", "00000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    label::resetLabel();
    addBarcode("UPN", c.barcodeType, 3, c.unit);
    addField("UPN2", label::FieldText, c.company);
    addField("UPN3", label::FieldText, c.product);
    EXPECT_EQ(composed("UPN"), c.want);
  }
}

TEST_F(ComposeHIBC, UpnSecondaryLinksToTheFirstPrimary) {
  addBarcode("UPN", 13, 3, "");
  addField("UPN2", label::FieldText, "36000");
  addField("UPN3", label::FieldText, "29145");
  addPrimary();  // a later primary does not give the link
  addBarcode("SEC", 24, 4, "");
  addField("SEC3", label::FieldText, "LOT9");
  // Reads as 22, 7 for no date, the lot, then link 2 from 036000291452. A link to the later
  // primary would end in G. No check character follows the link.
  EXPECT_EQ(composed("SEC"), "227LOT92");
  addField("SEC2", label::FieldText, "0512");
  console::settings().hibcDateFormat = 1;
  // Date format 1 puts flag 2 before the date, where the 7 stood.
  EXPECT_EQ(composed("SEC"), "2220512LOT92");
}

TEST_F(ComposeHIBC, OtherHibcTypesGiveAnEmptyValue) {
  addBarcode("X", 1, 5, "123");
  EXPECT_EQ(composed("X"), "");
  addBarcode("Y", 1, 0, "123");
  EXPECT_EQ(composed("Y"), "");
}

TEST_F(ComposeHIBC, HumanReadableShowsBlankCheckAsUnderscore) {
  // 41 + 10 (A) + 29 (T) + 1 = 81, and 81 mod 43 = 38: the blank.
  addBarcode("P", 1, 1, "1");
  addField("P2", label::FieldText, "A");
  addField("P3", label::FieldText, "T");
  label::LabelField copy = label::current().fields[0];
  compose(copy);
  ASSERT_EQ(copy.Value.view(), "+000AT1 ");
  barcode::BarcodeText hr;
  barcode::humanReadableText(label::current(), hr, copy);
  // The stars and the underscore depend on hasHibc, which addBarcode sets on the label.
  EXPECT_EQ(hr.view(), "*+000AT1_*");
}

}  // namespace
