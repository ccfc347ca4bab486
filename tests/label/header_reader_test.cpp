/*
 * Drives label::loadLabelHeader with small header files and checks the label it builds and the
 * messages it reports. A test writes a header or copies a fixture, loads it by name into the
 * shared label::current(), then reads the members back through a reference or field(). Single keys
 * are covered by a table whose rows pair header lines with an observer that turns the result into
 * text; whole headers, damaged input, failures and table limits have tests of their own. The label
 * and the console outlive a single load, so the table test clears both before each row, and one
 * test relies on what a second load leaves behind.
 */
#include "label/header_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "label/label_model.h"
#include "label_test_support.h"

namespace {

using label::LabelDefinition;
using label::LabelField;

// Looks up the shared label anew at each call, so the result belongs to the most recent load and
// must not be held across another one. The index is not checked: tests assert fieldCount first, or
// read index 0 after a successful load, where the table has at least one entry (see
// EmptyHeaderStillHasTables).
const LabelField& field(int i) {
  return label::current().fields[i];
}

// Adds nothing to its base; the name groups the tests. Files made with write or copyFixture are
// the ones loadLabelHeader then opens by bare name.
class HeaderReaderTest : public labeltest::LabelDirTest {};

// A General section that passes the compatibility check; the key lines of a case
// continue it.
constexpr const char* kGeneral = "[General]\nIdentification=32320\nVersion=2\n";

// One header fragment with its expected outcome. The fragment follows kGeneral while the General
// section is still open, so it may begin with a General key such as Unit=1 or open a section of
// its own at once.
struct KeyCase {
  const char* name;
  // Must end each line itself, since KeyReaders joins it to kGeneral without adding anything.
  const char* lines;  // after kGeneral
  int wantResult;
  // Returns text so that one table can compare numbers, strings and several members at a time. It
  // runs after a successful load, so rows that expect 0 can return an empty string here.
  std::function<std::string(const LabelDefinition&)> observe;
  std::string want;
};

// Taking a long makes members of any smaller integer type print as numbers; a char-sized member
// streamed directly would come out as a character instead.
std::string n(long v) {
  return std::to_string(v);
}

// Expected lengths are in hundredths of an inch. With Unit=1 the header counts thousandths, so 250
// gives 25; with Unit 0 or 2 the divisor is 25.4, so 2540 gives 100 and 250 gives 9.84, rounded to
// 10. Dot lengths multiply inches by the DPI: 100 thousandths at 300 dpi are 30 dots, and 5 are
// 1.5, rounded up to 2.
const KeyCase kKeyCases[] = {
    // Section kinds: tried in order, prefixes and letter case.
    {"TEXTBOX is a Text section", "[TEXTBOX]\nFont=3\n", 1,
     [](const LabelDefinition& d) { return n(d.fieldCount) + " " + n(d.fields[0].Font); }, "1 3"},
    {"label is the Label section", "[label]\nHorzNumber=3\n", 1,
     [](const LabelDefinition& d) { return n(d.HorzNumber); }, "3"},
    {"Labels is unknown", "[Labels]\n", 0, [](const LabelDefinition&) { return std::string(); },
     ""},
    {"Barcode section makes a barcode field", "[Barcode7]\nSymbology=65\n", 1,
     [](const LabelDefinition& d) {
       // The stored barcode type is a code of the label model, not the header's number:
       // Symbology=65 is kept as 3.
       return n(d.fields[0].FieldKind) + " " + n(d.fields[0].BarcodeType);
     },
     "3 3"},
    {"Graphic section sets hasGraphics", "[Graphic1]\n", 1,
     [](const LabelDefinition& d) { return n(d.fields[0].FieldKind) + " " + n(d.hasGraphics); },
     "4 1"},
    {"Font numbers from the name", "[Font2.10]\n[Font1.7]\n", 1,
     [](const LabelDefinition& d) {
       // The section name supplies both numbers, so [Font2.10] is font 10 of printer 2, not the
       // fraction 2.1. Entries keep file order, and no Printer section has to exist for them.
       return n(d.fontCount) + " " + n(d.fonts[0].printerNumber) + "." + n(d.fonts[0].fontNumber) +
              " " + n(d.fonts[1].printerNumber) + "." + n(d.fonts[1].fontNumber);
     },
     "2 2.10 1.7"},
    {"Printer number from the name", "[Printer3]\nxyUnits=2\n", 1,
     [](const LabelDefinition& d) {
       // The digits after "Printer" become printerNumber, while the entry itself sits at index 0
       // because it is the first one read.
       return n(d.printers[0].printerNumber) + " " + n(d.printers[0].xyUnits);
     },
     "3 2"},
    {"section line with leading blanks is ignored", "  [Labels]\n", 1,
     [](const LabelDefinition& d) { return n(d.fieldCount); }, "0"},
    {"tab before = leaves no key", "[Variable1]\nName\t=X\n", 1,
     [](const LabelDefinition& d) { return d.fields[0].Name.str(); }, ""},
    // Lengths: header units by Unit, model units, dots by the DPI read so far.
    {"Unit 1: 250 is 25 model units", "Unit=1\n[Label]\nLabelWidth=250\n", 1,
     [](const LabelDefinition& d) { return n(d.LabelWidth); }, "25"},
    {"Unit 0: 250 is 10 model units", "Unit=0\n[Label]\nLabelWidth=250\n", 1,
     [](const LabelDefinition& d) { return n(d.LabelWidth); }, "10"},
    {"Unit 2 counts millimetres", "Unit=2\n[Label]\nLabelHeight=2540\nHorzGap=127\n", 1,
     [](const LabelDefinition& d) { return n(d.LabelHeight) + " " + n(d.HorzGap); }, "100 5"},
    {"dot length, Unit 1", "Unit=1\n[Printer1]\nDPI=300\n[Font1.1]\nWidth=100\nWidthExtra=5\n", 1,
     [](const LabelDefinition& d) {
       // Width lands in slot 0 and WidthExtra in slot 1 of the array that width rows also fill.
       // The Printer section has to come first: a row below puts DPI after the font, and its width
       // stays 0.
       return n(d.fonts[0].charWidths[0]) + " " + n(d.fonts[0].charWidths[1]);
     },
     "30 2"},
    {"dot length, Unit 0", "[Printer1]\nDPI=300\n[Font1.1]\nWidth=254\n", 1,
     [](const LabelDefinition& d) { return n(d.fonts[0].charWidths[0]); }, "30"},
    {"font before any DPI has no width", "Unit=1\n[Font1.1]\nWidth=100\n[Printer1]\nDPI=300\n", 1,
     [](const LabelDefinition& d) { return n(d.fonts[0].charWidths[0]); }, "0"},
    // Port.
    {"Port com2", "[Printer1]\nPort=com2\n", 1,
     [](const LabelDefinition& d) { return n(d.portIndex); }, "1"},
    {"Port C", "[Printer1]\nPort=COM3\nPort=C\n", 1,
     [](const LabelDefinition& d) { return n(d.portIndex); }, "0"},
    {"Port lpt", "[Printer1]\nPort=lpt\n", 1,
     [](const LabelDefinition& d) { return n(d.portIndex); }, "3"},
    {"Port COM3", "[Printer1]\nPort=COM3\n", 1,
     [](const LabelDefinition& d) { return n(d.portIndex); }, "2"},
    {"Port LPT2 fails", "[Printer1]\nPort=LPT2\n", 0,
     [](const LabelDefinition&) { return std::string(); }, ""},
    {"Port COM12 fails", "[Printer1]\nPort=COM12\n", 0,
     [](const LabelDefinition&) { return std::string(); }, ""},
    // Prompt lengths.
    {"MaxLength 300", "[Variable1]\nMaxLength=300\n", 1,
     [](const LabelDefinition& d) { return n(d.fields[0].MaxLength); }, "205"},
    {"MaxLength -4", "[Variable1]\nMaxLength=-4\n", 1,
     [](const LabelDefinition& d) { return n(d.fields[0].MaxLength); }, "0"},
    {"MaxLength 204 and 1", "[Variable1]\nMaxLength=204\n[Variable2]\nMaxLength=1\n", 1,
     [](const LabelDefinition& d) {
       // Values up to 204 are kept as they are. Anything larger ends at 205 (300 and 70000 both
       // do), a negative one at 0, and a field without the key has 5.
       return n(d.fields[0].MaxLength) + " " + n(d.fields[1].MaxLength);
     },
     "204 1"},
    {"MaxLength absent", "[Variable1]\n", 1,
     [](const LabelDefinition& d) { return n(d.fields[0].MaxLength); }, "5"},
    {"MaxLength beyond 16 bits", "[Variable1]\nMaxLength=70000\n", 1,
     [](const LabelDefinition& d) { return n(d.fields[0].MaxLength); }, "205"},
    {"MinLength 300 and -1", "[Variable1]\nMinLength=300\n[Variable2]\nMinLength=-1\n", 1,
     [](const LabelDefinition& d) {
       // MinLength is held to the same range as MaxLength, 0 to 205, at both ends.
       return n(d.fields[0].MinLength) + " " + n(d.fields[1].MinLength);
     },
     "205 0"},
    // Rotation and alignment codes.
    {"Rotation 2700 in a Paragraph", "[Paragraph1]\nRotation=2700\n", 1,
     [](const LabelDefinition& d) { return n(d.fields[0].Rotation); }, "2"},
    {"Rotation 900 and 1800 in Graphics", "[Graphic1]\nRotation=900\n[Graphic2]\nRotation=1800\n",
     1,
     [](const LabelDefinition& d) {
       // The stored codes do not rise with the angle: 900 gives 1, 2700 gives 2 and 1800 gives 3.
       // A value such as 450 falls back to 0.
       return n(d.fields[0].Rotation) + " " + n(d.fields[1].Rotation);
     },
     "1 3"},
    {"Rotation 450", "[Paragraph1]\nRotation=450\n", 1,
     [](const LabelDefinition& d) { return n(d.fields[0].Rotation); }, "0"},
    {"Alignment 2, 4, 3",
     "[Paragraph1]\nAlignment=2\n[Paragraph2]\nAlignment=4\n"
     "[Paragraph3]\nAlignment=3\n",
     1,
     [](const LabelDefinition& d) {
       // The digits are joined without a separator, so "231" means that header values 2, 4 and 3
       // are stored as 2, 3 and 1.
       return n(d.fields[0].Alignment) + n(d.fields[1].Alignment) + n(d.fields[2].Alignment);
     },
     "231"},
    // Stretch.
    {"Stretch 2, 1, 0", "[Graphic1]\nStretch=2\n[Graphic2]\nStretch=1\n[Graphic3]\nStretch=0\n", 1,
     [](const LabelDefinition& d) {
       // The stored flag is not the header's number: 2 turns it off, while 1 and 0 both turn it
       // on.
       return n(d.fields[0].Stretch) + n(d.fields[1].Stretch) + n(d.fields[2].Stretch);
     },
     "011"},
    {"Graphic width and height add to the origin",
     "Unit=1\n[Graphic1]\nxOrigin=100\nyOrigin=50\nWidth=300\nHeight=200\n", 1,
     [](const LabelDefinition& d) { return n(d.fields[0].xEnd) + " " + n(d.fields[0].yEnd); },
     "40 25"},
    // Hex bytes.
    {"hex 1B41", "[Printer1]\nC128Fnc1=1B41\n", 1,
     [](const LabelDefinition& d) { return d.printers[0].C128Fnc1.str(); },
     "\x1b"
     "A"},
    {"hex lower case counts 0", "[Printer1]\nC128StartA=1b41\n", 1,
     [](const LabelDefinition& d) { return d.printers[0].C128StartA.str(); },
     "\x10"
     "A"},
    {"hex last single character", "[Printer1]\nC128StartB=3E3\n", 1,
     [](const LabelDefinition& d) { return d.printers[0].C128StartB.str(); }, ">3"},
    {"hex stops at a zero byte", "[Printer1]\nC128StartC=1B0041\n", 1,
     [](const LabelDefinition& d) { return d.printers[0].C128StartC.str(); }, "\x1b"},
    {"hex holds 4 bytes", "[Printer1]\nC128SwitchA=4142434445\n", 1,
     [](const LabelDefinition& d) { return d.printers[0].C128SwitchA.str(); }, "ABCD"},
    {"hex other characters count 0", "[Printer1]\nC128SwitchB=G1\nC128SwitchC=7E\n", 1,
     [](const LabelDefinition& d) {
       // Control codes are read as pairs of hex digits, and a character that is not 0-9 or A-F
       // counts as 0: G1 becomes byte 1, and 1b41 becomes 0x10 and 'A'. An unpaired last character
       // is taken literally, so 3E3 gives ">3". A zero byte or the fourth byte ends the value.
       return d.printers[0].C128SwitchB.str() + d.printers[0].C128SwitchC.str();
     },
     "\x01~"},
    // Width rows.
    {"width row W0",
     "Unit=1\n[Printer1]\nDPI=200\n[Font1.1]\nW0=0032"
     "000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000"
     "0064\n",
     1,
     [](const LabelDefinition& d) {
       // A row holds 32 widths of four hex digits each. 0032 is 50 thousandths, 10 dots at 200
       // dpi, and 0064 in the last place is 100, so 20 dots in slot 31. Slot 32 belongs to row W1
       // and stays 0.
       return n(d.fonts[0].charWidths[0]) + " " + n(d.fonts[0].charWidths[1]) + " " +
              n(d.fonts[0].charWidths[31]) + " " + n(d.fonts[0].charWidths[32]);
     },
     "10 0 20 0"},
    {"width row W6 and lower-case digits",
     "Unit=1\n[Printer1]\nDPI=200\n[Font1.1]\nw6=00c8"
     "000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000"
     "00FA\n",
     1,
     [](const LabelDefinition& d) {
       // Row n starts at slot 32 * n, so W6 fills 192 to 223. Lower-case digits count in full
       // here, unlike in the control codes: 00c8 is 200 thousandths, 40 dots at 200 dpi, and 00FA
       // is 250, 50 dots.
       return n(d.fonts[0].charWidths[192]) + " " + n(d.fonts[0].charWidths[223]);
     },
     "40 50"},
    {"short width row", "Unit=1\n[Printer1]\nDPI=200\n[Font1.1]\nW1=0064\n", 1,
     [](const LabelDefinition& d) {
       // A row may stop early. The one group given fills slot 32, and the slots after it stay 0
       // without an error.
       return n(d.fonts[0].charWidths[32]) + " " + n(d.fonts[0].charWidths[33]);
     },
     "20 0"},
    {"W7 is not a width row", "[Font1.1]\nW7=0000\n", 0,
     [](const LabelDefinition&) { return std::string(); }, ""},
    // Source types.
    {"Type mapping",
     "[Variable]\nType=7\n[Variable]\nType=3\n[Variable]\nType=4\n[Variable]\nType=5\n"
     "[Variable]\nType=2\n[Variable]\nType=8\n[Variable]\nType=9\n[Variable]\nType=1\n"
     "[Variable]\nType=6\n[Variable]\nType=0\n[Variable]\nType=10\n",
     1,
     [](const LabelDefinition& d) {
       // Each section becomes a field, so the string lists the stored codes in file order: Type 7,
       // 3, 4, 5 give 0, 1, 2, 3, then 2 and 8 both give 4, and 9, 1, 6 give 5, 6, 8. Types 0 and
       // 10 end as 1, the code that 3 gives too.
       std::string s;
       for (int i = 0; i < d.fieldCount; ++i) s += n(d.fields[i].SourceType);
       return s;
     },
     "01234456811"},
    {"QuantityDatasource 7 keeps its detail", "[Label]\nQuantityDatasource=7\nQuantityDetail=12\n",
     1, [](const LabelDefinition& d) { return n(d.quantitySource) + " " + d.QuantityDetail.str(); },
     "0 12"},
    {"QuantityDatasource 4 keeps its formula",
     "[Label]\nQuantityDatasource=4\nQuantityDetail=Count*2\n", 1,
     [](const LabelDefinition& d) { return n(d.quantitySource) + " " + d.QuantityDetail.str(); },
     "2 Count*2"},
    {"prompted quantity has no detail", "[Label]\nQuantityDatasource=3\nQuantityDetail=12\n", 1,
     [](const LabelDefinition& d) {
       // The brackets make an empty detail visible in the result. A prompted quantity drops the
       // detail even though the header gives one; the two rows before this one, with a fixed and a
       // formula source, keep it.
       return n(d.quantitySource) + "[" + d.QuantityDetail.str() + "]";
     },
     "1[]"},
    {"Repeat 0 and -3 give 1", "[Label]\nRepeat=0\n[Variable1]\n[Label]\nRepeat=-3\n[Variable2]\n",
     1,
     [](const LabelDefinition& d) {
       // A repeat below 1 becomes 1 in the label, and the fields take the corrected value, not the
       // raw 0 or -3.
       return n(d.Repeat) + n(d.fields[0].Repeat) + n(d.fields[1].Repeat);
     },
     "111"},
    {"field Repeat copies the label's at creation",
     "[Label]\nRepeat=4\n[Variable1]\n[Label]\n"
     "Repeat=2\n",
     1, [](const LabelDefinition& d) { return n(d.Repeat) + " " + n(d.fields[0].Repeat); }, "2 4"},
    {"Format before Type is ignored",
     "[Variable1]\nFormat=3\nType=2\n[Variable2]\nType=2\nFormat=3\n", 1,
     [](const LabelDefinition& d) {
       // Format is interpreted by the Type read so far. Ahead of Type it has no date to apply to
       // and is lost, so the first field stays at 0 while the second gets 3.
       return n(d.fields[0].dateFormat) + " " + n(d.fields[1].dateFormat);
     },
     "0 3"},
    {"Format of a time, and of a fixed field",
     "[Variable1]\nType=9\nFormat=4\n[Variable2]\n"
     "Type=7\nValue=A\nFormat=9\n",
     1,
     [](const LabelDefinition& d) {
       // The same key goes to timeFormat for a time field. For a fixed field it changes nothing:
       // Value stays "A" and both formats stay 0.
       return n(d.fields[0].timeFormat) + " " + d.fields[1].Value.str() + " " +
              n(d.fields[1].dateFormat) + n(d.fields[1].timeFormat);
     },
     "4 A 00"},
    {"formula Value and Format: the later wins",
     "[Variable1]\nType=4\nFormat=a+1\nValue=b+2\n"
     "[Variable2]\nType=4\nValue=b+2\nFormat=a+1\n",
     1,
     [](const LabelDefinition& d) {
       // For a formula both keys write the same member, so file order decides which text survives.
       return d.fields[0].Value.str() + " " + d.fields[1].Value.str();
     },
     "b+2 a+1"},
    {"IncrementMethod 2 renders each label", "[Printer1]\nIncrementMethod=2\n", 1,
     [](const LabelDefinition& d) { return n(d.IncrementMethod) + n(d.renderEachLabel); }, "21"},
    {"IncrementMethod 0", "[Printer1]\nIncrementMethod=1\nIncrementMethod=0\n", 1,
     [](const LabelDefinition& d) { return n(d.IncrementMethod) + n(d.renderEachLabel); }, "00"},
    {"barcode check and options",
     "[Barcode1]\nCheck=1\nSymbology=50\n[Barcode2]\nSymbology=50\n"
     "[Barcode3]\nSymbology=67\nOptions=3\n[Barcode4]\nCheck=1\n",
     1,
     [](const LabelDefinition& d) {
       // Check=1 stands before Symbology in the first section and still counts: 50 gives 10 with
       // the check and 9 without. Symbology 67 with Options=3 gives 5, and a section with Check
       // alone gives 1.
       std::string s;
       for (int i = 0; i < d.fieldCount; ++i) s += n(d.fields[i].BarcodeType) + " ";
       return s;
     },
     "10 9 5 1 "},
    {"HIBCType sets hasHibc", "[Barcode1]\nHIBCType=0\n[Barcode2]\nHIBCType=3\n", 1,
     [](const LabelDefinition& d) { return n(d.fields[1].HIBCType) + n(d.hasHibc); }, "31"},
    {"RestoreAfterPrint", "[Variable1]\nRestoreAfterPrint=0\n[Variable2]\nRestoreAfterPrint=1\n", 1,
     [](const LabelDefinition& d) {
       // The stored flag is the reverse of the header's: RestoreAfterPrint=0 sets updateAfterPrint
       // to 1, and 1 sets it to 0.
       return n(d.fields[0].updateAfterPrint) + n(d.fields[1].updateAfterPrint);
     },
     "10"},
    {"file bases", "[Variable1]\nSerialFile=a.b.srl\nComWatchFile=scale\n", 1,
     [](const LabelDefinition& d) {
       // The extension is cut at the last dot, so a.b.srl keeps "a.b", and a name without a dot
       // passes unchanged.
       return d.fields[0].SerialFile.str() + " " + d.fields[0].ComWatchFile.str();
     },
     "a.b scale"},
    {"RepeatPrompts: the last one decides",
     "[Variable1]\nRepeatPrompts=1\n[Variable2]\n"
     "RepeatPrompts=0\n",
     1, [](const LabelDefinition& d) { return n(d.repeatPromptMode); }, "1"},
    {"no RepeatPrompts", "[Variable1]\n", 1,
     [](const LabelDefinition& d) { return n(d.repeatPromptMode); }, "0"},
    // Texts: blanks, capacities, long lines.
    {"value keeps trailing blanks", "[Variable1]\nValue=   ab  \n", 1,
     [](const LabelDefinition& d) { return d.fields[0].Value.str(); }, "ab  "},
    {"name is cut at 20", "[Variable1]\nName=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n", 1,
     [](const LabelDefinition& d) { return d.fields[0].Name.str(); }, "ABCDEFGHIJKLMNOPQRST"},
    {"a long line comes in pieces of 198",
     "[Variable1]\nValue="
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaName=Tail\n",
     1,
     [](const LabelDefinition& d) {
       // "Value=" and the letters after it fill one piece of 198 characters, so Name=Tail starts
       // the next piece and is read as a line of its own. The value is then cut from 192 letters
       // to the 179 that the member holds.
       return n(static_cast<long>(d.fields[0].Value.size())) + " " + d.fields[0].Name.str();
     },
     "179 Tail"},
    {"key letter case is ignored", "[variable1]\nNAME=x\nmaxLENGTH=7\n", 1,
     [](const LabelDefinition& d) { return d.fields[0].Name.str() + n(d.fields[0].MaxLength); },
     "x7"},
};

// Loads each row as a file of its own and compares the return value, then the observed text.
// SCOPED_TRACE puts the row's name into a failure message, since all rows share the same
// assertions.
TEST_F(HeaderReaderTest, KeyReaders) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    console::resetConsole();
    // A load leaves some members as they were when the header lacks their key, so without this
    // reset a row could see values from an earlier one.
    label::resetLabel();
    write("case.hdr", std::string(kGeneral) + c.lines);
    // A wrong return value ends the whole test here, and later rows do not run; a wrong observed
    // text below is reported and the loop goes on.
    ASSERT_EQ(label::loadLabelHeader(label::current(), "case", console::displaySink()),
              c.wantResult);
    // A failed load leaves the tables empty, so an observer reading fields[0] would have no
    // element to read.
    if (c.wantResult == 1) {
      EXPECT_EQ(c.observe(label::current()), c.want);
    }
  }
}

