// Each family's download and recall commands, byte for byte, for small bitmaps; the
// model tables and the Datamax memory module; the PCX run coding.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/settings.h"
#include "graphics/graphic_job.h"
#include "graphics/graphic_writers.h"
#include "graphics_test_util.h"

namespace {

using graphics::PrinterBitmap;

// Builds a bitmap by hand from its row bytes, a set bit being a black dot. The length of rows
// should be a multiple of bytesPerRow, since the division drops a remainder.
PrinterBitmap bitmapOf(int bytesPerRow, std::vector<uint8_t> rows) {
  PrinterBitmap bitmap;
  bitmap.bytesPerRow = static_cast<int16_t>(bytesPerRow);
  bitmap.rows = static_cast<int16_t>(rows.size() / static_cast<std::size_t>(bytesPerRow));
  bitmap.bits = rows;
  // The buffer is 256 bytes longer than the rows, so its size says nothing about the height; rows
  // does.
  bitmap.bits.resize(rows.size() + 256, 0);
  bitmap.rowCache.assign(static_cast<std::size_t>(bytesPerRow) + 256, 0);
  // The same state the loader leaves: a number outside the bitmap's rows.
  bitmap.cachedRow = static_cast<int16_t>(bitmap.rows + 1);
  return bitmap;
}

// Three rows of two bytes: FF 00, 00 00, 0F 80.
PrinterBitmap threeRows() {
  // Not a multiple of eight, unlike what the loader produces, so that a writer's own handling of a
  // short block shows.
  return bitmapOf(2, {0xFF, 0x00, 0x00, 0x00, 0x0F, 0x80});
}
// The same rows and five white ones: a whole block of eight.
PrinterBitmap eightRows() {
  std::vector<uint8_t> rows = {0xFF, 0x00, 0x00, 0x00, 0x0F, 0x80};
  rows.resize(16, 0);
  return bitmapOf(2, rows);
}

// Returns all that was written to the file and closes it, so the caller must not use it again. The
// flush and rewind are required between writing to a stream and reading from it.
std::string captured(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  // An int, because a char could not tell the byte FF from EOF.
  int c = 0;
  while ((c = std::fgetc(file)) != EOF) text.push_back(static_cast<char>(c));
  std::fclose(file);
  return text;
}

// The template's coordinate offset that the writers are handed.
double coordinateOffset = 0.0;
// The printer output of the job the writers are handed: they write into a file of
// their own, never to it.
output::OutputState jobOutput;

// Runs a writer on a temporary file and returns its bytes. The writer's result is checked against
// expect, and 0 stands for a refusal. The label, settings and offset are read at the time of the
// call, so a test can change them between two downloads.
std::string download(graphics::DownloadWriter writer, const label::LabelField& field,
                     const PrinterBitmap& bitmap, int number, int expect = 1) {
  std::FILE* file = std::tmpfile();
  EXPECT_EQ(writer(field, bitmap, file, number,
                   {label::current(), console::settings(), console::displaySink(), jobOutput,
                    coordinateOffset}),
            expect);
  return captured(file);
}

// As download(), but a recall gets no bitmap: it refers to the image by number and takes the
// position from the field.
std::string recall(graphics::RecallWriter writer, const label::LabelField& field, int number) {
  std::FILE* file = std::tmpfile();
  EXPECT_EQ(writer(field, file, number,
                   {label::current(), console::settings(), console::displaySink(), jobOutput,
                    coordinateOffset}),
            1);
  return captured(file);
}

// The header expected in front of embedded PCX data. The maxima are inclusive, so 16 dots give
// xMax 15. The expected texts put the picture's width and height in dots into the two resolution
// words.
std::string pcxHeader(int xMax, int yMax, int hRes, int vRes, int bytesPerLine) {
  std::string h(128, '\0');
  h[0] = 10;
  h[1] = 3;
  h[2] = 1;
  h[3] = 1;
  auto word = [&](int at, int v) {
    h[static_cast<std::size_t>(at)] = static_cast<char>(v & 255);
    h[static_cast<std::size_t>(at) + 1] = static_cast<char>(v >> 8);
  };
  word(8, xMax);
  word(10, yMax);
  word(12, hRes);
  word(14, vRes);
  h[65] = 1;
  word(66, bytesPerLine);
  return h;
}

class WritersTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    // 100 dpi: dots equal model units, so the expected texts read plainly.
    useLabel("PZ", 0, 100);
    label::current().currentDpi = 100.0;
    // A fraction that shows where a writer truncates: 10 + 2.7 gives 12. The box below is 16 dots
    // wide and 3 high, the size of threeRows().
    coordinateOffset = 2.7;
    // Box 10,20 to 25,22 in model units.
    field = graphics_test::graphicField("logo.pcx", 10, 20, 25, 22);
  }
  // Changes only the model number. The driver stays PZ, which does not matter here because the
  // tests call each family's writer directly.
  void model(int type) { label::current().PrinterType = static_cast<int16_t>(type); }
  label::LabelField field;
};

