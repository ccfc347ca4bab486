// The image type, the box fitting, the blank bitmap and the failures of the readers:
// a missing, unknown or damaged image gives message 318 (an oversized one 311) and
// leaves nothing allocated.
#include "graphics/printer_bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "console/console.h"
#include "graphics/image_readers.h"
#include "graphics_test_util.h"

namespace {

// Fixture for these tests. They write their image files under bare names, because the base class
// makes a scratch directory the current one, and they read messages back from the console it has
// reset.
class PrinterBitmapTest : public graphics_test::GraphicsTest {
 protected:
  // The base class resets the label first, so the driver and model must be set after it or they
  // would be lost.
  void SetUp() override {
    GraphicsTest::SetUp();
    useLabel("PZ", 0);
  }
};

// Joins the non-blank display rows from the top, each without trailing blanks and ended by a line
// feed. An empty result therefore means that no message was shown, and the order of two messages
// can be checked in one comparison.
std::string display() {
  std::string all;
  for (int row = 0; row < console::kRows; ++row) {
    std::string text = console::screenRow(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty()) all += text + "\n";
  }
  return all;
}

// Low byte first: 300 is stored as 2C 01. The vector must already reach past at + 1.
void putWord(std::vector<uint8_t>& b, std::size_t at, int v) {
  b[at] = static_cast<uint8_t>(v & 255);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 255);
}
// Low byte first, four bytes: 70000 is stored as 70 11 01 00. Higher bits of the 64-bit value are
// dropped.
void putDword(std::vector<uint8_t>& b, std::size_t at, int64_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>((v >> (8 * i)) & 255);
}

// A PCX header with the window and BytesPerLine, and data bytes after it.
std::vector<uint8_t> pcxFile(int x0, int y0, int x1, int y1, int bytesPerLine,
                             std::size_t dataBytes = 16) {
  std::vector<uint8_t> file(128, 0);
  file[0] = 10;
  file[1] = 5;
  file[2] = 1;
  file[3] = 1;
  // The window's corners are inclusive, so 0 to 7 is eight dots wide.
  putWord(file, 4, x0);
  putWord(file, 6, y0);
  putWord(file, 8, x1);
  putWord(file, 10, y1);
  file[65] = 1;
  putWord(file, 66, bytesPerLine);
  // A byte of 192 or more starts a run, so each pair FF FF decodes to 63 bytes of FF. Two data
  // bytes are enough for a small picture.
  file.resize(128 + dataBytes, 0xFF);
  return file;
}

// A 24-bit BMP of the given size, with a 40-byte header (or infoSize) and
// pixelBytes bytes of white pixel data.
std::vector<uint8_t> bmpFile(int64_t width, int64_t height, int bitCount, std::size_t pixelBytes,
                             int infoSize = 40) {
  std::vector<uint8_t> file(54, 0);
  file[0] = 'B';
  file[1] = 'M';
  // The pixel data offset stays 54 even when infoSize differs from 40, so such a file is odd only
  // in its header size.
  putDword(file, 10, 54);
  putDword(file, 14, infoSize);
  putDword(file, 18, width);
  putDword(file, 22, height);
  putWord(file, 26, 1);
  putWord(file, 28, bitCount);
  file.resize(54 + pixelBytes, 0xFF);
  // The file size can only be filled in once the pixel bytes have been appended.
  putDword(file, 2, static_cast<int64_t>(file.size()));
  return file;
}