TEST_F(HeaderReaderTest, HandWrittenHeaderLoadsEveryMember) {
  copyFixture("hand.hdr");
  // The capital letters are deliberate input: the file is looked up in lower case as hand.hdr,
  // while labelName keeps the caller's spelling.
  ASSERT_EQ(label::loadLabelHeader(label::current(), "HAND", console::displaySink()), 1);
  const LabelDefinition& d = label::current();
  EXPECT_EQ(d.labelName, "HAND");
  EXPECT_EQ(d.Unit, 1);
  EXPECT_EQ(d.LabelWidth, 400);
  EXPECT_EQ(d.LabelHeight, 250);
  EXPECT_EQ(d.HorzNumber, 2);
  EXPECT_EQ(d.HorzGap, 13);
  EXPECT_EQ(d.Repeat, 3);
  EXPECT_EQ(d.quantitySource, label::SourceKeyboard);
  EXPECT_EQ(d.QuantityDetail, "");
  EXPECT_EQ(d.PrinterType, 12);
  EXPECT_EQ(d.PrinterDriver, "PZ");
  EXPECT_EQ(d.IncrementMethod, 2);
  EXPECT_EQ(d.renderEachLabel, 1);
  EXPECT_EQ(d.portIndex, 1);
  EXPECT_EQ(d.Speed, "4");
  EXPECT_EQ(d.Temperature, "15  ");
  EXPECT_EQ(d.fiscalStart, 1711843200);  // 2024-03-31 00:00 UTC
  EXPECT_EQ(d.hasGraphics, 1);
  EXPECT_EQ(d.hasHibc, 1);
  // The label's mode has three values in these tests: 0 without the key, 1 when the last
  // RepeatPrompts is 0, and 2 here, where a field has it set to 1.
  EXPECT_EQ(d.repeatPromptMode, 2);
  EXPECT_EQ(d.quantityText, "1");
  // Equal to the DPI of the one printer entry, and the value that turns the font widths below into
  // dots.
  EXPECT_DOUBLE_EQ(d.currentDpi, 203.2);

  ASSERT_EQ(d.printerCount, 1);
  const label::PrinterSettings& p = d.printers[0];
  EXPECT_EQ(p.printerNumber, 1);
  EXPECT_DOUBLE_EQ(p.DPI, 203.2);
  EXPECT_EQ(p.xyUnits, 1);
  EXPECT_EQ(p.xDirection, 1);
  EXPECT_EQ(p.yDirection, 0);
  EXPECT_EQ(p.xyZeroPadded, 4);
  EXPECT_EQ(p.xyFormatType, 0);
  EXPECT_EQ(p.xyDecimalPlaces, 2);
  // The four corners hold different values, so a reader that mixed up their order would fail here.
  // The same goes for the seven C128 strings below.
  EXPECT_EQ(p.cornerRotation[0], 1);
  EXPECT_EQ(p.cornerRotation[1], 2);
  EXPECT_EQ(p.cornerRotation[2], 3);
  EXPECT_EQ(p.cornerRotation[3], 4);
  EXPECT_EQ(p.C128Fnc1, ">8");
  EXPECT_EQ(p.C128StartA, ">9");
  EXPECT_EQ(p.C128StartB, ">:");
  EXPECT_EQ(p.C128StartC, ">;");
  EXPECT_EQ(p.C128SwitchA, ">7");
  EXPECT_EQ(p.C128SwitchB, ">6");
  EXPECT_EQ(p.C128SwitchC, ">5");

  ASSERT_EQ(d.fontCount, 2);
  const label::FontMetrics& proportional = d.fonts[0];
  EXPECT_EQ(proportional.printerNumber, 1);
  EXPECT_EQ(proportional.fontNumber, 2);
  EXPECT_EQ(proportional.CharSet, 255);
  EXPECT_EQ(proportional.proportional, 1);
  // Dots are rounded to the nearest: 100 thousandths are 20.32, 50 are 10.16 and 200 are 40.64,
  // which gives 20, 10 and 41.
  EXPECT_EQ(proportional.charWidths[0], 20);    // 100 thousandths at 203.2 dpi
  EXPECT_EQ(proportional.charWidths[1], 10);    // 50
  EXPECT_EQ(proportional.charWidths[31], 41);   // "00c8": 200
  EXPECT_EQ(proportional.charWidths[223], 10);  // row W6
  const label::FontMetrics& fixed = d.fonts[1];
  EXPECT_EQ(fixed.fontNumber, 3);
  EXPECT_EQ(fixed.proportional, 0);
  EXPECT_EQ(fixed.charWidths[0], 10);
  EXPECT_EQ(fixed.charWidths[1], 2);

  // Seven variables, the Text8 section of its own, and the quantity prompt.
  ASSERT_EQ(d.fieldCount, 9);
  const LabelField& product = field(0);
  EXPECT_EQ(product.FieldKind, label::FieldText);
  EXPECT_EQ(product.SourceType, label::SourceFixed);
  EXPECT_EQ(product.Name, "Product");
  EXPECT_EQ(product.Value, "Widget 500");
  EXPECT_EQ(product.MaxLength, 205);
  EXPECT_EQ(product.MinLength, 0);
  EXPECT_EQ(product.Prompt, "Product:");
  EXPECT_EQ(product.OutputFormat, "###-###");
  EXPECT_EQ(product.RepeatPrompts, 1);
  EXPECT_EQ(product.Font, 2);
  EXPECT_EQ(product.Repeat, 3);
  EXPECT_EQ(product.MaxLines, 1);
  EXPECT_EQ(product.WordWrap, 1);

  const LabelField& best = field(1);
  EXPECT_EQ(best.SourceType, label::SourceDate);
  EXPECT_EQ(best.Name, "BestBefore");
  EXPECT_EQ(best.dateFormat, 5);
  EXPECT_EQ(best.Offset, "10");
  EXPECT_EQ(best.OffsetUnits, 1);
  EXPECT_EQ(best.FieldKind, label::FieldText);
  // Positions are in model units, the same hundredths of an inch as the label's size, not in
  // printer dots.
  EXPECT_EQ(best.xOrigin, 50);
  EXPECT_EQ(best.yOrigin, 100);
  EXPECT_EQ(best.Rotation, label::Rotate270);
  EXPECT_EQ(best.Alignment, label::AlignRight);
  EXPECT_EQ(best.MaxLines, 3);
  EXPECT_EQ(best.WordWrap, 0);
  EXPECT_EQ(best.LineWidth, 200);
  EXPECT_EQ(best.Font, 3);  // the Text section after the Paragraph

  const LabelField& price = field(2);
  EXPECT_EQ(price.SourceType, label::SourceDatabase);
  EXPECT_EQ(price.Table, "prices");
  EXPECT_EQ(price.OutputField, "PRICE");
  EXPECT_EQ(price.SearchValue1, "Product");
  EXPECT_EQ(price.updateAfterPrint, 1);
  EXPECT_EQ(price.Increment, -2);
  EXPECT_EQ(price.FieldKind, label::FieldBarcode);
  EXPECT_EQ(price.BarcodeType, 4);
  EXPECT_EQ(price.HIBCType, 1);

  const LabelField& serial = field(3);
  EXPECT_EQ(serial.SourceType, label::SourceSerialFile);
  EXPECT_EQ(serial.SerialFile, "lot");
  EXPECT_EQ(serial.Increment, 1);
  EXPECT_EQ(serial.Value, "A0099");
  EXPECT_EQ(serial.FieldKind, label::FieldGraphic);
  EXPECT_EQ(serial.xOrigin, 10);
  EXPECT_EQ(serial.yOrigin, 20);
  // The end is the origin plus the section's size, 10 + 100 across and 20 + 50 down.
  EXPECT_EQ(serial.xEnd, 110);
  EXPECT_EQ(serial.yEnd, 70);
  EXPECT_EQ(serial.Rotation, label::Rotate90);
  EXPECT_EQ(serial.Stretch, 0);

  EXPECT_EQ(field(4).SourceType, label::SourceCommWatch);
  EXPECT_EQ(field(4).ComWatchFile, "scale");
  EXPECT_EQ(field(5).SourceType, label::SourceTime);
  EXPECT_EQ(field(5).timeFormat, 4);
  EXPECT_EQ(field(5).Offset, "90");
  EXPECT_EQ(field(6).SourceType, label::SourceFormula);
  EXPECT_EQ(field(6).Value, "Price+1");
  EXPECT_EQ(field(6).Font, 2);

  // With no variable waiting to be completed, the Text section makes a field itself. It has no
  // name and the default MaxLength of 5.
  const LabelField& orphan = field(7);
  EXPECT_EQ(orphan.Name, "");
  EXPECT_EQ(orphan.Font, 3);
  EXPECT_EQ(orphan.MaxLength, 5);

  // The reader adds this field because the quantity comes from the keyboard. No section describes
  // it; its prompt text is fixed, and its repeat matches the label's.
  const LabelField& quantity = field(8);
  EXPECT_EQ(quantity.SourceType, label::SourceKeyboard);
  EXPECT_EQ(quantity.FieldKind, label::FieldText);
  EXPECT_EQ(quantity.MaxLength, 5);
  EXPECT_EQ(quantity.Prompt, "[Label Qty]:");
  EXPECT_EQ(quantity.Repeat, 3);
  EXPECT_EQ(quantity.MaxLines, 1);
  EXPECT_EQ(quantity.WordWrap, 1);
}

