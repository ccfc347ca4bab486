// Shared by the graphics tests: a scratch directory as the current directory with a
// freshly reset label, console and job state, images made and decoded by
// ImageMagick (the independent judge of what a BMP or PCX file shows), and a few
// readers of bitmaps and files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/printer_bitmap.h"
#include "label/label_model.h"
#include "output/printer_output.h"

namespace graphics_test {

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

// A picture as rows from the top, pixels from the left.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  const Rgb& at(int row, int column) const {
    return pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(column)];
  }
};

// Black and white dots, rows from the top: what a bitmap or a reference holds.
struct Dots {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> black;
  int at(int row, int column) const {
    return black[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(column)];
  }
};

class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets up the loaded label: one printer of 203 dpi, the driver and the model.
  void useLabel(const char* driver, int printerType, int labelHeight = 400);
  // The scratch directory (also the current directory) and a path in it.
  std::string scratch(const std::string& name) const { return directory_ + "/" + name; }

  // The printer connection the test's graphics are sent through.
  output::OutputState printerOutput;

 private:
  std::string directory_;
  std::string previous_;
};

// A graphic field whose box is given as it is stored (model units or dots).
label::LabelField graphicField(const char* file, int x0, int y0, int x1, int y1, int rotation = 0,
                               int stretch = 1);

// The last non-blank display row, without trailing blanks: the message just shown.
std::string lastDisplayLine();
// The display's rows one after the other, so that a message wrapped over two rows
// reads as one text.
std::string displayText();

// ImageMagick's convert (QUILLBOX_CONVERT, else /usr/bin/convert). Tests that need
// it fail with an explanation when it is missing.
std::string convertTool();
bool haveImageMagick();
#define REQUIRE_IMAGEMAGICK()                                                               \
  do {                                                                                      \
    if (!graphics_test::haveImageMagick()) {                                                \
      FAIL() << "ImageMagick is needed to make and judge the test images (apt-get install " \
                "imagemagick)";                                                             \
    }                                                                                       \
  } while (0)

// Runs a shell command; its exit status.
int run(const std::string& command);
// Writes the picture as raw RGB and lets convert make path from it with the options;
// options ending in a format prefix such as "BMP3:" are joined to the path.
bool makeImage(const Picture& picture, const std::string& options, const std::string& path);
// ImageMagick's own decoding of the file, turned clockwise by the degrees.
Picture decodeImage(const std::string& path, int rotateDegrees = 0);

// The bitmap's first width x height dots.
Dots bitmapDots(const graphics::PrinterBitmap& bitmap, int width, int height);
// What the readers make of a picture already turned: nearest neighbour into the box
// (on rows counted from the bottom, as BMP rows are, unless fromTop), black when
// sqrt(r^2 + g^2 + b^2) <= 127.
Dots nearestNeighbour(const Picture& turned, int boxWidth, int boxHeight, bool fromTop = false);
// Text of the dots ('#' black, '.' white), a row per line, for failure messages.
std::string dotsText(const Dots& dots);

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::string bytesText(const std::vector<uint8_t>& bytes);

// A patterned picture with a few colours either side of the threshold.
Picture patternPicture(int width, int height, unsigned seed);

// A 1-bit 8 x 8 PCX whose rows are the given bytes (bit 1 = black), every byte
// written as a run of one.
std::vector<uint8_t> eightByEightPcx(const uint8_t (&rows)[8]);

}  // namespace graphics_test
