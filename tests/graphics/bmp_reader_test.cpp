// The BMP reader against ImageMagick's decoding of the same files: every bit depth,
// both header forms, each rotation, the box the same size as the picture and
// scaled up and down.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/printer_bitmap.h"
#include "graphics_test_util.h"

namespace {

using graphics_test::Dots;
using graphics_test::Picture;

// A picture of many colours around the threshold, so that IM writes 8 bits.
Picture manyColours(int width, int height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const int v = (r * 37 + c * 11) % 40;
      picture.pixels.push_back(graphics_test::Rgb{static_cast<uint8_t>(40 + v * 3),
                                                  static_cast<uint8_t>(30 + v * 2),
                                                  static_cast<uint8_t>((v % 7) * 20)});
    }
  }
  return picture;
}

struct BmpFormat {
  const char* name;
  const char* options;  // ImageMagick options and the output format prefix
  int headerSize;       // 40 or 12, or 124 for the forms IM writes with bit fields
  int bitCount;
  int compression;
  bool manyColours;
  bool toFortyBytes;  // rewrite IM's 124-byte header as the plain 40-byte one
};

const BmpFormat kFormats[] = {
    {"1 bit", "-remap pal.png BMP3:", 40, 1, 0, false, false},
    {"4 bits", "-type palette -compress none BMP3:", 40, 4, 0, false, false},
    {"8 bits", "-type palette -compress none BMP3:", 40, 8, 0, true, false},
    {"8 bits RLE", "-type palette BMP3:", 40, 8, 1, true, false},
    {"16 bits", "-define bmp:subtype=RGB555 BMP:", 40, 16, 0, false, true},
    {"16 bits, 124-byte header", "-define bmp:subtype=RGB555 BMP:", 124, 16, 3, false, false},
    {"24 bits", "-type truecolor BMP3:", 40, 24, 0, false, false},
    {"32 bits", "-type truecoloralpha BMP:", 40, 32, 0, false, true},
    {"32 bits, 124-byte header", "-type truecoloralpha BMP:", 124, 32, 3, false, false},
    {"OS/2 1 bit", "-remap pal.png BMP2:", 12, 1, 0, false, false},
    {"OS/2 4 bits", "-type palette BMP2:", 12, 4, 0, false, false},
    {"OS/2 8 bits", "-type palette BMP2:", 12, 8, 0, true, false},
    {"OS/2 24 bits", "-type truecolor BMP2:", 12, 24, 0, false, false},
};

// The same pixels behind a plain 40-byte header without compression (16 bits are
// then 5-5-5, 32 bits blue, green, red and a spare byte).
std::vector<uint8_t> fortyByteForm(const std::vector<uint8_t>& v5) {
  const uint32_t offset =
      v5[10] | (v5[11] << 8) | (v5[12] << 16) | (static_cast<uint32_t>(v5[13]) << 24);
  std::vector<uint8_t> file(v5.begin(), v5.begin() + 54);
  file[14] = 40;
  file[30] = file[31] = file[32] = file[33] = 0;  // compression 0
  file[10] = 54;
  file[11] = file[12] = file[13] = 0;
  file.insert(file.end(), v5.begin() + offset, v5.end());
  const uint32_t size = static_cast<uint32_t>(file.size());
  std::memcpy(file.data() + 2, &size, 4);
  return file;
}

// ImageMagick's clockwise turn that matches a Rotation code on the label.
int degreesOf(int rotation) {
  switch (rotation) {
    case 1:
      return 270;  // 90 degrees counter-clockwise
    case 2:
      return 90;
    case 3:
      return 180;
    default:
      return 0;
  }
}

class BmpReaderTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    useLabel("PZ", 0);
  }
  // Makes the black and white palette that -remap takes.
  bool makePalette() {
    return graphics_test::run(graphics_test::convertTool() +
                              " -size 1x1 xc:black xc:white +append pal.png") == 0;
  }
};