TEST_F(HeaderReaderTest, CrLfAndLfLoadAlike) {
  std::string text = readFixture("hand.hdr");
  // Guards the test itself: if the fixture lost its CR characters, both files would be identical
  // and the comparison would prove nothing.
  ASSERT_NE(text.find("\r\n"), std::string::npos);
  write("crlf.hdr", text);
  std::string lf;
  for (char c : text) {
    if (c != '\r') lf.push_back(c);
  }
  write("lf.hdr", lf);
  ASSERT_EQ(label::loadLabelHeader(label::current(), "crlf", console::displaySink()), 1);
  // This has to be a copy. The next load overwrites the shared label, and a reference would
  // compare the second result with itself.
  const LabelDefinition crlfLabel = label::current();
  ASSERT_EQ(label::loadLabelHeader(label::current(), "lf", console::displaySink()), 1);
  const LabelDefinition& lfLabel = label::current();
  ASSERT_EQ(lfLabel.fieldCount, crlfLabel.fieldCount);
  for (int i = 0; i < lfLabel.fieldCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lfLabel.fields[i].Name, crlfLabel.fields[i].Name);
    EXPECT_EQ(lfLabel.fields[i].Value, crlfLabel.fields[i].Value);
    EXPECT_EQ(lfLabel.fields[i].Prompt, crlfLabel.fields[i].Prompt);
  }
  // Trailing blanks belong to the value, so removing the line end must not trim them as well.
  EXPECT_EQ(lfLabel.Temperature, "15  ");
  EXPECT_EQ(lfLabel.fonts[0].charWidths[31], crlfLabel.fonts[0].charWidths[31]);
}

