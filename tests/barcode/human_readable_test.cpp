/*
 * Checks the readable text shown for a barcode, the removal of bytes from 128 on, and the set of
 * characters each barcode type accepts. The text depends on the field's type, HIBC type and value
 * and on flags of the global label, which the fixture resets around each test. Output buffers
 * often start as "junk", so that a result which is appended, or not written at all, shows up.
 */
#include "barcode/human_readable.h"

#include <gtest/gtest.h>

#include <string>

#include "label/label_model.h"

namespace {

class HumanReadable : public ::testing::Test {
 protected:
  void SetUp() override { label::resetLabel(); }
  void TearDown() override { label::resetLabel(); }
};

// type, hibcType and value go into the field, while hasHibc is set on the label: the same Code 39
// value gets stars or none depending on it.
struct TextCase {
  const char* what;
  int type;
  int hibcType;
  int hasHibc;
  const char* value;
  const char* want;
};
// Values come without their check digit, which the text adds for complete data: 9638507 gives 3 x
// (9 + 3 + 5 + 7) + (6 + 8 + 0) = 86, so 4. Code 39 with check sums the character values: CODE39
// is 12 + 24 + 13 + 14 + 3 + 9 = 75, and 75 mod 43 = 32: W. Interleaved 2 of 5 needs an even
// number of digits, so with a check digit it is the even values that get a leading 0: 12 becomes
// 0123.
const TextCase kTexts[] = {
    {"EAN-8", 7, 0, 0, "9638507", "9638 5074"},
    {"EAN-8 add-on 2", 17, 0, 0, "5512345", "5512 3457"},
    {"EAN-13 keeps its trailing blank", 8, 0, 0, "590123412345", "5 901234 123457 "},
    {"EAN-13 add-on 5", 20, 0, 0, "400638133393", "4 006381 333931 "},
    {"ITF-14", 12, 0, 0, "1540014128876", "1 54 00141 28876 3"},
    {"UPC-A", 13, 0, 0, "03600029145", "0 36000 29145 2"},
    {"UPC-A add-on 2", 21, 0, 0, "01234567890", "0 12345 67890 5"},
    {"UPC-E: six digits", 14, 0, 0, "425261", "425261"},
    {"UPC-E add-on: first six only", 16, 0, 0, "42526199", "425261"},
    {"SSCC-18", 23, 0, 0, "0010614141123456789", "(00) 1 0614141 123456789 7"},
    {"SSCC with ten characters: empty rest", 23, 0, 0, "0010614141", "(00) 1 0614141  2"},
    {"Code 39 upper case", 1, 0, 0, "code39", "CODE39"},
    {"Code 39 between stars on an HIBC label", 1, 0, 1, "code39", "*CODE39*"},
    {"Code 39 with check", 2, 0, 0, "code39", "*CODE39W*"},
    {"Code 128 A upper case", 4, 0, 0, "abc", "ABC"},
    {"Code 128 B unchanged", 5, 0, 0, "abc", "abc"},
    {"Interleaved 2 of 5 odd gets a 0", 9, 0, 0, "12345", "012345"},
    {"Interleaved 2 of 5 even stays", 9, 0, 0, "1234", "1234"},
    {"I 2 of 5 check, odd: t + c", 10, 0, 0, "1234567", "12345670"},
    {"I 2 of 5 check, even: 0 + t + c", 10, 0, 0, "12", "0123"},
    {"markers stripped", 24, 0, 0, "\xfc\x31\x32\xfe\x41\x42\x81", "12AB"},
    {"high bytes of a Code 39 value stripped", 1, 0, 0,
     "A\xe9"
     "B",
     "AB"},
    {"passed through", 33, 0, 0, "a b", "a b"},
    // Short values end at the first missing character, without a check digit.
    {"EAN-8 of five digits", 7, 0, 0, "96385", "9638 5"},
    {"EAN-8 of four digits", 7, 0, 0, "9638", "9638 "},
    {"EAN-13 of eleven digits", 8, 0, 0, "59012341234", "5 901234 1234"},
    {"ITF-14 of two digits", 12, 0, 0, "15", "1 5"},
    {"UPC-A of four digits", 13, 0, 0, "0360", "0 360"},
    {"UPC-E of three digits", 14, 0, 0, "425", "425"},
    {"SSCC of three characters", 23, 0, 0, "001", "(00) 1 "},
    {"empty EAN-13", 8, 0, 0, "", ""},
    // HIBC and UPN forms.
    {"HIBC primary", 1, 1, 1, "+a123bjc5d6e71g", "*+A123BJC5D6E71G*"},
    {"HIBC primary, blank check", 1, 1, 1, "+A1 ", "*+A1_*"},
    {"HIBC primary, blank before the check stays", 1, 1, 1, "+A 1", "*+A 1*"},
    {"HIBC secondary, blank link and check", 1, 2, 1, "+$$X  ", "*+$$X__*"},
    {"HIBC on a Code 39 with check: stars twice", 2, 1, 1, "+A1", "**+A19**"},
    {"HIBC type without an HIBC label", 1, 1, 0, "+a1 ", "+A1 "},
    {"UPN primary, AI in brackets", 25, 3, 1, "0112345678901231", "(01)12345678901231"},
    {"UPN secondary, blank link", 24, 4, 1, "2212 ", "2212_"},
    {"UPN secondary, AI 22 of type 25", 25, 4, 1, "22AB ", "(22)AB_"},
};

TEST_F(HumanReadable, Table) {
  for (const auto& c : kTexts) {
    SCOPED_TRACE(c.what);
    // Set for every row, because the label is not reset between rows and the flag of an HIBC row
    // would carry over.
    label::current().hasHibc = static_cast<int16_t>(c.hasHibc);
    label::LabelField f;
    f.FieldKind = label::FieldBarcode;
    f.BarcodeType = static_cast<int16_t>(c.type);
    f.HIBCType = static_cast<int16_t>(c.hibcType);
    f.Value = c.value;
    // The row with an empty EAN-13 relies on this: the old content has to be cleared even when
    // there is nothing to show.
    barcode::BarcodeText out("junk");
    EXPECT_EQ(barcode::humanReadableText(label::current(), out, f), 1);
    EXPECT_EQ(out.view(), c.want);
  }
}

// Marker bytes stand at the start, between the digits and at the end, and the type range includes
// types such as 33 whose plain text passes through unchanged.
TEST_F(HumanReadable, NeverShowsMarkerBytes) {
  for (int type = 0; type <= 35; ++type) {
    SCOPED_TRACE(type);
    label::LabelField f;
    f.BarcodeType = static_cast<int16_t>(type);
    f.Value = "\xfa\x30\x31\x32\x33\x34\x35\x36\x81\x37\x38\x39\xff\x30\x31\x32\x33\x84";
    barcode::BarcodeText out;
    barcode::humanReadableText(label::current(), out, f);
    // Without the cast, a platform with signed char would see bytes from 128 on as negative
    // numbers, and the comparison would pass for them.
    for (char ch : out.view()) EXPECT_LT(static_cast<unsigned char>(ch), 128);
  }
}

// The limit is the byte value, not a list of markers: \xc9 goes too, while control characters
// below 32 are kept.
TEST(StripMarkerBytes, Table) {
  const struct {
    const char* what;
    std::string input;
    const char* want;
  } cases[] = {
      {"plain", "AB12", "AB12"},
      {"every byte from 128 on",
       std::string("A\x80\x81\x85\xc9\xfa\xfe\xff"
                   "B"),
       "AB"},
      {"control characters stay",
       "A\x1d"
       "B",
       "A\x1d"
       "B"},
      {"only markers", "\xfa\xfb", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    barcode::BarcodeText out("junk");
    barcode::stripMarkerBytes(c.input, out);
    EXPECT_EQ(out.view(), c.want);
  }
  // Input and output share one buffer here, so the function must not clear the output before it
  // has read the input.
  barcode::BarcodeText same(
      "\xfc"
      "12");
  barcode::stripMarkerBytes(same.view(), same);
  EXPECT_EQ(same.view(), "12");
}

// The 95 characters from blank to tilde; control characters and 127 are left out.
std::string printableSet() {
  std::string s;
  for (int c = 32; c <= 126; ++c) s.push_back(static_cast<char>(c));
  return s;
}

TEST_F(HumanReadable, CharacterSets) {
  const std::string code39 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
  // The comparison is exact, so the order of the bytes after the printable characters is part of
  // what is expected, although it is not ascending.
  const std::string code128 = printableSet() + "\x85\x83\x82\x80\xff\xfe\x84\x81\xfa\xfb\xfc";
  const struct {
    int type;
    std::string want;
  } cases[] = {
      {0, "0123456789 -.$+:/ABCD"},
      {1, code39},
      {2, code39},
      {3, code39},
      {4, code128},
      {5, code128},
      {6, code128},
      {23, code128},
      {24, code128},
      {25, code128},
      {26, code128},
      {32, code128},
      {7, "0123456789"},
      {14, "0123456789"},
      {22, "0123456789"},
      {27, "0123456789"},
      {28, "0123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    barcode::BarcodeText out("junk");
    EXPECT_EQ(barcode::barcodeCharacterSet(label::current(), c.type, out), 1);
    EXPECT_EQ(out.str(), c.want);
  }
  // For a type without a character set the result is 0 and the output stays as the caller left it,
  // so a caller has to look at the return value before using the buffer.
  for (int type : {29, 30, 31, 33, 34, 35, -1}) {
    SCOPED_TRACE(type);
    barcode::BarcodeText out("junk");
    EXPECT_EQ(barcode::barcodeCharacterSet(label::current(), type, out), 0);
    EXPECT_EQ(out.view(), "junk");
  }
}

TEST_F(HumanReadable, CharacterSetUnderPE) {
  // The set depends on the label's printer driver as well as the type: under PE, type 24 has the
  // single byte 6 after the printable characters in place of the marker bytes.
  label::current().PrinterDriver = "PE";
  barcode::BarcodeText out;
  barcode::barcodeCharacterSet(label::current(), 24, out);
  EXPECT_EQ(out.str(), printableSet() + "\x06");
}

}  // namespace