uint32_t dword(const std::vector<uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST_F(BmpReaderTest, MatchesImageMagickForEveryDepthRotationAndScale) {
  REQUIRE_IMAGEMAGICK();
  ASSERT_TRUE(makePalette());
  for (const BmpFormat& format : kFormats) {
    SCOPED_TRACE(format.name);
    const Picture source =
        format.manyColours ? manyColours(21, 13) : graphics_test::patternPicture(21, 13, 7);
    ASSERT_TRUE(graphics_test::makeImage(source, format.options, "logo.bmp"));
    std::vector<uint8_t> file = graphics_test::readFile("logo.bmp");
    if (format.toFortyBytes) {
      file = fortyByteForm(file);
      graphics_test::writeFile("logo.bmp", file);
    }
    // The file really has the depth, header and compression the row names.
    ASSERT_EQ(dword(file, 14), static_cast<uint32_t>(format.headerSize));
    ASSERT_EQ(file[format.headerSize == 12 ? 24 : 28], format.bitCount);
    if (format.headerSize != 12) {
      ASSERT_EQ(dword(file, 30), static_cast<uint32_t>(format.compression));
    }
    for (int rotation = 0; rotation < 4; ++rotation) {
      const Picture turned = graphics_test::decodeImage("logo.bmp", degreesOf(rotation));
      const int w = turned.width, h = turned.height;
      const int boxes[][2] = {{w, h}, {w * 2 + 3, h * 3 - 1}, {w / 2 + 1, h * 2 / 3}};
      for (const auto& box : boxes) {
        SCOPED_TRACE("rotation " + std::to_string(rotation) + ", box " + std::to_string(box[0]) +
                     " x " + std::to_string(box[1]));
        const label::LabelField field = graphics_test::graphicField(
            "logo.bmp", 10, 20, 10 + box[0] - 1, 20 + box[1] - 1, rotation);
        graphics::PrinterBitmap bitmap;
        ASSERT_EQ(graphics::loadGraphicBitmap(field, bitmap, console::displaySink()), 1);
        EXPECT_EQ(bitmap.rows, box[1]);
        EXPECT_EQ(bitmap.bytesPerRow, (box[0] + 7) / 8);
        EXPECT_EQ(bitmap.cachedRow, bitmap.rows + 1);
        const Dots got = graphics_test::bitmapDots(bitmap, box[0], box[1]);
        const Dots want = graphics_test::nearestNeighbour(turned, box[0], box[1]);
        EXPECT_EQ(graphics_test::dotsText(got), graphics_test::dotsText(want));
        // Bits past the width stay 0.
        const Dots whole = graphics_test::bitmapDots(bitmap, bitmap.bytesPerRow * 8, box[1]);
        for (int r = 0; r < box[1]; ++r) {
          for (int c = box[0]; c < bitmap.bytesPerRow * 8; ++c) EXPECT_EQ(whole.at(r, c), 0);
        }
      }
    }
  }
}

TEST_F(BmpReaderTest, ThresholdIsBrightnessAtMost127) {
  REQUIRE_IMAGEMAGICK();
  Picture picture;
  picture.width = 5;
  picture.height = 1;
  picture.pixels = {{70, 70, 70}, {100, 100, 0}, {127, 0, 0}, {74, 73, 73}, {0, 0, 128}};
  ASSERT_TRUE(graphics_test::makeImage(picture, "-type truecolor BMP3:", "LOGO.BMP"));
  // The name's upper-case extension still selects the BMP reader; the file is
  // opened in lower case.
  std::rename("LOGO.BMP", "logo.bmp");
  const label::LabelField field = graphics_test::graphicField("LOGO.BMP", 0, 0, 4, 1);
  graphics::PrinterBitmap bitmap;
  ASSERT_EQ(graphics::loadGraphicBitmap(field, bitmap, console::displaySink()), 1);
  // 70,70,70 is 121.2; 100,100,0 is 141.4; 127,0,0 is 127; 74,73,73 is 127.02.
  EXPECT_EQ(graphics_test::dotsText(graphics_test::bitmapDots(bitmap, 5, 2)), "#.#..\n#.#..\n");
}

TEST_F(BmpReaderTest, RowsStoredFromTheTopReadAsTheSamePicture) {
  REQUIRE_IMAGEMAGICK();
  const Picture source = graphics_test::patternPicture(9, 6, 3);
  ASSERT_TRUE(graphics_test::makeImage(source, "-type truecolor BMP3:", "up.bmp"));
  // Reverse the rows and give the height negative: a top-down BMP.
  std::vector<uint8_t> file = graphics_test::readFile("up.bmp");
  const std::size_t offset = dword(file, 10), rowBytes = (9 * 3 + 3) / 4 * 4;
  std::vector<uint8_t> flipped(file.begin(), file.begin() + static_cast<long>(offset));
  for (int r = 5; r >= 0; --r) {
    const auto row = file.begin() + static_cast<long>(offset + r * rowBytes);
    flipped.insert(flipped.end(), row, row + static_cast<long>(rowBytes));
  }
  const int32_t height = -6;
  std::memcpy(flipped.data() + 22, &height, 4);
  graphics_test::writeFile("down.bmp", flipped);
  const Picture judge = graphics_test::decodeImage("down.bmp");
  const label::LabelField field = graphics_test::graphicField("down.bmp", 0, 0, 8, 5);
  graphics::PrinterBitmap bitmap;
  ASSERT_EQ(graphics::loadGraphicBitmap(field, bitmap, console::displaySink()), 1);
  EXPECT_EQ(graphics_test::dotsText(graphics_test::bitmapDots(bitmap, 9, 6)),
            graphics_test::dotsText(graphics_test::nearestNeighbour(judge, 9, 6)));
}

// A 1-bit BMP in the 40-byte form, written here: 8 x 2 dots, palette and pixel bytes
// as given.
std::vector<uint8_t> oneBitBmp(uint32_t coloursUsed, std::vector<uint8_t> palette,
                               std::vector<uint8_t> rows) {
  std::vector<uint8_t> file(54, 0);
  file[0] = 'B';
  file[1] = 'M';
  const uint32_t offset = static_cast<uint32_t>(54 + palette.size());
  std::memcpy(file.data() + 10, &offset, 4);
  const uint32_t infoSize = 40, width = 8, height = 2;
  std::memcpy(file.data() + 14, &infoSize, 4);
  std::memcpy(file.data() + 18, &width, 4);
  std::memcpy(file.data() + 22, &height, 4);
  file[26] = 1;
  file[28] = 1;
  std::memcpy(file.data() + 46, &coloursUsed, 4);
  file.insert(file.end(), palette.begin(), palette.end());
  file.insert(file.end(), rows.begin(), rows.end());
  const uint32_t size = static_cast<uint32_t>(file.size());
  std::memcpy(file.data() + 2, &size, 4);
  return file;
}

TEST_F(BmpReaderTest, OneBitPaletteDecidesWhichBitsAreBlack) {
  REQUIRE_IMAGEMAGICK();
  // Entry 0 white and entry 1 black: the 1 bits print.
  graphics_test::writeFile(
      "inverse.bmp", oneBitBmp(2, {255, 255, 255, 0, 0, 0, 0, 0}, {0xF0, 0, 0, 0, 0x81, 0, 0, 0}));
  const Picture judge = graphics_test::decodeImage("inverse.bmp");
  graphics::PrinterBitmap bitmap;
  ASSERT_EQ(graphics::loadGraphicBitmap(graphics_test::graphicField("inverse.bmp", 0, 0, 7, 1),
                                        bitmap, console::displaySink()),
            1);
  EXPECT_EQ(graphics_test::dotsText(graphics_test::bitmapDots(bitmap, 8, 2)),
            graphics_test::dotsText(graphics_test::nearestNeighbour(judge, 8, 2)));
  EXPECT_EQ(graphics_test::dotsText(graphics_test::bitmapDots(bitmap, 8, 2)),
            "#......#\n####....\n");
}

TEST_F(BmpReaderTest, OneBitWithoutSecondPaletteEntryPrintsZeroBitsBlack) {
  // One palette entry given (black); index 1 has none and prints white.
  graphics_test::writeFile("short.bmp", oneBitBmp(1, {0, 0, 0, 0}, {0x0F, 0, 0, 0, 0xFF, 0, 0, 0}));
  graphics::PrinterBitmap bitmap;
  ASSERT_EQ(graphics::loadGraphicBitmap(graphics_test::graphicField("short.bmp", 0, 0, 7, 1),
                                        bitmap, console::displaySink()),
            1);
  EXPECT_EQ(graphics_test::dotsText(graphics_test::bitmapDots(bitmap, 8, 2)),
            "........\n####....\n");
}

TEST_F(BmpReaderTest, RunLengthCodesThatMoveFarRightAreDroppedNotWrapped) {
  // An 8 x 2 RLE8 picture (entry 0 white, 1 black) whose codes move right by 255
  // again and again without a line end, until the column has passed the int range,
  // then draw five black pixels there. The moves and the run all lie past the
  // width: the picture stays white.
  std::vector<uint8_t> header(62, 0);
  header[0] = 'B';
  header[1] = 'M';
  const uint32_t offset = 62, infoSize = 40, width = 8, height = 2, rle8 = 1, colours = 2;
  std::memcpy(header.data() + 10, &offset, 4);
  std::memcpy(header.data() + 14, &infoSize, 4);
  std::memcpy(header.data() + 18, &width, 4);
  std::memcpy(header.data() + 22, &height, 4);
  header[26] = 1;
  header[28] = 8;
  std::memcpy(header.data() + 30, &rle8, 4);
  std::memcpy(header.data() + 46, &colours, 4);
  const uint8_t white[4] = {255, 255, 255, 0};
  std::memcpy(header.data() + 54, white, 4);
  std::FILE* out = std::fopen("far.bmp", "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(header.data(), 1, header.size(), out);
  const uint8_t move[4] = {0, 2, 255, 0};
  std::vector<uint8_t> moves;
  for (int i = 0; i < 65536; ++i) moves.insert(moves.end(), move, move + 4);
  const long movesNeeded = 2147483647L / 255 + 1;
  for (long done = 0; done < movesNeeded; done += 65536) {
    std::fwrite(moves.data(), 1, moves.size(), out);
  }
  const uint8_t tail[4] = {5, 1, 0, 1};  // five pixels of index 1, end of bitmap
  std::fwrite(tail, 1, sizeof tail, out);
  std::fclose(out);
  graphics::PrinterBitmap bitmap;
  ASSERT_EQ(graphics::loadGraphicBitmap(graphics_test::graphicField("far.bmp", 0, 0, 7, 1), bitmap,
                                        console::displaySink()),
            1);
  EXPECT_EQ(graphics_test::dotsText(graphics_test::bitmapDots(bitmap, 8, 2)),
            "........\n........\n");
}

}  // namespace