// Checks that an object section completes the variable before it: the fixture yields two fields,
// each with both a source and a kind.
TEST_F(HeaderReaderTest, SectionOrderMakesFields) {
  copyFixture("two_fields.hdr");
  ASSERT_EQ(label::loadLabelHeader(label::current(), "two_fields", console::displaySink()), 1);
  const LabelDefinition& d = label::current();
  ASSERT_EQ(d.fieldCount, 2);
  EXPECT_EQ(field(0).Name, "Code");
  EXPECT_EQ(field(0).FieldKind, label::FieldText);
  EXPECT_EQ(field(0).SourceType, label::SourceKeyboard);
  EXPECT_EQ(field(0).Font, 1);
  EXPECT_EQ(field(1).Name, "Barcode");
  EXPECT_EQ(field(1).FieldKind, label::FieldBarcode);
  EXPECT_EQ(field(1).BarcodeType, 9);
  EXPECT_EQ(field(1).Value, "12345");
  EXPECT_EQ(d.fonts[0].charWidths[0], 12);  // 40 thousandths at 300 dpi
}

TEST_F(HeaderReaderTest, QuantityPromptIsTheLastField) {
  copyFixture("quantity.hdr");
  ASSERT_EQ(label::loadLabelHeader(label::current(), "quantity", console::displaySink()), 1);
  const LabelDefinition& d = label::current();
  ASSERT_EQ(d.fieldCount, 2);
  EXPECT_EQ(field(0).Name, "Item");
  EXPECT_EQ(field(1).Prompt, "[Label Qty]:");
  EXPECT_EQ(field(1).SourceType, label::SourceKeyboard);
  EXPECT_EQ(field(1).MaxLength, 5);
  EXPECT_EQ(field(1).Repeat, 2);
  EXPECT_EQ(d.QuantityDetail, "");
}

