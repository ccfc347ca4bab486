// The PCX reader against netpbm's decoding of the same files (pcxtoppm; ImageMagick
// turns its picture): a file ImageMagick writes, and files written here with BytesPerLine padding,
// odd widths and runs that reach into the padding; each rotation; the box the same size as the
// picture, scaled by two and by a half (whose line placement the format's reader defines exactly),
// and scaled by odd factors (compared with nearest neighbour, two dots of leeway).
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/printer_bitmap.h"
#include "graphics_test_util.h"

namespace {

using graphics_test::Dots;
using graphics_test::Picture;

// Writes a one-bit PCX of the picture's black dots with the given BytesPerLine. The
// bits past the width in the last byte hold tail (1 = white), the padding bytes hold
// padding; runs go on into the padding when the bytes are equal.
std::vector<uint8_t> encodePcx(const Picture& picture, int bytesPerLine, int tail, uint8_t padding,
                               int xMin = 0, int yMin = 0) {
  std::vector<uint8_t> file(128, 0);
  auto word = [&](int at, int value) {
    file[static_cast<std::size_t>(at)] = static_cast<uint8_t>(value & 255);
    file[static_cast<std::size_t>(at) + 1] = static_cast<uint8_t>(value >> 8);
  };
  file[0] = 10;
  file[1] = 5;
  file[2] = 1;
  file[3] = 1;
  word(4, xMin);
  word(6, yMin);
  word(8, xMin + picture.width - 1);
  word(10, yMin + picture.height - 1);
  word(12, 72);
  word(14, 72);
  file[19] = file[20] = file[21] = 255;  // palette entry 1 white
  file[65] = 1;
  word(66, bytesPerLine);
  word(68, 1);
  const int imageBytes = (picture.width + 7) / 8;
  for (int r = 0; r < picture.height; ++r) {
    std::vector<uint8_t> line(static_cast<std::size_t>(bytesPerLine), padding);
    for (int b = 0; b < imageBytes; ++b) {
      uint8_t byte = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int c = b * 8 + bit;
        int white = tail;
        if (c < picture.width) {
          const graphics_test::Rgb& p = picture.at(r, c);
          white = (p.red + p.green + p.blue) > 0 ? 1 : 0;
        }
        byte = static_cast<uint8_t>(byte | (white << (7 - bit)));
      }
      line[static_cast<std::size_t>(b)] = byte;
    }
    for (std::size_t i = 0; i < line.size();) {
      std::size_t count = 1;
      while (count < 63 && i + count < line.size() && line[i + count] == line[i]) ++count;
      if (count > 1 || line[i] >= 192) file.push_back(static_cast<uint8_t>(192 + count));
      file.push_back(line[i]);
      i += count;
    }
  }
  return file;
}

// A black and white picture with solid stretches (so that runs occur) and noise.
Picture blackAndWhite(int width, int height, unsigned seed) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  unsigned state = seed * 2654435761u + 7u;
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      state = state * 1103515245u + 12345u;
      const int band = ((r / 3) + (c / 5)) % 3;
      const int black = band == 0 ? 1 : band == 1 ? 0 : static_cast<int>((state >> 16) & 1);
      const uint8_t v = black ? 0 : 255;
      picture.pixels.push_back(graphics_test::Rgb{v, v, v});
    }
  }
  return picture;
}

// netpbm's decoding of the PCX file, turned clockwise by ImageMagick. ImageMagick's
// own PCX reader is no judge here: it takes a 1 bit as black whatever the palette
// says, where the format (and netpbm, and printers) take it as white.
Picture decodePcx(const std::string& path, int rotateDegrees = 0) {
  if (graphics_test::run("pcxtoppm '" + path + "' > '" + path + ".ppm' 2>/dev/null") != 0) {
    ADD_FAILURE() << "netpbm's pcxtoppm is needed to judge the PCX files (apt-get install netpbm)";
    return Picture{};
  }
  return graphics_test::decodeImage(path + ".ppm", rotateDegrees);
}

int degreesOf(int rotation) {
  return rotation == 1 ? 270 : rotation == 2 ? 90 : rotation == 3 ? 180 : 0;
}

Dots blackOf(const Picture& picture) {
  Dots dots;
  dots.width = picture.width;
  dots.height = picture.height;
  for (const graphics_test::Rgb& p : picture.pixels)
    dots.black.push_back(p.red + p.green + p.blue == 0);
  return dots;
}

class PcxReaderTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    useLabel("PZ", 0);
  }
  // Reads name into a box of width x height dots.
  Dots read(const char* name, int width, int height, int rotation,
            graphics::PrinterBitmap& bitmap) {
    const label::LabelField field =
        graphics_test::graphicField(name, 3, 5, 3 + width - 1, 5 + height - 1, rotation);
    EXPECT_EQ(graphics::loadGraphicBitmap(field, bitmap, console::displaySink()), 1);
    return graphics_test::bitmapDots(bitmap, width, height);
  }
};

