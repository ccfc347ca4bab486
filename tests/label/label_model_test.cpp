/*
 * Exercises the label model through the one shared label that current() returns. The fixture
 * resets the console and that label before each test; a test then fills its tables, calls a
 * lookup, conversion or code function and compares the result. Each table has a separate count
 * that says how many entries are in use, so vector and count have to move together. Lookups that
 * miss report through the display sink, and the tests read that text by capturing stderr.
 */
#include "label/label_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"

namespace {

using label::current;

class LabelModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::resetConsole();
    label::resetLabel();
  }

  // Returns a reference to the entry inside the shared label, so a caller can go on setting
  // members of it.
  static label::LabelField& addField(const char* name) {
    auto& def = current();
    def.fields.emplace_back();
    def.fields.back().Name = name;
    // Lookups go by fieldCount, not by the size of the vector; without this line the new entry
    // would not be found.
    def.fieldCount = static_cast<int>(def.fields.size());
    return def.fields.back();
  }
  // Numbers are narrowed to 16 bits as the table stores them. The same pair can be added twice,
  // since nothing here looks for duplicates.
  static label::FontMetrics& addFont(int printer, int number) {
    auto& def = current();
    def.fonts.emplace_back();
    def.fonts.back().printerNumber = static_cast<int16_t>(printer);
    def.fonts.back().fontNumber = static_cast<int16_t>(number);
    def.fontCount = static_cast<int>(def.fonts.size());
    return def.fonts.back();
  }
};

TEST_F(LabelModelTest, StartValues) {
  const label::LabelDefinition& d = current();
  EXPECT_EQ(d.quantityText, "1");
  EXPECT_EQ(d.Speed, "0");
  EXPECT_EQ(d.Temperature, "10");
  EXPECT_EQ(d.PrinterType, -2);
  EXPECT_EQ(d.quantitySource, 0);
  EXPECT_EQ(d.fieldCount, 0);
  EXPECT_TRUE(d.fields.empty());
}

TEST_F(LabelModelTest, FindFieldIgnoresCaseAndTheFirstWins) {
  addField("NAME");
  addField("PRICE");
  addField("price");
  // Entries 1 and 2 both match; the lower index wins although entry 2 has the exact case.
  EXPECT_EQ(label::findField(label::current(), "price"), 1);
  EXPECT_EQ(label::findField(label::current(), "Name"), 0);
  EXPECT_EQ(label::findField(label::current(), "pric"), -1);
  EXPECT_EQ(label::findField(label::current(), ""), -1);
  // Entries past the count are not in use.
  current().fieldCount = 1;
  // The vector still holds all three entries here; the count alone hides PRICE and price.
  EXPECT_EQ(label::findField(label::current(), "price"), -1);
}

struct FindCase {
  const char* name;
  std::vector<std::string> fields;
  std::string wanted;
  // Index of the expected entry, or -1 when no name matches.
  int want;
};

// The near misses pair bytes that differ only in bit 0x20, as 'A' and 'a' do: '@' is 0x40 and '`'
// is 0x60, '[' is 0x5B and '{' is 0x7B. A comparison that simply masked that bit would take them
// for equal. The lengths vary so that names below, at and above eight bytes are all compared to
// their last byte.
const FindCase kFindCases[] = {
    {"letters of either case", {"Item", "Price", "Code"}, "cODE", 2},
    {"the first of names that differ in case", {"Item", "PRICE", "price"}, "Price", 1},
    {"eight characters", {"QUANTITX", "QUANTITY"}, "quantity", 1},
    {"nine characters", {"QUANTITY1", "QUANTITY2"}, "quantity2", 1},
    {"one character", {"ab", "B", "b"}, "b", 1},
    {"two characters", {"a", "aB", "AB"}, "Ab", 1},
    {"three characters", {"abd", "A@C", "ABC"}, "abc", 2},
    {"six characters", {"Amount", "AMOUNT"}, "amount", 0},
    {"seven characters, one byte apart", {"SHIPPEd", "Shippe@", "shipped"}, "SHIPPED", 0},
    {"seven characters, past a near miss", {"Shippe@", "shipped"}, "SHIPPE`", -1},
    {"five characters", {"Pric", "Price"}, "pRICE", 1},
    {"empty name", {"A", ""}, "", 1},
    {"@ is not the capital of `", {"A@"}, "a`", -1},
    {"[ is not the capital of {", {"[x"}, "{x", -1},
    {"bytes above 127 have no case", {"\xc4"}, "\xe4", -1},
    {"a prefix", {"Price"}, "Pric", -1},
    {"longer than any name", {"Price"}, std::string(21, 'P'), -1},
};