// Counts stay 0, yet each table has one zeroed entry, so element 0 can be read after any
// successful load. A failed load differs: it leaves the field table empty.
TEST_F(HeaderReaderTest, EmptyHeaderStillHasTables) {
  write("empty.hdr", kGeneral);
  ASSERT_EQ(label::loadLabelHeader(label::current(), "empty", console::displaySink()), 1);
  const LabelDefinition& d = label::current();
  EXPECT_EQ(d.fieldCount, 0);
  EXPECT_EQ(d.fontCount, 0);
  EXPECT_EQ(d.printerCount, 0);
  ASSERT_GE(d.fields.size(), 1u);
  ASSERT_GE(d.fonts.size(), 1u);
  ASSERT_GE(d.printers.size(), 1u);
  EXPECT_EQ(d.fields[0].Name, "");
  EXPECT_EQ(d.fonts[0].charWidths[0], 0);
  EXPECT_EQ(d.printers[0].DPI, 0.0);
}

TEST_F(HeaderReaderTest, ObjectSectionsWithoutVariablesGrowTheTable) {
  std::string header = std::string(kGeneral) + "[Label]\nQuantityDatasource=3\n[Variable1]\n";
  for (int i = 0; i < 40; ++i) {
    // Text and Graphic alternate, so Text number i becomes field 2 * i: Text39, with Font 39, is
    // field 78, Graphic39 is field 79 and the quantity prompt follows at 80.
    header += "[Text" + std::to_string(i) + "]\nFont=" + std::to_string(i) + "\n";
    header += "[Graphic" + std::to_string(i) + "]\nxOrigin=1\n";
  }
  write("many.hdr", header);
  ASSERT_EQ(label::loadLabelHeader(label::current(), "many", console::displaySink()), 1);
  const LabelDefinition& d = label::current();
  // The variable takes the first Text; every later object section is a field.
  ASSERT_EQ(d.fieldCount, 1 + 79 + 1);
  EXPECT_EQ(field(0).Font, 0);
  EXPECT_EQ(field(0).FieldKind, label::FieldText);
  EXPECT_EQ(field(1).FieldKind, label::FieldGraphic);
  EXPECT_EQ(field(78).Font, 39);
  EXPECT_EQ(field(80).Prompt, "[Label Qty]:");
}