TEST_F(PrinterBitmapTest, ImageKindFollowsTheLastThreeCharacters) {
  struct Case {
    const char* name;
    graphics::ImageKind kind;
  };
  // Case does not matter. The two-letter extension of logo.bm and the bare .bmp with nothing
  // before its dot count as no extension, which means PCX.
  const Case cases[] = {
      {"logo", graphics::ImagePcx},         {"logo.pcx", graphics::ImagePcx},
      {"LOGO.BMP", graphics::ImageBmp},     {"logo.Bmp", graphics::ImageBmp},
      {"logo.gif", graphics::ImageUnknown}, {"logo.bm", graphics::ImagePcx},
      {".bmp", graphics::ImagePcx},         {"a.jpg", graphics::ImageUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(graphics::imageKind(c.name), c.kind);
  }
}

TEST_F(PrinterBitmapTest, ABoxNarrowerThanTwoDotsIsABlankByteByEightRows) {
  // Both x coordinates are 5, so the box is one dot wide. Its 86 rows have no influence on the
  // eight rows of the result.
  graphics::PrinterBitmap bitmap;
  // No file is looked at: the name does not even exist.
  ASSERT_EQ(graphics::loadGraphicBitmap(graphics_test::graphicField("none.pcx", 5, 5, 5, 90),
                                        bitmap, console::displaySink()),
            1);
  EXPECT_EQ(bitmap.bytesPerRow, 1);
  EXPECT_EQ(bitmap.rows, 8);
  // One more than the row count, a number that no row of the bitmap has.
  EXPECT_EQ(bitmap.cachedRow, 9);
  // The row's one byte and one to spare.
  EXPECT_EQ(bitmap.rowCache.size(), 2u);
  EXPECT_EQ(bitmap.bits, std::vector<uint8_t>(8, 0));
  EXPECT_EQ(display(), "");
  graphics::freePrinterBitmap(bitmap);
  EXPECT_TRUE(bitmap.bits.empty());
  EXPECT_TRUE(bitmap.rowCache.empty());
}

TEST_F(PrinterBitmapTest, ANameWithoutExtensionOpensThePcxInLowerCase) {
  // The name on disk is lower case, so on a case-sensitive file system the field's LOGO finds it
  // only after lowering and adding .pcx. The two data bytes are one run, long enough for both
  // lines.
  graphics_test::writeFile("logo.pcx", pcxFile(0, 0, 7, 1, 1, 2));
  graphics::PrinterBitmap bitmap;
  EXPECT_EQ(graphics::loadGraphicBitmap(graphics_test::graphicField("LOGO", 0, 0, 7, 1), bitmap,
                                        console::displaySink()),
            1);
  EXPECT_EQ(display(), "");
}

TEST_F(PrinterBitmapTest, UnknownExtensionAndMissingFileGiveMessage318) {
  // The file exists, and no opening error is expected below: the extension alone decides the
  // failure.
  graphics_test::writeFile("logo.gif", pcxFile(0, 0, 7, 1, 1));
  graphics::PrinterBitmap bitmap;
  EXPECT_EQ(graphics::loadGraphicBitmap(graphics_test::graphicField("logo.gif", 0, 0, 9, 9), bitmap,
                                        console::displaySink()),
            0);
  EXPECT_EQ(display(), "318: Error\n");
  EXPECT_TRUE(bitmap.bits.empty());

  // Without the reset, the first message would still be in the text that display() joins.
  console::resetConsole();
  EXPECT_EQ(graphics::loadGraphicBitmap(graphics_test::graphicField("NoLogo.BMP", 0, 0, 9, 9),
                                        bitmap, console::displaySink()),
            0);
  // The opening error shows the name in lower case, as it was looked for, and message 318 follows
  // it.
  EXPECT_EQ(display(), "Error opening file (nologo.bmp)\n318: Error\n");
  EXPECT_TRUE(bitmap.bits.empty());
}

TEST_F(PrinterBitmapTest, DamagedOrOversizedImagesFailWithAMessage) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<uint8_t> bytes;
    int boxHeight;
    const char* message;
  };
  // Cut to 30 bytes, the file still holds width, height and bit count, but its 40-byte information
  // header is incomplete.
  std::vector<uint8_t> shortHeader = bmpFile(4, 4, 24, 64);
  shortHeader.resize(30);
  // Several cases sit just past a limit. Four rows of 4 x 3 bytes need 48, so 47 is one short.
  // 32767 x 32767 x 4 is 4294705156 bytes, beyond a signed 32-bit number. A box of 32761 rows
  // rounds up to 32768, one more than a signed 16-bit row count can hold.
  const Case cases[] = {
      {"BMP information header of 20 bytes", "a.bmp", bmpFile(4, 4, 24, 64, 20), 9, "318: Error"},
      {"BMP header cut short", "a.bmp", shortHeader, 9, "318: Error"},
      {"BMP width 0", "a.bmp", bmpFile(0, 4, 24, 64), 9, "318: Error"},
      {"BMP 2 bits per pixel", "a.bmp", bmpFile(4, 4, 2, 64), 9, "318: Error"},
      {"BMP pixel data cut short", "a.bmp", bmpFile(4, 4, 24, 47), 9, "318: Error"},
      {"BMP height beyond 16 bits", "a.bmp", bmpFile(4, 70000, 24, 64), 9, "318: Error"},
      {"BMP of 4 GB pixel data", "a.bmp", bmpFile(32767, 32767, 32, 64), 9, "311: Error"},
      {"PCX shorter than its header", "a.pcx", std::vector<uint8_t>(100, 0), 9, "318: Error"},
      {"PCX window ending before it starts", "a.pcx", pcxFile(10, 0, 4, 3, 2), 9, "318: Error"},
      {"PCX BytesPerLine 0", "a.pcx", pcxFile(0, 0, 7, 3, 0), 9, "318: Error"},
      {"PCX into a box of 32761 rows", "a.pcx", pcxFile(0, 0, 7, 3, 1), 32761, "311: Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console::resetConsole();
    graphics_test::writeFile(c.file, c.bytes);
    graphics::PrinterBitmap bitmap;
    // The box's end is inclusive: height 9 runs from -5 to 3, and height 32761 ends at 32755, so
    // the coordinates themselves still fit in 16 bits.
    const label::LabelField field =
        graphics_test::graphicField(c.file, 0, -5, 9, -5 + c.boxHeight - 1);
    EXPECT_EQ(graphics::loadGraphicBitmap(field, bitmap, console::displaySink()), 0);
    EXPECT_EQ(graphics_test::lastDisplayLine(), c.message);
    // A failed load must leave both buffers empty, whatever stage it had reached.
    EXPECT_TRUE(bitmap.bits.empty());
    EXPECT_TRUE(bitmap.rowCache.empty());
  }
}