TEST_F(WritersTest, ZplStoresHexRowsUnderAPaddedName) {
  // The name is filled up to eight characters; then come the total of 6 bytes and the 2 bytes per
  // row.
  EXPECT_EQ(download(graphics::writeZplDownload, field, threeRows(), 7),
            "~DGPIC7    ,00006,002,\r\nFF00\r\n0000\r\n0F80\r\n");
  // The comma replaces trailing white bytes, but the first byte stays: 0000 becomes "00,". The row
  // 0F80 has nothing to drop and gets no comma.
  model(6);  // rows end in a comma
  EXPECT_EQ(download(graphics::writeZplDownload, field, threeRows(), 7),
            "~DGPIC7    ,00006,002,\r\nFF,\r\n00,\r\n0F80\r\n");
  EXPECT_EQ(recall(graphics::writeZplRecall, field, 7), "^FO12,20^FR^XGPIC7    ,1,1^FS\n");
  // PIC123456 has nine characters, more than the padded width, and is neither filled up nor cut.
  EXPECT_EQ(recall(graphics::writeZplRecall, field, 123456), "^FO12,20^FR^XGPIC123456,1,1^FS\n");
}

TEST_F(WritersTest, DatamaxWritesRowsFromTheBottomUp) {
  // Each record is 80, the row's byte count and the row's bytes, and FFFF ends the image.
  model(0);  // hexadecimal, module C
  EXPECT_EQ(download(graphics::writeDatamaxDownload, field, threeRows(), 7),
            "\x02ICFPIC7\r\n80020F80\r\n80020000\r\n8002FF00\r\nFFFF\r\n");
  // The expected string needs its length, because it contains zero bytes: 9 for the command line,
  // 16 for the block after it and 12 for three records of four bytes make 37.
  model(80);  // binary, module D
  EXPECT_EQ(download(graphics::writeDatamaxDownload, field, threeRows(), 7),
            std::string("\x02IDiPIC7\r"
                        "\x00\x01\x00\x08\x00\x01\x00\x00\x00\x00\x00\x00\x00\x10\x00\x03"
                        "\x80\x02\x0F\x80\x80\x02\x00\x00\x80\x02\xFF\x00",
                        37));
  // The vertical position counts from the bottom of the label: height 100 less the box's end at 22
  // gives 0078. The horizontal one is 10 + 2.7, cut to 0012.
  EXPECT_EQ(recall(graphics::writeDatamaxRecall, field, 7), "1Y1100000780012PIC7\r\n");
}

TEST_F(WritersTest, DatamaxHeightComesFromTheFieldBox) {
  model(0);
  // A box 10 dots high over a PCX bitmap of 16 rows: ten records, the bottom row of
  // the box first.
  std::vector<uint8_t> rows(16, 0);
  // Row 9 is the last one inside the box, so 99 must come first and 11 last, while rows 10 to 15
  // must not appear.
  rows[9] = 0x99;
  rows[0] = 0x11;
  const std::string out =
      download(graphics::writeDatamaxDownload, graphics_test::graphicField("a.pcx", 0, 0, 7, 9),
               bitmapOf(1, rows), 3);
  EXPECT_EQ(out, "\x02ICFPIC3\r\n800199\r\n" + std::string("800100\r\n") +
                     "800100\r\n800100\r\n800100\r\n" +
                     "800100\r\n800100\r\n800100\r\n800100\r\n800111\r\nFFFF\r\n");
}