TEST_F(HeaderReaderTest, KeysBeforeTheFirstSectionAreIgnored) {
  // The same Colour key inside a section would be an unknown entry and fail the load; ahead of the
  // first section it is skipped, as is a line without an equals sign.
  write("pre.hdr", std::string("Colour=red\nno equals here\n") + kGeneral);
  EXPECT_EQ(label::loadLabelHeader(label::current(), "pre", console::displaySink()), 1);
}

// Two loads without a reset between them show which members a load restores to defaults and which
// it carries over. A key missing from the second header can therefore still have a value from the
// first.
TEST_F(HeaderReaderTest, ResetsLabelWideStateButKeepsUnsetKeys) {
  write("first.hdr", std::string(kGeneral) +
                         "Unit=1\n[Label]\nHorzNumber=3\nRepeat=4\nQuantityDatasource=7\n"
                         "[Printer1]\nSpeed=6\nIncrementMethod=1\n[Graphic1]\n");
  write("second.hdr", kGeneral);
  ASSERT_EQ(label::loadLabelHeader(label::current(), "first", console::displaySink()), 1);
  ASSERT_EQ(label::loadLabelHeader(label::current(), "second", console::displaySink()), 1);
  const LabelDefinition& d = label::current();
  EXPECT_EQ(d.Unit, 0);
  EXPECT_EQ(d.HorzNumber, 1);
  EXPECT_EQ(d.Repeat, 1);
  EXPECT_EQ(d.IncrementMethod, 0);
  EXPECT_EQ(d.renderEachLabel, 0);
  EXPECT_EQ(d.hasGraphics, 0);
  EXPECT_EQ(d.fieldCount, 0);
  // Keys the second header does not have keep the first label's values.
  EXPECT_EQ(d.Speed, "6");
  // Carried over from QuantityDatasource=7 in the first header, which is stored as SourceFixed.
  EXPECT_EQ(d.quantitySource, label::SourceFixed);
  EXPECT_EQ(d.labelName, "second");
}