struct PcxFile {
  const char* name;
  int width;
  int height;
  int bytesPerLine;  // 0: ImageMagick writes the file
  int tail;
  uint8_t padding;
  int xMin;
  bool blackLines;  // every third line wholly black: runs that end on the last image byte
};

const PcxFile kFiles[] = {
    {"ImageMagick, 23 x 17", 23, 17, 0, 0, 0, 0, false},
    {"8 x 5", 8, 5, 1, 1, 0, 0, false},
    {"16 x 9", 16, 9, 2, 1, 0, 0, false},
    {"13 wide, padded to 4 bytes of black, tail bits black", 13, 7, 4, 0, 0x00, 0, true},
    {"13 wide, padded with white, tail bits white", 13, 6, 2, 1, 0xFF, 0, true},
    {"21 wide, black lines end in a run cut by the mask", 21, 6, 4, 0, 0xFF, 0, true},
    {"16 wide, black runs go on into black padding", 16, 6, 4, 0, 0x00, 0, true},
    {"window from 5, 3", 11, 9, 2, 1, 0xFF, 5, false},
};

TEST_F(PcxReaderTest, SameSizeBoxMatchesNetpbmInEveryRotation) {
  REQUIRE_IMAGEMAGICK();
  ASSERT_EQ(graphics_test::run(graphics_test::convertTool() +
                               " -size 1x1 xc:black xc:white +append pal.png"),
            0);
  for (const PcxFile& f : kFiles) {
    SCOPED_TRACE(f.name);
    Picture source = blackAndWhite(f.width, f.height, static_cast<unsigned>(f.width));
    for (int r = 0; f.blackLines && r < f.height; r += 3) {
      for (int c = 0; c < f.width; ++c)
        source.pixels[static_cast<std::size_t>(r * f.width + c)] = {};
    }
    if (f.bytesPerLine == 0) {
      ASSERT_TRUE(graphics_test::makeImage(source, "-remap pal.png PCX:", "logo.pcx"));
      const std::vector<uint8_t> file = graphics_test::readFile("logo.pcx");
      ASSERT_EQ(file[3], 1);   // one bit per pixel
      ASSERT_EQ(file[65], 1);  // one plane
    } else {
      graphics_test::writeFile("logo.pcx",
                               encodePcx(source, f.bytesPerLine, f.tail, f.padding, f.xMin, 3));
    }
    // The files written here show the picture to netpbm (ImageMagick's shows it
    // inverted, by the format's reading).
    if (f.bytesPerLine != 0) {
      const Picture judged = decodePcx("logo.pcx");
      ASSERT_EQ(graphics_test::dotsText(blackOf(judged)), graphics_test::dotsText(blackOf(source)));
    }
    for (int rotation = 0; rotation < 4; ++rotation) {
      SCOPED_TRACE("rotation " + std::to_string(rotation));
      const Picture turned = decodePcx("logo.pcx", degreesOf(rotation));
      graphics::PrinterBitmap bitmap;
      const Dots got = read("logo.pcx", turned.width, turned.height, rotation, bitmap);
      EXPECT_EQ(graphics_test::dotsText(got), graphics_test::dotsText(blackOf(turned)));
      // Rows are rounded up to a multiple of 8; the extra rows and the bits past the
      // box stay white.
      EXPECT_EQ(bitmap.rows, (turned.height + 7) / 8 * 8);
      EXPECT_EQ(bitmap.cachedRow, bitmap.rows + 1);
      const Dots whole = graphics_test::bitmapDots(bitmap, bitmap.bytesPerRow * 8, bitmap.rows);
      for (int r = 0; r < bitmap.rows; ++r) {
        for (int c = 0; c < whole.width; ++c) {
          if (r >= turned.height || c >= turned.width) {
            EXPECT_EQ(whole.at(r, c), 0) << r << "," << c;
          }
        }
      }
    }
  }
}

TEST_F(PcxReaderTest, DoubleSizeDrawsTheFirstLineThreeTimesAndEveryLaterLineTwice) {
  REQUIRE_IMAGEMAGICK();
  const Picture source = blackAndWhite(13, 6, 4);
  graphics_test::writeFile("logo.pcx", encodePcx(source, 2, 1, 0xFF));
  const Dots picture = blackOf(decodePcx("logo.pcx"));
  graphics::PrinterBitmap bitmap;
  const Dots got = read("logo.pcx", 26, 12, 0, bitmap);
  // Output line 0 shows line 0, lines 2k + 1 and 2k + 2 show line k; the box cuts the
  // last copy. Columns take every dot twice.
  Dots want = got;
  for (int r = 0; r < 12; ++r) {
    const int line = r == 0 ? 0 : (r - 1) / 2;
    for (int c = 0; c < 26; ++c)
      want.black[static_cast<std::size_t>(r * 26 + c)] =
          static_cast<uint8_t>(picture.at(line, c / 2));
  }
  EXPECT_EQ(graphics_test::dotsText(got), graphics_test::dotsText(want));
}