TEST_F(LabelModelTest, FindFieldCases) {
  for (const FindCase& c : kFindCases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, so each row needs its own reset; otherwise fields would
    // pile up and the expected indices would shift.
    label::resetLabel();
    for (const std::string& name : c.fields) addField(name.c_str());
    EXPECT_EQ(label::findField(label::current(), c.wanted), c.want);
  }
}

// Writing CODE over PRICELIST can leave LIST behind in the storage. The comparison has to end with
// the shorter name, so "code" matches and "codeLIST" does not.
TEST_F(LabelModelTest, FindFieldLooksPastWhatAShorterNameLeftBehind) {
  addField("PRICELIST");
  addField("PRICE");
  current().fields[0].Name = "CODE";
  EXPECT_EQ(label::findField(label::current(), "price"), 1);
  EXPECT_EQ(label::findField(label::current(), "code"), 0);
  EXPECT_EQ(label::findField(label::current(), "codeLIST"), -1);
}

// A mark holds while the marked names keep every byte; any other write to the
// table that can change what findField finds for them undoes it.
struct MarkCase {
  const char* name;
  std::vector<std::string> fields;
  int count;  // entries marked
  // Runs after the mark is taken and edits the shared label in place.
  void (*change)(label::LabelDefinition&);
  bool unchanged;
};

// The mark compares content, not whether a write took place: storing "Price" again keeps it. It is
// also stricter than findField, since a change of case alone breaks it. The longer names change
// one byte at a chosen place, such as index 8 of 17 or index 19 of 20, so that a check which skips
// part of a name shows up.
const MarkCase kMarkCases[] = {
    {"nothing written", {"Item", "Price", "Code"}, 3, [](label::LabelDefinition&) {}, true},
    {"the same bytes written again",
     {"Item", "Price"},
     2,
     [](label::LabelDefinition& d) { d.fields[1].Name = "Price"; },
     true},
    {"an entry after the marked ones",
     {"Item", "Price", "Code"},
     2,
     [](label::LabelDefinition& d) { d.fields[2].Name = "Item"; },
     true},
    {"a name written directly",
     {"Item", "Price", "Code"},
     3,
     [](label::LabelDefinition& d) { d.fields[0].Name = "Code"; },
     false},
    {"only the case of a letter",
     {"Item", "Price"},
     2,
     [](label::LabelDefinition& d) { d.fields[1].Name = "PRICE"; },
     false},
    {"a name made shorter",
     {"Item", "Price"},
     2,
     [](label::LabelDefinition& d) { d.fields[1].Name = "Pric"; },
     false},
    {"the last byte of a name of 20",
     {"A", "QUANTITYQUANTITYQUAN"},
     2,
     [](label::LabelDefinition& d) { d.fields[1].Name = "QUANTITYQUANTITYQUAX"; },
     false},
    {"a middle byte of a name of 17",
     {"QUANTITYQUANTITYQ"},
     1,
     [](label::LabelDefinition& d) { d.fields[0].Name = "QUANTITYxUANTITYQ"; },
     false},
    {"the middle of a name of 3",
     {"abc"},
     1,
     [](label::LabelDefinition& d) { d.fields[0].Name = "aXc"; },
     false},
    {"a byte of a name of 6",
     {"Amount"},
     1,
     [](label::LabelDefinition& d) { d.fields[0].Name = "AmoUnt"; },
     false},
    {"a marked entry no longer in use",
     {"Item", "Price"},
     2,
     [](label::LabelDefinition& d) { d.fieldCount = 1; },
     false},
    {"the table loaded again",
     {"Item", "Price"},
     2,
     [](label::LabelDefinition& d) {
       // Entry 0 ends up as Item again, but two names were marked and only one is left in use, so
       // the mark must fail.
       d.fields.assign(1, label::LabelField{});
       d.fields[0].Name = "Item";
       d.fieldCount = 1;
     },
     false},
};

TEST_F(LabelModelTest, FieldNameMarkCases) {
  for (const MarkCase& c : kMarkCases) {
    SCOPED_TRACE(c.name);
    label::resetLabel();
    for (const std::string& name : c.fields) addField(name.c_str());
    label::FieldNameMark mark;
    // Without a valid mark the comparison below means nothing, hence ASSERT, which ends the test
    // at this row.
    ASSERT_TRUE(label::markFieldNames(label::current(), mark, c.count));
    c.change(current());
    EXPECT_EQ(label::fieldNamesUnchanged(label::current(), mark), c.unchanged);
  }
}