// Shared by the two tests on failures. With row -1 the text is expected on standard error, and an
// empty text there stands for a failure without any message. The test with its own sink ignores
// row and takes text as the full message.
struct FailureCase {
  const char* file;
  int row;           // display row holding the text; -1 for none
  const char* text;  // what the row shows (up to 40 columns), or what was written out
};

TEST_F(HeaderReaderTest, FailuresShowTheirTexts) {
  const FailureCase cases[] = {
      {"unknown_section.hdr", -1, "\nERROR: Unknown Section : [Labels]"},
      {"unknown_entry.hdr", 3, "Error - Unknown entry: Colour = dark red"},
      {"bad_identification.hdr", 3, "Error - Unknown File Identification: 123"},
      {"no_identification.hdr", 3, "Error: Incompatible label format"},
      {"version3.hdr", -1, ""},
      {"port_lpt2.hdr", -1, ""},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.file);
    console::resetConsole();
    copyFixture(c.file);
    // Drops the four characters of ".hdr", since the loader adds the extension to a name without a
    // dot.
    const std::string name = std::string(c.file).substr(0, std::string(c.file).size() - 4);
    // Google Test allows one capture of standard error at a time, so each pass must fetch the
    // output before the next begins.
    testing::internal::CaptureStderr();
    EXPECT_EQ(label::loadLabelHeader(label::current(), name, console::displaySink()), 0);
    const std::string written = testing::internal::GetCapturedStderr();
    if (c.row >= 0) {
      std::string row = console::screenRow(c.row);
      std::string want = c.text;
      // A screen row has full width, so the expected text is padded with blanks. The
      // identification message already fills 40 columns with "123", the part of 12345 that fits.
      want.resize(console::kColumns, ' ');
      EXPECT_EQ(row, want);
      EXPECT_EQ(written, "");
    } else {
      EXPECT_EQ(written, c.text);
      // The second condition limits the loop to cases without a text: a silent failure must leave
      // the display blank as well.
      for (int r = 0; r < console::kRows && *c.text == '\0'; ++r) {
        EXPECT_EQ(console::screenRow(r), std::string(console::kColumns, ' '));
      }
    }
    // Nothing of a failed load remains but the label-wide values.
    EXPECT_EQ(label::current().fieldCount, 0);
    EXPECT_EQ(label::current().fontCount, 0);
    EXPECT_EQ(label::current().printerCount, 0);
    EXPECT_TRUE(label::current().fields.empty());
    // The name is set even when the load fails, so it tells which header was tried.
    EXPECT_EQ(label::current().labelName, name);
  }
}

