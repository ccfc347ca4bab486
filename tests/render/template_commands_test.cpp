/*
 * Table-driven tests that run one template command at a time and compare its result and the bytes
 * it sent to the job file. Each case changes a fresh label through process-wide state (the rh::
 * helpers and label::current()); runCommand then loads a job from that label, opens its printer
 * output, runs the command, closes the output and reads the file back. Because that state is
 * shared, a case has to make its changes inside its setUp function, which runs after the reset.
 * The last test looks instead at the coordinate offset that a run leaves behind in
 * render::jobState().
 */
#include "render/template_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "render/job_state.h"
#include "render/print_job.h"
#include "render/render_harness.h"
#include "render/template_codes.h"

namespace {

using label::SourceDate;
using label::SourceFormula;
using label::SourceKeyboard;

// Runs one command against a fresh label set up by `setUp`, in a job of its own, and
// returns what reached the job file.
struct CommandRun {
  // Stays 0, with bytes empty, when the printer output could not be opened and the command never
  // ran.
  int result = 0;
  std::string bytes;
};

CommandRun runCommand(uint8_t closing, std::string_view text, int32_t printed,
                      const std::function<void()>& setUp) {
  // The order matters: the reset clears what the case before left, basicLabel lays the common
  // starting label, and setUp changes that one. All three come before loadedLabelJob, so that the
  // job starts from the label as the case wants it.
  rh::resetAll();
  rh::basicLabel();
  setUp();
  harness::TempDir dir;
  CommandRun run;
  render::PrintJob job = render::loadedLabelJob(console::displaySink());
  if (output::openPrinterOutput(job.output, job.settings, job.label.portIndex, 100) != 1)
    return run;
  render::CommandContext context;
  context.job = &job;
  context.printed = printed;
  context.done = 1;
  context.total = 100;
  run.result = render::runTemplateCommand(closing, text, context);
  // Closed before the file is read, so that nothing the output may still hold back is missing from
  // bytes. The command's own result is handed on as the way the job ended.
  output::closePrinterOutput(job.output, run.result);
  run.bytes = harness::readFile("quillbox.job");
  return run;
}

// One row of a table. want is a std::string rather than a C string because a binary coordinate can
// contain a zero byte, at which a C string would end.
struct CommandCase {
  const char* name;
  uint8_t closing;
  const char* text;
  int32_t printed;
  std::function<void()> setUp;
  std::string want;
  int result;
};

int keyboardField(const char* name, const char* value) {
  return rh::addField(name, SourceKeyboard, value);
}
// Returns the field's index, as keyboardField does, so that a case can set further members of the
// same field through rh::field.
int barcodeField(const char* name, int type, const char* value) {
  const int i = rh::addField(name, SourceKeyboard, value);
  rh::field(i).FieldKind = label::FieldBarcode;
  rh::field(i).BarcodeType = static_cast<int16_t>(type);
  return i;
}

// The trace puts the case's name into a failure message. EXPECT rather than ASSERT lets the
// remaining rows run after one has failed.
void runTable(const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandRun run = runCommand(c.closing, c.text, c.printed, c.setUp);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.bytes, c.want);
  }
}

using render::CommandDone;
using render::CommandFailed;
using render::CommandStopJob;
using render::tplFieldValue;