TEST_F(PrinterBitmapTest, ExtentIsTheWindowOfAPcxAndTheSizeOfABmp) {
  graphics_test::writeFile("a.pcx", pcxFile(3, 4, 102, 53, 13));
  // The older 12-byte information header: width and height are 16-bit words at 18 and 20, where
  // the 40-byte header has 32-bit values at 18 and 22.
  std::vector<uint8_t> os2(26, 0);
  os2[0] = 'B';
  os2[1] = 'M';
  putDword(os2, 14, 12);
  putWord(os2, 18, 300);
  putWord(os2, 20, 120);
  graphics_test::writeFile("b.bmp", os2);
  // No pixel data follows, so finding the extent must depend on the header alone.
  graphics_test::writeFile("c.bmp", bmpFile(70, 30, 24, 0));
  struct Case {
    const char* file;
    uint16_t x0, y0, x1, y1;
  };
  const Case cases[] = {
      {"a.pcx", 3, 4, 102, 53}, {"b.bmp", 0, 0, 300, 120}, {"c.bmp", 0, 0, 70, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Starting from 9 proves that the zeros expected for a BMP are really written.
    uint16_t x0 = 9, y0 = 9, x1 = 9, y1 = 9;
    ASSERT_EQ(graphics::readImageExtent(graphics_test::graphicField(c.file, 0, 0, 1, 1), x0, y0, x1,
                                        y1, console::displaySink()),
              1);
    EXPECT_EQ(x0, c.x0);
    EXPECT_EQ(y0, c.y0);
    EXPECT_EQ(x1, c.x1);
    EXPECT_EQ(y1, c.y1);
  }
}

TEST_F(PrinterBitmapTest, FitKeepsTheAspectRatioAndCentres) {
  graphics_test::writeFile("wide.pcx", pcxFile(0, 0, 99, 49, 13));  // extent 99 x 49
  graphics_test::writeFile("dot.pcx", pcxFile(5, 0, 5, 49, 1));     // extent 0 wide
  graphics_test::writeFile("wide.bmp", bmpFile(30, 10, 24, 0));     // extent 30 x 10
  struct Case {
    const char* name;
    const char* file;
    int box[4];
    int rotation;
    int stretch;
    int want[4];
  };
  // The BMP has a ratio of 3. In the 600 x 50 box the width becomes 150, moved right by (600 -
  // 150) / 2 = 225. In the 300 x 300 box the height becomes 100, moved down by 100; rotation 3 is
  // a half turn, so the extents do not swap. In the PCX cases the shift of 50 is half of 200 -
  // 98.99, cut to a whole number; half of 200 - 98 would be 51.
  const Case cases[] = {
      // 200 / (99 / 49) = 98.99: the height shrinks to 98, centred 50 lower.
      {"too tall", "wide.pcx", {0, 0, 200, 200}, 0, 0, {0, 50, 200, 148}},
      // Turned a quarter, the extents swap: the width shrinks.
      {"quarter turn", "wide.pcx", {0, 0, 200, 200}, 1, 0, {50, 0, 148, 200}},
      {"too wide", "wide.bmp", {100, 100, 700, 150}, 0, 0, {325, 100, 475, 150}},
      {"BMP too tall", "wide.bmp", {100, 100, 400, 400}, 3, 0, {100, 200, 400, 300}},
      {"stretch leaves the box", "wide.pcx", {0, 0, 200, 200}, 0, 1, {0, 0, 200, 200}},
      {"extent 0 leaves the box", "dot.pcx", {10, 20, 30, 40}, 0, 0, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    label::LabelField field = graphics_test::graphicField(c.file, c.box[0], c.box[1], c.box[2],
                                                          c.box[3], c.rotation, c.stretch);
    ASSERT_EQ(graphics::fitGraphicBox(field, console::displaySink()), 1);
    EXPECT_EQ(field.xOrigin, c.want[0]);
    EXPECT_EQ(field.yOrigin, c.want[1]);
    EXPECT_EQ(field.xEnd, c.want[2]);
    EXPECT_EQ(field.yEnd, c.want[3]);
  }
  EXPECT_EQ(display(), "");
}

TEST_F(PrinterBitmapTest, FitFailsWhenTheImageCannotBeIdentified) {
  graphics_test::writeFile("odd.bmp", bmpFile(4, 4, 24, 64, 20));
  // Stretch 0 makes the fit read the image. The file opens, so only message 318 is expected,
  // without an opening error.
  label::LabelField field = graphics_test::graphicField("odd.bmp", 0, 0, 100, 100, 0, 0);
  EXPECT_EQ(graphics::fitGraphicBox(field, console::displaySink()), 0);
  EXPECT_EQ(display(), "318: Error\n");
  console::resetConsole();
  field = graphics_test::graphicField("gone.pcx", 0, 0, 100, 100, 0, 0);
  EXPECT_EQ(graphics::fitGraphicBox(field, console::displaySink()), 0);
  EXPECT_EQ(display(), "Error opening file (gone.pcx)\n318: Error\n");
  // Stretch 1 does not look at the file.
  console::resetConsole();
  field = graphics_test::graphicField("gone.pcx", 0, 0, 100, 100, 0, 1);
  EXPECT_EQ(graphics::fitGraphicBox(field, console::displaySink()), 1);
  EXPECT_EQ(display(), "");
}

}  // namespace