TEST_F(LabelModelTest, FieldNameMarkCoversOnlyEntriesInUse) {
  addField("Item");
  addField("Price");
  label::FieldNameMark mark;
  EXPECT_FALSE(label::markFieldNames(label::current(), mark, 3));
  // Two entries remain in the vector, yet marking two must now fail because only one is in use.
  current().fieldCount = 1;
  EXPECT_FALSE(label::markFieldNames(label::current(), mark, 2));
  EXPECT_TRUE(label::markFieldNames(label::current(), mark, 0));
  EXPECT_TRUE(label::fieldNamesUnchanged(label::current(), mark));
  // Adds one entry more than the limit, and addField sets the count from the vector size again.
  // Enough entries are then in use that only kMaxEntries can be the reason for the refusal below.
  for (int i = 0; i <= label::FieldNameMark::kMaxEntries; ++i) addField("F");
  EXPECT_FALSE(
      label::markFieldNames(label::current(), mark, label::FieldNameMark::kMaxEntries + 1));
  EXPECT_TRUE(label::markFieldNames(label::current(), mark, label::FieldNameMark::kMaxEntries));
  EXPECT_TRUE(label::fieldNamesUnchanged(label::current(), mark));
}

TEST_F(LabelModelTest, PrinterOneSettings) {
  auto& def = current();
  def.printers.resize(2);
  def.printers[0].printerNumber = 2;
  def.printers[0].DPI = 600;
  // Printer 1 sits at index 1 on purpose: the search goes by printerNumber, not by position.
  def.printers[1].printerNumber = 1;
  def.printers[1].DPI = 203;
  def.printers[1].xyUnits = 7;
  def.printerCount = 2;
  label::PrinterSettings p;
  EXPECT_EQ(label::getPrinter1Settings(label::current(), p, console::displaySink()), 1);
  EXPECT_EQ(p.xyUnits, 7);
  // The lookup also leaves the resolution of the printer it found in the label, where the length
  // conversions read it.
  EXPECT_DOUBLE_EQ(def.currentDpi, 203);

  def.printers[1].printerNumber = 3;
  testing::internal::CaptureStderr();
  EXPECT_EQ(label::getPrinter1Settings(label::current(), p, console::displaySink()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n2002: Missing Section [Printer1]");
}

TEST_F(LabelModelTest, FontsOfPrinterOne) {
  // Same font number on another printer, placed first; a search by font number alone would return
  // 7.
  addFont(2, 4).CharSet = 7;
  addFont(1, 4).CharSet = 255;
  label::FontMetrics f;
  EXPECT_EQ(label::getFont(label::current(), 4, f, console::displaySink()), 1);
  EXPECT_EQ(f.CharSet, 255);
  EXPECT_EQ(label::fontCharSet(label::current(), 4), 255);

  // One capture spans both calls, so a message from fontCharSet would appear as extra text in the
  // comparison.
  testing::internal::CaptureStderr();
  EXPECT_EQ(label::fontCharSet(label::current(), 5), 0);  // no message
  EXPECT_EQ(label::getFont(label::current(), 5, f, console::displaySink()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n2001: Missing Section [Font1.5]");
}

TEST_F(LabelModelTest, TextWidths) {
  label::FontMetrics& fixed = addFont(1, 1);
  fixed.charWidths[0] = 10;
  fixed.charWidths[1] = 2;
  // The result fits a width of 10 per character and a gap of 2 around each: 3 * 10 + 4 * 2 = 38.
  // Empty text keeps one gap, 2.
  EXPECT_EQ(label::textWidth(label::current(), 1, "abc", console::displaySink()), 38);
  EXPECT_EQ(label::textWidth(label::current(), 1, "", console::displaySink()), 2);

  label::FontMetrics& prop = addFont(1, 2);
  prop.proportional = 1;
  // Widths of a proportional font are indexed by character code minus 32, so 'A' uses slot 33 and
  // "AB" is 7 + 9 = 16.
  prop.charWidths['A' - 32] = 7;
  prop.charWidths['B' - 32] = 9;
  prop.charWidths[255 - 32] = 4;
  EXPECT_EQ(label::textWidth(label::current(), 2, "AB", console::displaySink()), 16);
  EXPECT_EQ(label::textWidth(label::current(), 2, "A\tB", console::displaySink()),
            16);  // a tab adds nothing
  // Byte 0xFF must be read as unsigned to reach slot 223: 7 + 4 = 11. As a signed char it would be
  // -1 and index before the table.
  EXPECT_EQ(label::textWidth(label::current(), 2, "A\xff", console::displaySink()), 11);

  testing::internal::CaptureStderr();
  EXPECT_EQ(label::textWidth(label::current(), 9, "AB", console::displaySink()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n2001: Missing Section [Font1.9]");
}

TEST_F(LabelModelTest, LengthConversions) {
  auto& def = current();
  def.Unit = 1;
  // Unit 1 divides by 10, while units 0 and 5 below divide by 25.4.
  EXPECT_EQ(label::headerToModel(label::current(), 250), 25);
  def.Unit = 0;
  EXPECT_EQ(label::headerToModel(label::current(), 250), 10);  // 9.84 + 0.5, truncated
  def.Unit = 5;
  EXPECT_EQ(label::headerToModel(label::current(), 254), 10);

  // No DPI known yet: no length in dots, and no division by zero.
  def.currentDpi = 0;
  EXPECT_EQ(label::headerToDots(label::current(), 1000), 0);
  EXPECT_EQ(label::modelToDots(label::current(), 100), 0);
  EXPECT_EQ(label::dotsToModel(label::current(), 300), 0);

  def.currentDpi = 300;
  def.Unit = 1;
  EXPECT_EQ(label::headerToDots(label::current(), 1000), 300);
  def.Unit = 0;
  // 254 / 25.4 is 10 hundredths of an inch, which is 30 dots at 300 DPI.
  EXPECT_EQ(label::headerToDots(label::current(), 254), 30);
  EXPECT_EQ(label::modelToDots(label::current(), 100), 300);
  EXPECT_EQ(label::modelToDots(label::current(), 1), 3);
  EXPECT_EQ(label::dotsToModel(label::current(), 300), 100);
  EXPECT_EQ(label::dotsToModel(label::current(), 1), 0);  // 0.33 + 0.5
  EXPECT_EQ(label::dotsToModel(label::current(), 2), 1);  // 0.67 + 0.5
  // Negative lengths truncate toward zero after the half is added.
  EXPECT_EQ(label::dotsToModel(label::current(), -300), -99);

  // Beyond 16 bits the result stays at the limit instead of wrapping.
  def.currentDpi = 600;
  // The plain result would be 30000 * 600 / 100 = 180000.
  EXPECT_EQ(label::modelToDots(label::current(), 30000), 32767);
}

TEST_F(LabelModelTest, BarcodeTypeCodes) {
  struct Case {
    // symbology is an int so that rows can hold values outside the character literals, such as 130
    // and -1.
    int symbology, check, options, want;
  };
  // A nonzero check raises the code by one for '2', 'i', '3' and 'F'. For 'C' the options choose
  // the code: 1 to 4 give 26, 4, 5 and 6, and 0 or 9 gives 24. The unknown values 'Z' and -1 fall
  // back to 1.
  const Case cases[] = {
      {'2', 1, 0, 10}, {'2', 0, 0, 9},  {'i', 1, 0, 10}, {'i', 0, 0, 9},  {'3', 1, 0, 2},
      {'3', 0, 0, 1},  {'F', 2, 0, 2},  {'F', 0, 0, 1},  {'7', 0, 0, 27}, {'8', 0, 0, 7},
      {'9', 0, 0, 14}, {'A', 0, 0, 3},  {'B', 0, 0, 12}, {'C', 0, 1, 26}, {'C', 0, 2, 4},
      {'C', 0, 3, 5},  {'C', 0, 4, 6},  {'C', 0, 0, 24}, {'C', 1, 9, 24}, {'D', 0, 0, 24},
      {'E', 0, 0, 8},  {'G', 0, 0, 26}, {'K', 0, 0, 0},  {'M', 0, 0, 11}, {'P', 0, 0, 11},
      {'O', 0, 0, 28}, {'Q', 0, 0, 23}, {'U', 0, 0, 13}, {'a', 0, 0, 15}, {'b', 0, 0, 16},
      {'c', 0, 0, 21}, {'d', 0, 0, 22}, {'e', 0, 0, 17}, {'f', 0, 0, 18}, {'g', 0, 0, 19},
      {'h', 0, 0, 20}, {'y', 0, 0, 34}, {130, 0, 0, 33}, {'Z', 0, 0, 1},  {-1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.symbology) + " check " + std::to_string(c.check) + " options " +
                 std::to_string(c.options));
    EXPECT_EQ(label::barcodeTypeCode(c.symbology, c.check, c.options), c.want);
  }
}

// The codes do not follow the size of the angle: 2700 gives 2 and 1800 gives 3. Values without a
// code of their own fall back, 450 to rotation 0 and 0 to alignment 1.
TEST_F(LabelModelTest, RotationAndAlignmentCodes) {
  EXPECT_EQ(label::rotationCode(0), 0);
  EXPECT_EQ(label::rotationCode(900), 1);
  EXPECT_EQ(label::rotationCode(2700), 2);
  EXPECT_EQ(label::rotationCode(1800), 3);
  EXPECT_EQ(label::rotationCode(450), 0);
  EXPECT_EQ(label::alignmentCode(2), 2);
  EXPECT_EQ(label::alignmentCode(4), 3);
  EXPECT_EQ(label::alignmentCode(0), 1);
}

}  // namespace