TEST_F(WritersTest, DatamaxModuleLetter) {
  struct Case {
    int type;
    int enabled;
    uint8_t letter;
    char want;
  };
  // The letter from the settings counts only when the module is enabled and the model takes it:
  // model 80 gives D when disabled and B when enabled, but model 0 keeps C either way the letter
  // is set. The unlisted numbers 999 and -2 give A.
  const Case cases[] = {{80, 0, 'B', 'D'},  {80, 1, 'B', 'B'}, {0, 1, 'B', 'C'},
                        {322, 1, 'E', 'C'}, {4, 0, 'E', 'A'},  {515, 1, 'E', 'E'},
                        {72, 0, 'E', 'B'},  {81, 1, 'F', 'F'}, {999, 1, 'E', 'A'},
                        {-2, 0, 'E', 'A'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    model(c.type);
    console::settings().memoryModuleEnabled = static_cast<int16_t>(c.enabled);
    console::settings().memoryModuleLetter = c.letter;
    EXPECT_EQ(graphics::datamaxModuleLetter(
                  {label::current(), console::settings(), console::displaySink(), jobOutput}),
              c.want);
  }
}

TEST_F(WritersTest, SatoPrintsInPlace) {
  // 002 is the bytes per row and 001 the number of eight-row blocks. The 16 bytes become 32
  // hexadecimal digits, the last 20 of them zeros.
  model(0);  // ESC and hexadecimal
  EXPECT_EQ(download(graphics::writeSatoDownload, field, eightRows(), 7),
            "\x1BH12\x1BV20\x1BGH002001FF0000000F80" + std::string(20, '0') + "\x1BH2\x1BV2\x1BM");
  model(382);  // '^' and binary
  EXPECT_EQ(download(graphics::writeSatoDownload, field, eightRows(), 7),
            std::string("^H12^V20^GB002001\xFF\x00\x00\x00\x0F\x80", 23) + std::string(10, '\0') +
                "^H2^V2^M");
  // The real offset is added before truncation: trunc(10 - 2.7) is 7, where the
  // truncated offset and the dots would make 8.
  coordinateOffset = -2.7;
  EXPECT_EQ(download(graphics::writeSatoDownload, field, eightRows(), 7).substr(0, 6), "^H7^V2");
  // These images are printed by the download itself, so the recall succeeds without writing
  // anything.
  EXPECT_EQ(recall(graphics::writeNoRecall, field, 7), "");
}

TEST_F(WritersTest, SatoPadsAShortBlockWithWhiteRows) {
  // The expected bytes are the same as for eightRows() in the test before.
  model(382);
  // Three rows announce one block of eight, and eight rows follow.
  EXPECT_EQ(download(graphics::writeSatoDownload, field, threeRows(), 7),
            std::string("^H12^V20^GB002001\xFF\x00\x00\x00\x0F\x80", 23) + std::string(10, '\0') +
                "^H2^V2^M");
}

TEST_F(WritersTest, TecFramedAndRowByRow) {
  // Positions are in tenths of a millimetre: 20 units at 100 per inch are 50.8, cut to 50. The 27
  // is 25.4 and the offset 2.7 each cut before adding; cutting their sum would give 28.
  model(59);  // framed, binary
  EXPECT_EQ(download(graphics::writeTecDownload, field, threeRows(), 7),
            std::string("{SG;0027,0050,0016,0003,5,\xFF\x00\x00\x00\x0F\x80|}\r\n", 36));
  model(0);  // one command per row, nibble characters, LF and a zero byte
  std::string want = std::string("\x1BSG0;0027,0050,01,002,??00\n", 27) + std::string(1, '\0') +
                     std::string("\x1BSG1;0000\n", 10) + std::string(1, '\0') +
                     std::string("\x1BSG1;0?80\n", 10) + std::string(1, '\0');
  // The five white rows are sent too, one command each.
  for (int i = 0; i < 5; ++i) want += std::string("\x1BSG1;0000\n", 10) + std::string(1, '\0');
  EXPECT_EQ(download(graphics::writeTecDownload, field, eightRows(), 7), want);
  // These four bytes cover the half bytes above 9, which become the characters ':' to '?' rather
  // than letters.
  const PrinterBitmap nibbles = bitmapOf(1, {0xAB, 0xCD, 0xEF, 0x90, 0, 0, 0, 0});
  const std::string out = download(graphics::writeTecDownload, field, nibbles, 7);
  EXPECT_NE(out.find("01,001,:;\n"), std::string::npos)
      << graphics_test::bytesText({out.begin(), out.end()});
  EXPECT_NE(out.find("SG1;<=\n"), std::string::npos);
  EXPECT_NE(out.find("SG1;>?\n"), std::string::npos);
  EXPECT_NE(out.find("SG1;90\n"), std::string::npos);
  EXPECT_EQ(recall(graphics::writeNoRecall, field, 7), "");
}

TEST_F(WritersTest, FingerprintLoadsAPcxImageAndFillsInItsSize) {
  const std::string setupOn = "SETUP \"SER-COM,UART1,FLOWCONTROL,RTS/CTS,ENABLE\"\r\n";
  // Number 7 is stored as PIC8, one higher. The one-byte rows are widened to two, hence xMax 15,
  // and white is sent as 1 bits, so each row is the run C2 FF. The size is the 128-byte header
  // plus 4 bytes of runs, 000132.
  const std::string want =
      setupOn + "SETUP \"SER-COM,UART1,FLOWCONTROL,XON/XOFF,DATA TO HOST,DISABLE\"\r\n" +
      "IMAGE LOAD \"PIC8\",000132,\"\"\r\n" + pcxHeader(15, 1, 16, 2, 2) + "\xC2\xFF\xC2\xFF" +
      setupOn + "SETUP \"SER-COM,UART1,FLOWCONTROL,XON/XOFF,DATA TO HOST,ENABLE\"\r\n";
  EXPECT_EQ(download(graphics::writeFingerprintDownload, field, bitmapOf(1, {0x00, 0x00}), 7),
            want);
  EXPECT_EQ(recall(graphics::writeFingerprintRecall, field, 7),
            "AN 1\r\nPP 12,78\r\nPM \"PIC8\"\r\nAN 7\r\n");
}

TEST_F(WritersTest, FingerprintRefusesAnImageTooLargeForTheSizeField) {
  // 1000 x 1000 bytes that never repeat: more than 999999 bytes of PCX data.
  std::vector<uint8_t> rows(1000 * 1000);
  // Inverted, the bytes are 55 and AA, both below 192, and no two neighbours are equal. Each
  // therefore takes exactly one byte, a million in all, which six digits cannot hold.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = (i % 2) ? 0x55 : 0xAA;
  download(graphics::writeFingerprintDownload, field, bitmapOf(1000, rows), 7, 0);
  EXPECT_EQ(graphics_test::lastDisplayLine(), "311: Error");
}

TEST_F(WritersTest, IplWritesSixBitRowsFromTheBottomUp) {
  // Each character is 64 plus six dots, the leftmost dot in the lowest bit. In 0F 80 the first six
  // dots are 000011, giving 48 + 64 = 'p', and the next six are 111000, giving 7 + 64 = 'G'. The
  // literal is split after \x7F because the C that follows would otherwise be read as part of the
  // hexadecimal escape.
  const std::string want = std::string("\x02G7,PIC7;x3;y16;\x03\r\n") + "\x02u0,pG@@;\x03\r\n" +
                           "\x02u1,@@@@;\x03\r\n" +
                           "\x02u2,\x7F"
                           "C@@;\x03\r\n";
  EXPECT_EQ(download(graphics::writeIplDownload, field, threeRows(), 7), want);
  // A row of three bytes takes four: five characters, the last one 64.
  EXPECT_EQ(download(graphics::writeIplDownload, field, bitmapOf(3, {0xFF, 0xFF, 0xFF}), 1),
            "\x02G1,PIC1;x1;y16;\x03\r\n\x02u0,\x7F\x7F\x7F\x7F@;\x03\r\n");
  EXPECT_EQ(recall(graphics::writeIplRecall, field, 7), "o78,12;c7;w1;h1;\x03\r\n");
}

TEST_F(WritersTest, PglListsBlackRunsOrEmbedsAHalfTurnedPcx) {
  model(257);
  // Dots and rows count from 1, and the white second row is left out. The header gives the height
  // before the width.
  EXPECT_EQ(download(graphics::writePglDownload, field, threeRows(), 7),
            "~LOGO;PIC8;3;16\r\n1;1-8\r\n3;5-9\r\nEND\r\n");
  // E8 01 has black dots 1 to 3, 5 and 16; a run of one dot is written as a single number.
  EXPECT_EQ(download(graphics::writePglDownload, field, bitmapOf(2, {0xE8, 0x01}), 7),
            "~LOGO;PIC8;1;16\r\n1;1-3;5;16\r\nEND\r\n");
  EXPECT_EQ(recall(graphics::writePglRecall, field, 7), "LOGO\r\n20;8;PIC8\r\nSTOP\r\n");
  model(0);
  // The half turn sends the bottom row first with its dots reversed, and white is 1. 0F 80
  // reversed is 01 F0, inverted FE 0F. FE is at least 192 and needs the count byte C1 before it,
  // while 0F stands alone.
  EXPECT_EQ(download(graphics::writePglDownload, field, threeRows(), 7),
            "~LOGO;PIC8;PCX\r\n" + pcxHeader(15, 2, 16, 3, 2) + "\xC1\xFE\x0F\xC2\xFF\xC1\xFF" +
                std::string(1, '\0') + "~RASTEREND\r\nEND\r\n");
  // The reference point is no longer the top-left corner: 27 and 32 lie past the box's bottom at
  // 22 and its right edge at 25.
  EXPECT_EQ(recall(graphics::writePglRecall, field, 7), "LOGO\r\n27;32;PIC8\r\nSTOP\r\n");
  model(484);  // half-turn model: the top-left corner
  EXPECT_EQ(recall(graphics::writePglRecall, field, 7), "LOGO\r\n20;8;PIC8\r\nSTOP\r\n");
}

TEST_F(WritersTest, PcxRunsStopAt63AndAtTheRowEnd) {
  struct Case {
    const char* name;
    std::vector<uint8_t> row;
    std::string want;
  };
  // Bytes are inverted before they are coded. A count byte is 192 plus the length, at most 63, so
  // 70 equal bytes become FF for 63 and C7 for the other 7. The byte 3F becomes C0, which would
  // read as a count and so needs C1 in front.
  const Case cases[] = {
      {"white row", std::vector<uint8_t>(3, 0x00), "\xC3\xFF"},
      {"single byte below 192", {0xFF}, std::string(1, '\0')},
      {"single byte of 192 or more", {0x3F}, "\xC1\xC0"},
      {"70 equal bytes", std::vector<uint8_t>(70, 0x00), "\xFF\xFF\xC7\xFF"},
      {"changing bytes", {0x01, 0x01, 0x80}, "\xC2\xFE\x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* file = std::tmpfile();
    // The result is the number of bytes written to the file, not the number of row bytes taken.
    EXPECT_EQ(graphics::writePcxRuns(file, c.row.data(), c.row.size()),
              static_cast<long>(c.want.size()));
    EXPECT_EQ(captured(file), c.want);
  }
}

TEST_F(WritersTest, ModelTablesAndTheHalfTurn) {
  model(343);
  EXPECT_EQ(graphics::isHalfTurnModel(label::current()), 1);
  // Rotations 0 and 3 are opposite each other, as are 1 and 2. A value outside 0 to 3 passes
  // through unchanged.
  EXPECT_EQ(graphics::halfTurnRotation(label::current(), 0), 3);
  EXPECT_EQ(graphics::halfTurnRotation(label::current(), 1), 2);
  EXPECT_EQ(graphics::halfTurnRotation(label::current(), 2), 1);
  EXPECT_EQ(graphics::halfTurnRotation(label::current(), 3), 0);
  EXPECT_EQ(graphics::halfTurnRotation(label::current(), 7), 7);
  // On a model that is not in the table the rotation stays as it is.
  model(342);
  EXPECT_EQ(graphics::isHalfTurnModel(label::current()), 0);
  EXPECT_EQ(graphics::halfTurnRotation(label::current(), 1), 1);
  model(248);
  EXPECT_EQ(graphics::isZplTrimModel(label::current()), 1);
  model(47);
  EXPECT_EQ(graphics::isDatamaxHexModel(label::current()), 1);
  model(497);
  EXPECT_EQ(graphics::isSatoBinaryModel(label::current()), 1);
  model(254);
  EXPECT_EQ(graphics::isTecFramedModel(label::current()), 1);
  model(457);
  EXPECT_EQ(graphics::isPglListModel(label::current()), 1);
  // Model 457 is in the list table only. The sum is 0 only if none of the other five tables claims
  // it, given that each answers 0 or 1.
  EXPECT_EQ(graphics::isZplTrimModel(label::current()) +
                graphics::isDatamaxHexModel(label::current()) +
                graphics::isSatoBinaryModel(label::current()) +
                graphics::isTecFramedModel(label::current()) +
                graphics::isHalfTurnModel(label::current()),
            0);
}

}  // namespace