TEST_F(HeaderReaderTest, FailuresGoToTheSinkTheReaderIsHanded) {
  // The texts the display would show, as values, and nothing on the display.
  const FailureCase cases[] = {
      {"unknown_section.hdr", -1, "\nERROR: Unknown Section : [Labels]"},
      {"unknown_entry.hdr", 3, "Error - Unknown entry: Colour = dark red"},
      // Whole, where the display cuts it at its 40 columns.
      {"bad_identification.hdr", 3, "Error - Unknown File Identification: 12345"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.file);
    console::resetConsole();
    copyFixture(c.file);
    const std::string name = std::string(c.file).substr(0, std::string(c.file).size() - 4);
    console::CollectedSink sink;
    testing::internal::CaptureStderr();
    EXPECT_EQ(label::loadLabelHeader(label::current(), name, sink), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Comparing the whole list also proves that a failure sends exactly one message, with its
    // leading line break where it has one.
    EXPECT_EQ(sink.messages, std::vector<std::string>{c.text});
    for (int r = 0; r < console::kRows; ++r) {
      EXPECT_EQ(console::screenRow(r), std::string(console::kColumns, ' '));
    }
  }
}

TEST_F(HeaderReaderTest, UnknownEntryStopsReadingAtOnce) {
  write("stop.hdr", std::string(kGeneral) + "[Label]\nHorzNumber=2\nBogus=1\nHorzNumber=5\n");
  EXPECT_EQ(label::loadLabelHeader(label::current(), "stop", console::displaySink()), 0);
  // Still the value read before the bad key. The later HorzNumber=5 is not reached, and a failed
  // load does not undo label-wide values already stored.
  EXPECT_EQ(label::current().HorzNumber, 2);
}

TEST_F(HeaderReaderTest, MissingFileReportsAndFails) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(label::loadLabelHeader(label::current(), "Nothing", console::displaySink()), 0);
  // The two messages that the next test collects separately, written one after the other; together
  // they make the empty line in the middle.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nError opening file (nothing.hdr)\n\n314: Error");
  EXPECT_EQ(label::current().labelName, "Nothing");
}

TEST_F(HeaderReaderTest, AMissingFileIsReportedToTheSinkTheReaderIsHanded) {
  console::CollectedSink sink;
  testing::internal::CaptureStderr();
  EXPECT_EQ(label::loadLabelHeader(label::current(), "Nothing", sink), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sink.messages,
            (std::vector<std::string>{"\nError opening file (nothing.hdr)\n", "\n314: Error"}));
}

TEST_F(HeaderReaderTest, NameWithADotIsUsedUnchanged) {
  write("label.txt", kGeneral);
  // A dot in the name keeps ".hdr" from being added, but the name is still put in lower case, so
  // LABEL.TXT opens label.txt.
  EXPECT_EQ(label::loadLabelHeader(label::current(), "LABEL.TXT", console::displaySink()), 1);
}

TEST_F(HeaderReaderTest, ControlBytesAndHighBytesInValues) {
  // Bytes from 128 up are characters; a NUL or any control byte ends the line.
  write("bytes.hdr", std::string(kGeneral) + "[Variable1]\nValue=caf\xe9\nPrompt=ab" +
                         std::string(1, '\0') + "cd\nName=x\x1a" + "y\n");
  ASSERT_EQ(label::loadLabelHeader(label::current(), "bytes", console::displaySink()), 1);
  EXPECT_EQ(field(0).Value, "caf\xe9");
  EXPECT_EQ(field(0).Prompt, "ab");
  EXPECT_EQ(field(0).Name, "x");
}

// The last line must count even though the file ends without a line break after it.
TEST_F(HeaderReaderTest, FileWithoutFinalLineEnd) {
  write("noend.hdr", std::string(kGeneral) + "[Variable1]\nName=Last");
  ASSERT_EQ(label::loadLabelHeader(label::current(), "noend", console::displaySink()), 1);
  EXPECT_EQ(field(0).Name, "Last");
}

TEST_F(HeaderReaderTest, LongLinesAcrossTheReadBuffer) {
  // Lines of every length around the piece size, through more than one buffer.
  std::string header = std::string(kGeneral) + "[Variable1]\n";
  // Lengths run from 2 to 401 characters before the line end, so many lines are split into pieces.
  // None of the pieces contains an equals sign, so they are skipped, and a lost or shifted byte
  // would show in the final Name.
  for (int i = 0; i < 2000; ++i)
    header += "; " + std::string(static_cast<std::size_t>(i % 400), 'x') + "\r\n";
  header += "Name=End\r\n";
  write("long.hdr", header);
  ASSERT_EQ(label::loadLabelHeader(label::current(), "long", console::displaySink()), 1);
  EXPECT_EQ(field(0).Name, "End");
}

}  // namespace

// The tables stop at what a label can use: a header past a limit is refused at the
// section that would pass it, with its line; up to the limit it loads. A Text
// section that completes its variable's field takes no entry of its own.
TEST_F(HeaderReaderTest, TablesStopAtTheirLimits) {
  struct LimitCase {
    const char* section;  // repeated after the General section (3 lines)
    int lines;            // lines of one repetition
    int limit;
    const char* table;
  };
  const LimitCase cases[] = {{"[Variable]\n[Text]\n", 2, 2000, "2000 fields"},
                             {"[Font1.1]\n", 1, 256, "256 fonts"},
                             {"[Printer1]\n", 1, 16, "16 printers"}};
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.section);
    std::string header = kGeneral;
    for (int i = 0; i < c.limit; ++i) header += c.section;
    write("full.hdr", header);
    EXPECT_EQ(label::loadLabelHeader(label::current(), "full", console::displaySink()), 1);
    header += c.section;
    write("over.hdr", header);
    testing::internal::CaptureStderr();
    EXPECT_EQ(label::loadLabelHeader(label::current(), "over", console::displaySink()), 0);
    // The first line of a repetition is the section that goes past the limit. Its line number is 3
    // + limit * lines + 1, which is 4004 for the fields, 260 for the fonts and 20 for the
    // printers.
    const std::string first = std::string(c.section).substr(0, std::string(c.section).find('\n'));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nERROR: Too many sections : " + first + " at line " +
                  std::to_string(3 + c.limit * c.lines + 1) +
                  " of over.hdr (a label holds at most " + c.table + ")\n");
    // The preceding load left a full label in the shared state, so this also shows that a refused
    // header clears the earlier fields.
    EXPECT_TRUE(label::current().fields.empty());
  }
}