TEST(FieldValueCommand, Table) {
  std::vector<CommandCase> cases = {
      {"keyboard value unchanged", tplFieldValue, "PRICE:0:0:1", 0,
       [] { keyboardField("PRICE", "12.50"); }, "12.50", CommandDone},
      {"found ignoring letter case", tplFieldValue, "price:0:0:1", 0,
       [] { keyboardField("PRICE", "12.50"); }, "12.50", CommandDone},
      {"no such field ends the job", tplFieldValue, "NONE:0:0:1", 0,
       [] { keyboardField("PRICE", "12.50"); }, "", CommandStopJob},
      {"serial increment by sequence / Repeat", tplFieldValue, "SER:0:0:3", 4,
       [] {
         // Third label of the template (the 3 in SER:0:0:3) with 4 already printed: 4 + 3 - 1 = 6
         // labels lie before it. With each number repeated on 2 labels that is 6 / 2 = 3 steps, so
         // 0041 becomes 0044.
         label::current().Repeat = 2;
         rh::field(keyboardField("SER", "0041")).Increment = 1;
       },
       "0044", CommandDone},
      {"increment of 5 per label", tplFieldValue, "SER:0:0:2", 0,
       [] { rh::field(keyboardField("SER", "A-95")).Increment = 5; }, "B-00", CommandDone},
      {"output mask", tplFieldValue, "M:0:0:1", 0,
       [] { rh::field(keyboardField("M", "ABCDEFG")).OutputFormat = "***-**"; }, "ABC-DE",
       CommandDone},
      {"mask past the value gives blanks", tplFieldValue, "M:0:0:1", 0,
       [] { rh::field(keyboardField("M", "ABC")).OutputFormat = "**-**"; }, "AB-C ", CommandDone},
      {"substring from 2, 3 characters", tplFieldValue, "S:0:0:1:2:3", 0,
       [] { keyboardField("S", "ABCDEFG"); }, "CDE", CommandDone},
      {"substring past the end", tplFieldValue, "S:0:0:1:9:3", 0,
       [] { keyboardField("S", "ABCDEFG"); }, " ", CommandDone},
      {"paragraph line 2", tplFieldValue, "P:0:0:1:2", 0,
       [] {
         const int i = keyboardField("P", "ONE TWO THREE FOUR");
         rh::field(i).MaxLines = 3;
         rh::field(i).LineWidth = 100;
       },
       "THREE FOUR", CommandDone},
      {"paragraph line, then substring", tplFieldValue, "P:0:0:1:2:0:5", 0,
       [] {
         const int i = keyboardField("P", "ONE TWO THREE FOUR");
         rh::field(i).MaxLines = 3;
         rh::field(i).LineWidth = 100;
       },
       "THREE", CommandDone},
      {"empty text field is one blank", tplFieldValue, "E:0:0:1", 0, [] { keyboardField("E", ""); },
       " ", CommandDone},
      {"empty barcode sends nothing", tplFieldValue, "B:0:0:1", 0,
       [] { barcodeField("B", 13, ""); }, "", CommandDone},
      {"interleaved 2 of 5, odd length padded", tplFieldValue, "B:0:0:1", 0,
       [] { barcodeField("B", 9, "12345"); }, "012345", CommandDone},
      {"interleaved 2 of 5 with check, even length padded", tplFieldValue, "B:0:0:1", 0,
       [] { barcodeField("B", 10, "12"); }, "012", CommandDone},
      {"Code 39 upper case", tplFieldValue, "B:0:0:1", 0, [] { barcodeField("B", 1, "abc-1"); },
       "ABC-1", CommandDone},
      {"UPC-E expanded for PZ, first digit dropped", tplFieldValue, "B:0:0:1", 0,
       [] { barcodeField("B", 14, "123456"); }, "1234500006", CommandDone},
      {"UPC-E expanded for a half-turn model", tplFieldValue, "B:0:0:1", 0,
       [] {
         // 123456 ends in 6, so it expands to 0 12345 0000 6, eleven digits without a check digit.
         // This driver and type get all eleven; the case before drops the leading 0 and sends ten.
         label::current().PrinterDriver = "PDX";
         label::current().PrinterType = 343;
         barcodeField("B", 14, "123456");
       },
       "01234500006", CommandDone},
      {"UPC-E as it is elsewhere", tplFieldValue, "B:0:0:1", 0,
       [] {
         // The same driver as in the case before but without type 343: the type, not the driver
         // alone, decides whether the six digits are expanded.
         label::current().PrinterDriver = "PDX";
         barcodeField("B", 14, "123456");
       },
       "123456", CommandDone},
      {"FNC1 and Code 128 subsets with printer sequences", tplFieldValue, "B:1:1:1", 0,
       [] {
         // The output reads SC (start in subset C), F1 (the FNC1 that the command asks for), 12 as
         // one digit pair, SB (switch to subset B), then AB.
         rh::printer1().C128Fnc1 = "F1";
         rh::printer1().C128StartC = "SC";
         rh::printer1().C128SwitchB = "SB";
         barcodeField("B", 24, "12AB");
       },
       "SCF112SBAB", CommandDone},
      {"SATO escapes in Code 128 data", tplFieldValue, "B:0:0:1", 0,
       [] {
         // A goes through as it is. b is 98 and is sent as > and 98 - 64 = 34, a double quote; the
         // control byte 31 is sent as > and 31 + 32 = 63, a question mark.
         label::current().PrinterDriver = "PS";
         barcodeField("B", 24, "Ab\x1f");
       },
       "A>\">?", CommandDone},
      {"SATO escapes bytes from 128 as the byte plus 32", tplFieldValue, "B:0:0:1", 0,
       [] {
         // The sum is kept to one byte: 128 + 32 = 160 (A0) and 200 + 32 = 232 (E8), but 240 + 32
         // = 272 wraps round to 16 (10).
         label::current().PrinterDriver = "PS";
         barcodeField("B", 24, "\x80\xc8\xf0");
       },
       ">\xa0>\xe8>\x10", CommandDone},
      {"PE escapes quotes and backslashes", tplFieldValue, "T:0:0:1", 0,
       [] {
         label::current().PrinterDriver = "PE";
         keyboardField("T", "A\"B\\C");
       },
       "A\\\"B\\\\C", CommandDone},
      {"font of character set 255: code page 850", tplFieldValue, "T:0:0:1", 0,
       [] {
         // The e with an acute accent is byte E9 in Windows-1252 and byte 82 in code page 850. The
         // next case keeps E9 because its font has another character set.
         label::current().fonts[0].CharSet = 255;
         keyboardField("T", "caf\xe9");
       },
       "caf\x82", CommandDone},
      {"other character sets unchanged", tplFieldValue, "T:0:0:1", 0,
       [] { keyboardField("T", "caf\xe9"); }, "caf\xe9", CommandDone},
      {"date code outside the table keeps the value", tplFieldValue, "D:0:0:1", 0,
       [] {
         const int i = rh::addField("D", SourceDate, "old");
         rh::field(i).dateFormat = 25;
       },
       "old", CommandDone},
      {"HIBC primary data composed", tplFieldValue, "BC:0:0:1", 0,
       [] {
         // The parts are joined as +, BC2, BC3 and BC's own value. The last character is the
         // modulo 43 check: + counts 41, A999 counts 37, ABC counts 33 and 123 counts 6, together
         // 117, and 117 mod 43 = 31, which is V.
         label::current().hasHibc = 1;
         rh::field(barcodeField("BC", 1, "123")).HIBCType = 1;
         keyboardField("BC2", "A999");
         keyboardField("BC3", "ABC");
       },
       "+A999ABC123V", CommandDone},
      {"printed form of the HIBC barcode", tplFieldValue, "XBC_HR1:0:0:1", 0,
       [] {
         // XBC_HR1 has an empty value of its own, so the text can come only from the data composed
         // for BC, here with an asterisk at both ends.
         label::current().hasHibc = 1;
         rh::field(barcodeField("BC", 1, "123")).HIBCType = 1;
         keyboardField("BC2", "A999");
         keyboardField("BC3", "ABC");
         keyboardField("XBC_HR1", "");
       },
       "*+A999ABC123V*", CommandDone},
  };
  runTable(cases);
}

