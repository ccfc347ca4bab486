/*
 * Checks barcode check characters against printed numbers and small sums worked by hand. The
 * CheckDigits tests build a field and go through computeCheckCharacter, which picks the rule by
 * barcode type and also reads the shared current label. The other tests call mod43Check,
 * mod10Check, upsCheck and expandUPCE directly with an output buffer and touch no label. Most
 * cases are table rows, so a new case is usually one more row with its expected text.
 */
#include "barcode/check_digits.h"

#include <gtest/gtest.h>

#include <string>

#include "label/label_model.h"

namespace {

label::LabelField barcodeField(int type, std::string_view value) {
  label::LabelField f;
  f.FieldKind = label::FieldBarcode;
  f.BarcodeType = static_cast<int16_t>(type);
  f.Value = value;
  return f;
}

// The buffer starts with "junk" so that a type without a check character cannot pass by handing
// back what was already there: the rows that want "" would then show the old text.
std::string check(int type, std::string_view value) {
  barcode::CheckText out("junk");
  return barcode::computeCheckCharacter(label::current(), barcodeField(type, value), out).str();
}

// label::current() is shared by the whole test program. Resetting it on both sides keeps a
// PrinterDriver set in one test from changing the check digits of the next, even when an
// expectation fails.
class CheckDigits : public ::testing::Test {
 protected:
  void SetUp() override { label::resetLabel(); }
  void TearDown() override { label::resetLabel(); }
};

// Published numbers: the last digit is the check digit that the issuing body
// printed, the rest is the data.
struct PublishedCase {
  const char* what;
  int type;
  const char* number;
};
// The SSCC rows carry 00 in front of the 18-digit number, so 19 characters go in as data.
const PublishedCase kPublished[] = {
    {"EAN-8 sample 9638507-4", 7, "96385074"},
    {"EAN-8 GS1 sample 5512345-7", 7, "55123457"},
    {"EAN-8 with 2-digit add-on", 17, "96385074"},
    {"EAN-8 with 5-digit add-on", 18, "55123457"},
    {"EAN-13 5901234123457", 8, "5901234123457"},
    {"EAN-13 4006381333931", 8, "4006381333931"},
    {"EAN-13 of ISBN 0-306-40615-2", 8, "9780306406157"},
    {"EAN-13 with 2-digit add-on", 19, "9780306406157"},
    {"EAN-13 with 5-digit add-on", 20, "4006381333931"},
    {"UPC-A 036000291452", 13, "036000291452"},
    {"UPC-A 012345678905", 13, "012345678905"},
    {"UPC-A 042100005264", 13, "042100005264"},
    {"UPC-A with 2-digit add-on", 21, "036000291452"},
    {"UPC-A with 5-digit add-on", 22, "012345678905"},
    {"ITF-14 15400141288763", 12, "15400141288763"},
    {"ITF-14 GS1 sample 00012345600012", 12, "00012345600012"},
    {"Interleaved 2 of 5 mod 10 over ITF-14 data", 10, "15400141288763"},
    {"Interleaved 2 of 5 mod 10 over GTIN-14 data", 10, "00012345600012"},
    {"SSCC-18 GS1 sample 106141411234567897", 23, "00106141411234567897"},
    {"SSCC-18 GS1 sample 376104250021234569", 23, "00376104250021234569"},
};

// The last digit is cut off and must come back from the rest. For 9638507 the weights 3 and 1
// alternate: 27 + 6 + 9 + 8 + 15 + 0 + 21 = 86, and 4 fills it up to 90.
TEST_F(CheckDigits, PublishedNumbers) {
  for (const auto& c : kPublished) {
    SCOPED_TRACE(c.what);
    const std::string number = c.number;
    const std::string data = number.substr(0, number.size() - 1);
    EXPECT_EQ(check(c.type, data), number.substr(number.size() - 1));
  }
}

// UPC-E: six digits, the check digit is the one of the UPC-A expansion; the
// printed UPC-E symbols 0 425261 4 and 0 123456 5.
TEST_F(CheckDigits, PublishedUpcE) {
  const struct {
    int type;
    const char* digits;
    const char* want;
  } cases[] = {{14, "425261", "4"}, {14, "123456", "5"}, {15, "425261", "4"}, {16, "123456", "5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(check(c.type, c.digits), c.want);
  }
}

TEST_F(CheckDigits, UpcEUnderPZ) {
  // The driver changes how an 11-digit value is read. Expanding its first six digits, 042100,
  // would give 00400000210 and the check digit 1 instead of 4.
  label::current().PrinterDriver = "PZ";
  // The UPC-A digits are checked as they stand; six UPC-E digits still give the
  // check digit of their expansion instead of reading past the value.
  EXPECT_EQ(check(14, "04210000526"), "4");
  EXPECT_EQ(check(14, "425261"), "4");
  label::current().PrinterDriver = "pz";  // not the family: expansion as usual
  EXPECT_EQ(check(14, "425261"), "4");
}

// The character values are summed and the remainder modulo 43 is turned back into a character.
// CODE39 gives 12 + 24 + 13 + 14 + 3 + 9 = 75, remainder 32, which is W.
TEST(Mod43Check, Table) {
  const struct {
    const char* what;
    const char* data;
    const char* want;
  } cases[] = {
      {"published CODE39", "CODE39", "W"},
      {"lower case counts as upper", "code39", "W"},
      {"published HIBC primary +A123BJC5D6E71G", "+A123BJC5D6E71", "G"},
      {"empty text", "", "0"},
      {"value 42 is %", "%", "%"},
      {"blank is 38: 35 + 38 = 73 -> 30", "Z ", "U"},
      {"a character outside the set adds nothing", "A#\x81", "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    barcode::CheckText out;
    EXPECT_EQ(barcode::mod43Check(c.data, out).view(), c.want);
  }
}

// Weights run 3, 1, 3 from the left, whatever the length. In the last row the sum is -45; its
// remainder is -5 in C++, so the complement 10 + 5 has to be reduced modulo 10 again to give 5.
TEST(Mod10Check, Table) {
  const struct {
    const char* what;
    const char* data;
    std::size_t length;
    const char* want;
  } cases[] = {
      {"UPC-A data", "03600029145", 11, "2"},
      {"only the first length characters", "0360002914599", 11, "2"},
      {"length past the text reads no further", "03600029145", 40, "2"},
      {"length 0", "03600029145", 0, "0"},
      {"weight 3 on the first: 1 -> 3 -> 7", "1", 1, "7"},
      {"weight 1 on the second: 01 -> 9", "01", 2, "9"},
      {"a character below 0 still gives a digit: -15 * 3", "!", 1, "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    barcode::CheckText out;
    EXPECT_EQ(barcode::mod10Check(c.data, c.length, out).view(), c.want);
  }
}

// After a leading 1Z the weights run 1, 2, 1, and a skipped blank uses up no weight.
// 999AA1012345678 sums to 96, so the check digit is 4.
TEST(UpsCheck, Table) {
  const struct {
    const char* what;
    const char* data;
    const char* want;
  } cases[] = {
      {"published 1Z 999 AA1 01 2345 678 4", "1Z999AA1012345678", "4"},
      {"lower-case z", "1z999AA1012345678", "4"},
      {"blanks are skipped", "1Z 999 AA1 01 2345 678", "4"},
      {"without the 1Z", "999AA1012345678", "4"},
      {"letter value (code - 63) mod 10: A is 2", "A", "8"},
      {"second character weighted 2", "01", "8"},
      {"empty", "", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    barcode::CheckText out;
    EXPECT_EQ(barcode::upsCheck(c.data, std::string_view(c.data).size(), out).view(), c.want);
  }
  // The length counts the 1Z as well: 17 characters end at the 8, and the trailing 9999 must not
  // enter the sum.
  barcode::CheckText out;
  EXPECT_EQ(barcode::upsCheck("1Z999AA10123456789999", 17, out).view(), "4");
}

// The sixth digit decides where the zeros go, and the result is 11 digits without a check digit.
// For 123453 it is 0, then 123, five zeros and 45.
TEST(ExpandUPCE, Table) {
  const struct {
    const char* what;
    const char* digits;
    const char* want;
  } cases[] = {
      {"d6 0: manufacturer d1 d2 d6", "123450", "01200000345"},
      {"d6 1", "425261", "04210000526"},
      {"d6 2", "123452", "01220000345"},
      {"d6 3", "123453", "01230000045"},
      {"d6 4", "123454", "01234000005"},
      {"d6 5", "123455", "01234500005"},
      {"d6 6", "123456", "01234500006"},
      {"d6 9", "123459", "01234500009"},
      {"only the first six digits", "1234567", "01234500006"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    barcode::BarcodeText out("before");
    EXPECT_EQ(barcode::expandUPCE(c.digits, out), 1);
    EXPECT_EQ(out.view(), c.want);
  }
}

// Return value 0 goes with an untouched buffer. Two of the inputs have six characters but not six
// digits, so testing the length alone would not be enough.
TEST(ExpandUPCE, LeavesOutputWhenNotSixDigits) {
  for (const char* input : {"12345X", "12345", "", "12345 "}) {
    SCOPED_TRACE(input);
    barcode::BarcodeText out("before");
    EXPECT_EQ(barcode::expandUPCE(input, out, 14), 0);
    EXPECT_EQ(out.view(), "before");
  }
}

// The input view points into the buffer being written. The digits must be read before the first
// write, since the leading 0 lands on the 4 that is needed right after it.
TEST(ExpandUPCE, InPlace) {
  barcode::BarcodeText value("425261");
  barcode::expandUPCE(value.view(), value);
  EXPECT_EQ(value.view(), "04210000526");
}

// An empty want means that no check character exists, which differs from "0", a computed result.
struct CheckCase {
  const char* what;
  int type;
  const char* value;
  const char* want;
};
// Type 10 weights from the right, unlike mod10Check: 12 gives 2*3 + 1 = 7 and check 3, where
// weighting from the left would give 5.
const CheckCase kByType[] = {
    {"Codabar: digit sum, not complemented", 0, "123456", "1"},
    {"Codabar: empty", 0, "", "0"},
    {"Code 39: none", 1, "CODE39", ""},
    {"Code 39 with check", 2, "CODE39", "W"},
    {"Code 39 set without check", 3, "CODE39", ""},
    {"Code 128 A", 4, "ABC", "0"},
    {"Code 128 B", 5, "abc", "0"},
    {"Code 128 C", 6, "1234", "0"},
    {"Interleaved 2 of 5: none", 9, "1234", ""},
    {"Interleaved 2 of 5 mod 10: rightmost weighted 3", 10, "1234567", "0"},
    {"Interleaved 2 of 5 mod 10: rightmost weighted 3, even", 10, "12", "3"},
    {"digits without check", 11, "1234", ""},
    {"Code 128 family 24", 24, "1234", ""},
    {"Code 128 family 25", 25, "1234", ""},
    {"Code 128 family 26", 26, "1234", ""},
    {"weights 4 and 9, rightmost 4: 2*4 + 1*9 = 17", 27, "12", "3"},
    {"weights 4 and 9: 3*4 + 2*9 + 1*4 = 34", 27, "123", "6"},
    {"complemented digit sum 21", 28, "123456", "9"},
    {"type 29", 29, "1234", ""},
    {"type 33", 33, "1234", ""},
    {"type 34", 34, "1234", ""},
    {"type 35", 35, "1234", ""},
    {"negative type", -1, "1234", ""},
    // Short values: the digits the check is taken over are missing, so no check.
    {"EAN-8 with six digits", 7, "963850", ""},
    {"EAN-13 with eleven digits", 8, "59012341234", ""},
    {"ITF-14 with twelve digits", 12, "154001412887", ""},
    {"UPC-A with ten digits", 13, "0360002914", ""},
    {"UPC-E with five digits", 14, "42526", ""},
    {"UPC-E with a letter sixth", 14, "42526X", ""},
    {"SSCC with one character", 23, "0", ""},
    {"SSCC with the AI only", 23, "00", "0"},
    // Longer values: only the fixed number of characters counts.
    {"EAN-8 value with its check digit", 7, "96385074", "4"},
    {"EAN-13 value with its check digit", 8, "5901234123457", "7"},
};

// The label is freshly reset here, so the UPC-E rows run without the PZ driver.
TEST_F(CheckDigits, ByType) {
  for (const auto& c : kByType) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check(c.type, c.value), c.want);
  }
}

}  // namespace
