// The program's preview from the command line: the pictures and their lines, the
// commands it does not draw, malformed jobs, and /PREVIEW after a batch run.
#include <gtest/gtest.h>

#include "preview_test_util.h"

namespace {

using preview_test::PreviewTest;
using preview_test::readFile;
using preview_test::writeFile;

TEST_F(PreviewTest, OnePicturePerLabelNamedInOneLineEach) {
  // The first format only sets the printer up (size, speed): it prints no label,
  // and its size holds for the labels after it.
  writeFile("job.zpl",
            "^XA^PW400^LL200^PR4~SD15^XZ\r\n"
            "^XA^FO10,10^GB50,50,50^FS^PQ3^XZ\n"
            "^XA^FO10,10^GB20,20,20^FS^XZ\n");
  ASSERT_EQ(preview_test::preview("job.zpl", "-o out"), 0) << readFile("err.txt");
  // Numbering counts printed labels, not formats: the setup format takes no number, so the second
  // ^XA block becomes label 1. ^PQ3 still gives one picture, with the 3 reported as its quantity.
  EXPECT_EQ(readFile("out.txt"),
            "out/label-0001.png: label 1, 400 x 200 dots, quantity 3\n"
            "out/label-0002.png: label 2, 400 x 200 dots, quantity 1\n");
  EXPECT_EQ(readFile("err.txt"), "");
  // The second picture is the one measured because its own format names no size; 400 dots across
  // can only come from the setup format.
  const preview_test::Dots d = preview_test::dotsOf("out/label-0002.png");
  EXPECT_EQ(d.width, 400);
  // A 20-dot box at 10 covers dots 10 to 29, so 30 is the first white one. at() is also false
  // outside the picture, so a white check alone would pass on an unreadable picture; the black
  // ones guard against that.
  EXPECT_TRUE(d.at(10, 10) && d.at(29, 29) && !d.at(30, 30));
}

TEST_F(PreviewTest, FourBySixInchesWhenTheJobGivesNoSize) {
  writeFile("job.zpl", "^XA^FO0,0^GB10,10,10^FS^XZ");
  // The default size is 4 x 6 inches times the resolution: 4 x 203 = 812 and 6 x 203 = 1218 with
  // no option, 4 x 300 = 1200 and 6 x 300 = 1800 at 300 dpi.
  const struct {
    const char* dpi;
    const char* line;
  } kSizes[] = {{"", "label-0001.png: label 1, 812 x 1218 dots, quantity 1\n"},
                {"--dpi 300", "label-0001.png: label 1, 1200 x 1800 dots, quantity 1\n"},
                {"--dpi 600", "label-0001.png: label 1, 2400 x 3600 dots, quantity 1\n"}};
  for (const auto& c : kSizes) {
    SCOPED_TRACE(c.dpi);
    ASSERT_EQ(preview_test::preview("job.zpl", c.dpi), 0);
    EXPECT_EQ(readFile("out.txt"), c.line);
  }
}

TEST_F(PreviewTest, CommandsNotDrawnAreListedOncePerJob) {
  writeFile("job.zpl",
            "^XA^PW100^LL100^FO1,1^GB5,5,5^FS^XZ\n"
            "^XA^FO1,1^GB5,5,5^FS^SN001,1,Y^FS^XZ\n"
            "^XA^FO1,1^GB5,5,5^FS^SN002,1,Y^FS^LS10^XZ\n");
  ASSERT_EQ(preview_test::preview("job.zpl"), 0);
  // ^SN stands in labels 2 and 3 but is reported only where it first occurs; ^LS first occurs in
  // label 3. Commands left out do not fail the run, so the status above is still 0.
  EXPECT_EQ(readFile("err.txt"), "^SN not drawn, label 2\n^LS not drawn, label 3\n");
}

TEST_F(PreviewTest, MalformedJobNamesTheLabelAndTheByteOffset) {
  // Offsets count from 0 over the whole job, line ends included. In the first job 24 bytes precede
  // the second ^XA and 19 follow, so byte 43 is the end of the text. In the second, '#' is byte
  // 28, and the label is still 1 because the empty ^XA^XZ before it is not counted.
  const struct {
    const char* name;
    const char* zpl;
    const char* message;
  } kJobs[] = {
      {"no end of label", "^XA^FO1,1^GB5,5,5^FS^XZ\n^XA^FO1,1^FDtext^FS",
       "job.zpl: malformed job, label 2, byte 43: the job ends inside a label (no ^XZ)"},
      {"bad graphic data", "^XA^XZ^XA^FO0,0^GFA,4,4,2,FF#0FFFF^FS^XZ",
       "job.zpl: malformed job, label 1, byte 28: the byte '#' in graphic data"},
      {"graphic without sizes", "~DGLOGO,10\n^XA^XZ",
       "job.zpl: malformed job, label 1, byte 0: ~DG without its sizes"},
      {"prefix at the end", "^XA^FO1,1^GB5,5,5^FS^XZ^",
       "job.zpl: malformed job, label 2, byte 23: the job ends inside a command"},
      // Jobs of other printer languages and other text hold no label to draw.
      {"a Datamax job", "\x02L\r\nD11\r\n121100000100010Part 42\r\nE\r\n",
       "job.zpl: not a ZPL job (no ^XA in it)"},
      {"a SATO job",
       "\x1b"
       "A\x1bH0100\x1bV0050\x1bL0202\x1bXMPart 42\x1bQ1\x1bZ",
       "job.zpl: not a ZPL job (no ^XA in it)"},
      {"plain text", "Dear customer,\nyour order ships today.\n",
       "job.zpl: not a ZPL job (no ^XA in it)"},
  };
  for (const auto& c : kJobs) {
    SCOPED_TRACE(c.name);
    // The text is passed as a C string, which ends at its first zero byte, so a job added to this
    // table cannot contain one.
    writeFile("job.zpl", c.zpl);
    EXPECT_EQ(preview_test::preview("job.zpl"), 2);
    EXPECT_EQ(readFile("err.txt"), std::string("quillbox --preview: ") + c.message + "\n");
  }
}

TEST_F(PreviewTest, TheFontMissingIsSaid) {
  writeFile("job.zpl", "^XA^FO1,1^A0N,20,20^FDx^FS^XZ");
  // The variable is set in the command itself, so it holds for this one run and cannot leak into
  // later tests. The status is 1, whereas a malformed job gives 2.
  EXPECT_EQ(preview_test::run(std::string("QUILLBOX_PREVIEW_FONT=/nowhere/font.ttf '") +
                              QUILLBOX_BINARY + "' --preview job.zpl > out.txt 2> err.txt"),
            1);
  EXPECT_EQ(readFile("err.txt"),
            "quillbox --preview: the font /nowhere/font.ttf cannot be read (DejaVu Sans Condensed: "
            "apt-get install fonts-dejavu-extra)\n");
}

TEST_F(PreviewTest, InvertedLabelIsTurnedAHalfTurn) {
  writeFile("job.zpl", "^XA^PW100^LL50^POI^FO0,0^GB10,5,5^FS^XZ");
  ASSERT_EQ(preview_test::preview("job.zpl"), 0);
  const preview_test::Dots d = preview_test::dotsOf("label-0001.png");
  // On 100 x 50 dots a half turn moves (x, y) to (99 - x, 49 - y). The box over 0 to 9 and 0 to 4
  // therefore lands on 90 to 99 and 45 to 49, leaving column 89 white.
  EXPECT_TRUE(d.at(99, 49) && d.at(90, 45) && !d.at(0, 0) && !d.at(89, 45));
}

// In JFGF0, J repeats the next digit four times and G once, giving FFFFF0; the comma fills the
// row's eight digits with zeros, hence FFFFF000.
TEST_F(PreviewTest, GraphicCompressionOfTheDownload) {
  // Repeat counts (G to Y, g to z), a row ended white (,) or black (!), a row
  // repeated (:), drawn the same as the plain hexadecimal rows.
  writeFile("packed.zpl",
            "~DGA,00016,004,\r\nJFGF0,\r\n0F,\r\n!\r\n:\r\n^XA^PW64^LL8^FO0,0^XGA,1,1^FS^XZ");
  writeFile("plain.zpl",
            "~DGA,00016,004,\r\nFFFFF000\r\n0F000000\r\nFFFFFFFF\r\nFFFFFFFF\r\n"
            "^XA^PW64^LL8^FO0,0^XGA,1,1^FS^XZ");
  ASSERT_EQ(preview_test::preview("packed.zpl", "-o packed"), 0) << readFile("err.txt");
  ASSERT_EQ(preview_test::preview("plain.zpl", "-o plain"), 0);
  const preview_test::Dots packed = preview_test::dotsOf("packed/label-0001.png");
  EXPECT_EQ(preview_test::differences(packed, preview_test::dotsOf("plain/label-0001.png")),
            std::vector<std::string>{});
  // Two blank pictures would also show no differences, so known dots are checked too: five F
  // digits blacken dots 0 to 19 of the first row, and (31, 3) is the last dot of the repeated row.
  EXPECT_TRUE(packed.at(19, 0) && !packed.at(20, 0) && packed.at(31, 3));
}

TEST_F(PreviewTest, BatchRunWithPreviewDrawsTheShippingExample) {
  ASSERT_EQ(
      preview_test::run(std::string("cp '") + QUILLBOX_SOURCE_DIR + "/examples/zpl-shipping/'* ."),
      0);
  // The example as the repository holds it, whatever a user's run left in examples/.
  ASSERT_EQ(preview_test::run("rm -f quillbox.job && printf 000100 > shipser.srl"), 0);
  // The clock is fixed so that the run does not depend on the day. Success is status 1 here,
  // unlike the 0 of --preview.
  ASSERT_EQ(
      preview_test::run(std::string("QUILLBOX_CLOCK=2024-05-01T10:00:00 '") + QUILLBOX_BINARY +
                        "' /CMD ship.cmd /PREVIEW pictures > out.txt 2> err.txt"),
      1)
      << readFile("err.txt");
  EXPECT_EQ(readFile("out.txt"),
            "pictures/label-0001.png: label 1, 812 x 1218 dots, quantity 1\n"
            "pictures/label-0002.png: label 2, 812 x 1218 dots, quantity 1\n"
            "pictures/label-0003.png: label 3, 812 x 1218 dots, quantity 1\n");
  // The skip leaves the test at this point, so it comes after the checks that need no barcode
  // reader.
  if (!preview_test::haveZbar()) GTEST_SKIP() << "zbarimg is missing (apt-get install zbar-tools)";
  // The Code 128 number depends on the counter file written above: counting from 000100, the third
  // label carries 102, followed by its check digit 6.
  EXPECT_EQ(preview_test::zbar("pictures/label-0003.png"),
            "EAN-13:5901234123457\nCODE-128:00006141410000001026");
}

}  // namespace