TEST(FieldValueCommand, AFormulaFieldIsEvaluatedForItsLabel) {
  // Three labels printed and the second of the template would mean 3 + 2 - 1 = 4 steps of 1, so an
  // incremented result would read 46. 42 is the bare sum 40 + 2.
  const CommandRun run = runCommand(tplFieldValue, "F:0:0:2", 3, [] {
    keyboardField("A", "40");
    const int i = rh::addField("F", SourceFormula, "add(A,2)");
    rh::field(i).Increment = 1;  // a formula makes its own series: not incremented
  });
  EXPECT_EQ(run.result, CommandDone);
  EXPECT_EQ(run.bytes, "42");
}

// Lengths are those of the value as it prints: 99 incremented to 100 gives 3, and an extra of 2 on
// four characters gives 6. Check characters likewise follow the increment: 03600029144 plus 1 is
// 03600029145, whose weighted sum 3 * 14 + 16 = 58 needs 2 to reach 60. A missing field sends ten
// X and the job goes on, whereas the field value and position commands stop the job.
TEST(OtherCommands, Table) {
  std::vector<CommandCase> cases = {
      {"value length filled to 4", render::tplValueLength, "SER:4:0:1", 0,
       [] { keyboardField("SER", "0041"); }, "0004", CommandDone},
      {"value length plus extra, no fill", render::tplValueLength, "SER:1:2:1", 0,
       [] { keyboardField("SER", "0041"); }, "6", CommandDone},
      {"value length after the serial increment", render::tplValueLength, "SER:0:0:2", 0,
       [] { rh::field(keyboardField("SER", "99")).Increment = 1; }, "3", CommandDone},
      {"value length of a missing field", render::tplValueLength, "NONE:4:0:1", 0,
       [] { keyboardField("SER", "0041"); }, "XXXXXXXXXX", CommandDone},
      {"check character of UPC-A data", render::tplCheckCharacter, "U:13:1", 0,
       [] { keyboardField("U", "03600029145"); }, "2", CommandDone},
      {"check character of EAN-13 data", render::tplCheckCharacter, "U:8:1", 0,
       [] { keyboardField("U", "590123412345"); }, "7", CommandDone},
      {"check character after the increment", render::tplCheckCharacter, "U:13:2", 0,
       [] { rh::field(keyboardField("U", "03600029144")).Increment = 1; }, "2", CommandDone},
      {"check character of a missing field", render::tplCheckCharacter, "NONE:13:1", 0,
       [] { keyboardField("U", "1"); }, "XXXXXXXXXX", CommandDone},
      {"headtemp sends the temperature", render::tplSpeed, "headtemp", 0,
       [] { label::current().Temperature = "15"; }, "15", CommandDone},
      {"anything else sends the speed", render::tplSpeed, "SPEED", 0,
       [] { label::current().Speed = "4"; }, "4", CommandDone},
      {"an empty speed fails the job", render::tplSpeed, "SPEED", 0,
       [] { label::current().Speed = ""; }, "", CommandFailed},
      {"quantity zero filled to 5", render::tplQuantity, "05", 0,
       [] { label::current().quantityText = "12"; }, "00012", CommandDone},
      {"quantity as it is", render::tplQuantity, "Q", 0,
       [] { label::current().quantityText = "12"; }, "12", CommandDone},
      {"an empty quantity fails the job", render::tplQuantity, "Q", 0,
       [] { label::current().quantityText = ""; }, "", CommandFailed},
      {"graphic of a missing field is skipped", render::tplGraphic, "1:1:NONE:0", 0, [] {}, "",
       CommandDone},
  };
  runTable(cases);
}