TEST_F(PcxReaderTest, HalfSizeDrawsEverySecondLineFromTheSecondOn) {
  REQUIRE_IMAGEMAGICK();
  const Picture source = blackAndWhite(24, 10, 9);
  graphics_test::writeFile("logo.pcx", encodePcx(source, 4, 1, 0xFF));
  const Dots picture = blackOf(decodePcx("logo.pcx"));
  graphics::PrinterBitmap bitmap;
  const Dots got = read("logo.pcx", 12, 5, 0, bitmap);
  Dots want = got;
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 12; ++c)
      want.black[static_cast<std::size_t>(r * 12 + c)] =
          static_cast<uint8_t>(picture.at(2 * r + 1, 2 * c));
  }
  EXPECT_EQ(graphics_test::dotsText(got), graphics_test::dotsText(want));
}

TEST_F(PcxReaderTest, OddScalesStayWithinTwoDotsOfNearestNeighbour) {
  REQUIRE_IMAGEMAGICK();
  // Solid blocks only, so that every dot's neighbourhood says what it should be.
  Picture source;
  source.width = 29;
  source.height = 19;
  for (int r = 0; r < 19; ++r) {
    for (int c = 0; c < 29; ++c) {
      const uint8_t v = ((r / 4) + (c / 6)) % 2 ? 0 : 255;
      source.pixels.push_back(graphics_test::Rgb{v, v, v});
    }
  }
  graphics_test::writeFile("logo.pcx", encodePcx(source, 4, 1, 0xFF));
  for (int rotation = 0; rotation < 4; ++rotation) {
    const Picture turned = decodePcx("logo.pcx", degreesOf(rotation));
    const int boxes[][2] = {{turned.width * 7 / 3, turned.height * 5 / 2},
                            {turned.width * 2 / 3, turned.height * 3 / 4}};
    for (const auto& box : boxes) {
      SCOPED_TRACE("rotation " + std::to_string(rotation) + ", box " + std::to_string(box[0]) +
                   " x " + std::to_string(box[1]));
      // A source line covers the output lines up to trunc(y - 1 + sy), so a line
      // lands up to (sy - 1) lines later than nearest neighbour puts it; when
      // shrinking, the first line draws nothing and the last output line stays white.
      const bool shrinking = box[0] < turned.width;
      graphics::PrinterBitmap bitmap;
      const Dots got = read("logo.pcx", box[0], box[1], rotation, bitmap);
      const Dots want = graphics_test::nearestNeighbour(turned, box[0], box[1], true);
      int off = 0;
      for (int r = 0; r < box[1]; ++r) {
        for (int c = 0; c < box[0]; ++c) {
          if (got.at(r, c) == want.at(r, c)) continue;
          if (shrinking && (r == 0 || c == 0 || r == box[1] - 1 || c == box[0] - 1)) continue;
          bool near = false;
          for (int dr = -2; dr <= 2; ++dr) {
            for (int dc = -2; dc <= 2; ++dc) {
              const int rr = r + dr, cc = c + dc;
              if (rr >= 0 && rr < box[1] && cc >= 0 && cc < box[0] &&
                  want.at(rr, cc) == got.at(r, c)) {
                near = true;
              }
            }
          }
          if (!near) ++off;
        }
      }
      EXPECT_EQ(off, 0) << graphics_test::dotsText(got) << "\n" << graphics_test::dotsText(want);
    }
  }
}

TEST_F(PcxReaderTest, ABlackLineEndingAWholeByteReachesOneDotPastTheBox) {
  // 16 dots wide into 20: the last span of a black line ends at round(16 x 1.25) =
  // 20, inside the row's last byte, and that dot is kept.
  Picture source;
  source.width = 16;
  source.height = 8;
  source.pixels.assign(16 * 8, graphics_test::Rgb{});
  graphics_test::writeFile("logo.pcx", encodePcx(source, 2, 1, 0xFF));
  graphics::PrinterBitmap bitmap;
  const Dots whole = [&] {
    read("logo.pcx", 20, 8, 0, bitmap);
    return graphics_test::bitmapDots(bitmap, 24, 8);
  }();
  EXPECT_EQ(graphics_test::dotsText(whole).substr(0, 25), std::string(21, '#') + "...\n");
}

}  // namespace