TEST(PositionCommand, Table) {
  std::vector<CommandCase> cases = {
      {"left-aligned text at its origin", render::tplPosition, "T:0:1", 0,
       [] { rh::field(keyboardField("T", "ABC")).xOrigin = 100; }, "100", CommandDone},
      {"offset added", render::tplPosition, "T:2.5:1", 0,
       [] {
         // One decimal place, so that the half dot of 100 + 2.5 shows in the output.
         rh::printer1().xyDecimalPlaces = 1;
         rh::field(keyboardField("T", "ABC")).xOrigin = 100;
       },
       "102.5", CommandDone},
      {"right-aligned: the incremented value's width", render::tplPosition, "T:0:2", 0,
       [] {
         // The origin plus the line width less the text width: 100 + 200 - 30 = 270. Measuring 99
         // before the increment would give 280.
         const int i = keyboardField("T", "99");
         rh::field(i).Increment = 1;  // 100: three characters, 30 wide
         rh::field(i).Alignment = label::AlignRight;
         rh::field(i).xOrigin = 100;
         rh::field(i).LineWidth = 200;
       },
       "270", CommandDone},
      {"paragraph line measured with LineWidth + 1", render::tplPosition, "P:0:1:2", 0,
       [] {
         // With a width of 99 taken as it is, THREE FOUR (100 wide) would not stay on one line. It
         // does, and right alignment then puts it at 0 + 99 - 100 = -1, so a negative coordinate
         // is a valid result here.
         const int i = keyboardField("P", "ONE TWO THREE FOUR");
         rh::field(i).MaxLines = 2;
         rh::field(i).LineWidth = 99;  // + 1 holds THREE FOUR, 100 wide
         rh::field(i).Alignment = label::AlignRight;
       },
       "-1", CommandDone},
      {"binary coordinate as a block with its zero byte", render::tplPosition, "T:0:1", 0,
       [] {
         // 44 is 2C and fits one byte; the padding to 2 puts a zero byte in front. The expected
         // string is built with its length, since its first byte is that zero.
         rh::printer1().xyFormatType = 1;
         rh::printer1().xyZeroPadded = 2;
         rh::field(keyboardField("T", "A")).xOrigin = 44;
       },
       std::string("\x00\x2c", 2), CommandDone},
      {"binary block never longer than the coordinate", render::tplPosition, "T:0:1", 0,
       [] {
         // 300 is 01 2C. Although a padding of 6 is asked for, two bytes are sent.
         rh::printer1().xyFormatType = 1;
         rh::printer1().xyZeroPadded = 6;
         rh::field(keyboardField("T", "A")).xOrigin = 300;
       },
       std::string("\x01\x2c", 2), CommandDone},
      {"barcode: no coordinate", render::tplPosition, "B:0:1", 0, [] { barcodeField("B", 1, "X"); },
       "", CommandDone},
      {"no such field ends the job", render::tplPosition, "NONE:0:1", 0,
       [] { keyboardField("T", "A"); }, "", CommandStopJob},
      {"no printer 1 fails the job", render::tplPosition, "T:0:1", 0,
       [] {
         // Queued before the command runs, so that a message waiting for a key finds its Enter and
         // the test does not hang.
         console::queueKeyScript("<Enter>");
         label::current().printers[0].printerNumber = 2;
         keyboardField("T", "A");
       },
       "", CommandFailed},
  };
  runTable(cases);
}

TEST(PositionCommand, SetsTheCoordinateOffsetForLaterCommands) {
  // The middle part of the position command is the offset, and it stays in the job state after the
  // output has been closed. The graphic command below stores its own offset, 7.5, even though its
  // field is missing and nothing is drawn.
  runCommand(render::tplPosition, "T:-3.25:1", 0, [] { keyboardField("T", "A"); });
  EXPECT_DOUBLE_EQ(render::jobState().coordinateOffset, -3.25);
  runCommand(render::tplGraphic, "1:1:NONE:7.5", 0, [] {});
  EXPECT_DOUBLE_EQ(render::jobState().coordinateOffset, 7.5);
}

}  // namespace
