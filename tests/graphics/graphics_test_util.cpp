/*
 * Gives the graphics tests a clean console, settings and label in a temporary working directory of
 * their own, and an independent judgement of what a bitmap should look like. A test picture goes
 * through ImageMagick into an image file, which the tested code loads and which ImageMagick also
 * decodes back to pixels. The decoded pixels are scaled and thresholded here, the loaded bitmap is
 * unpacked to the same dot form, and both are compared as text. File names are relative, so the
 * fixture must have changed directory before a helper reads or writes.
 */
#include "graphics_test_util.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/settings.h"
#include "output/printer_output.h"

namespace graphics_test {

// A derived fixture calls this before useLabel, because the label reset here would wipe what
// useLabel stored.
void GraphicsTest::SetUp() {
  console::resetConsole();
  console::resetKeyboard();
  console::resetSettings();
  label::resetLabel();
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/quillbox-graphics-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  directory_ = pattern;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(directory_);
}

void GraphicsTest::TearDown() {
  output::resetOutput(printerOutput);
  // The working directory is left before it is deleted; the error code overload keeps a failed
  // removal from throwing.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
  label::resetLabel();
  console::resetConsole();
}

// Both currentDpi and the single printer entry get 203; a test that wants another resolution for
// the job sets currentDpi after this call.
void GraphicsTest::useLabel(const char* driver, int printerType, int labelHeight) {
  label::LabelDefinition& def = label::current();
  def.PrinterDriver = driver;
  def.PrinterType = static_cast<int16_t>(printerType);
  def.LabelHeight = static_cast<int16_t>(labelHeight);
  def.LabelWidth = 400;
  def.currentDpi = 203.0;
  def.printers.assign(1, label::PrinterSettings{});
  def.printers[0].printerNumber = 1;
  def.printers[0].DPI = 203.0;
  def.printerCount = 1;
}

// The end corner belongs to the box: 0 to 7 is eight units, so callers pass origin + size - 1.
// Coordinates are narrowed to 16 bits and must not exceed 32767.
label::LabelField graphicField(const char* file, int x0, int y0, int x1, int y1, int rotation,
                               int stretch) {
  label::LabelField field{};
  field.FieldKind = label::FieldGraphic;
  field.Name = "LOGO";
  field.Value = file;
  field.xOrigin = static_cast<int16_t>(x0);
  field.yOrigin = static_cast<int16_t>(y0);
  field.xEnd = static_cast<int16_t>(x1);
  field.yEnd = static_cast<int16_t>(y1);
  field.Rotation = static_cast<int16_t>(rotation);
  field.Stretch = static_cast<int16_t>(stretch);
  return field;
}

std::string lastDisplayLine() {
  for (int row = console::kRows - 1; row >= 0; --row) {
    std::string text = console::screenRow(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty()) return text;
  }
  return std::string();
}

// Rows are joined with nothing between them, so a message that runs on from a full row into the
// next can still be found.
std::string displayText() {
  std::string all;
  for (int row = 0; row < console::kRows; ++row) all += console::screenRow(row);
  return all;
}

std::string convertTool() {
  const char* configured = std::getenv("QUILLBOX_CONVERT");
  return configured != nullptr && *configured != '\0' ? configured : "/usr/bin/convert";
}

bool haveImageMagick() {
  // The static keeps the first answer for the whole process, so a later change of QUILLBOX_CONVERT
  // does not alter it.
  static const int found =
      run(convertTool() + " -version 2>/dev/null | grep -q ImageMagick") == 0 ? 1 : 0;
  return found != 0;
}

// A command that did not exit normally, such as one ended by a signal, gives -1, which callers
// testing for 0 take as a failure.
int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool makeImage(const Picture& picture, const std::string& options, const std::string& path) {
  std::vector<uint8_t> raw;
  for (const Rgb& p : picture.pixels) {
    raw.push_back(p.red);
    raw.push_back(p.green);
    raw.push_back(p.blue);
  }
  const std::string rawPath = path + ".rgb";
  writeFile(rawPath, raw);
  // Raw RGB has no header, so size and depth must be on the command line. Options ending in a
  // colon are a format prefix and must touch the file name, as in BMP3:'logo.bmp'; others need the
  // space.
  const std::string command = convertTool() + " -size " + std::to_string(picture.width) + "x" +
                              std::to_string(picture.height) + " -depth 8 rgb:'" + rawPath + "' " +
                              options + (!options.empty() && options.back() == ':' ? "'" : " '") +
                              path + "'";
  const int status = run(command);
  std::remove(rawPath.c_str());
  return status == 0;
}

// The size is asked for after the turn, so a 21 x 13 file turned by 90 degrees reports 13 x 21. A
// failed decode is recorded as a test failure and returns an empty picture.
Picture decodeImage(const std::string& path, int rotateDegrees) {
  Picture picture;
  const std::string rawPath = path + ".decoded.rgb";
  const std::string sizePath = path + ".size";
  const std::string turn = " -rotate " + std::to_string(rotateDegrees);
  if (run(convertTool() + " '" + path + "'" + turn + " -format '%w %h' info:- > '" + sizePath +
          "'") != 0 ||
      run(convertTool() + " '" + path + "'" + turn + " -alpha off -depth 8 rgb:'" + rawPath +
          "'") != 0) {
    ADD_FAILURE() << "ImageMagick cannot decode " << path;
    return picture;
  }
  std::ifstream size(sizePath);
  size >> picture.width >> picture.height;
  const std::vector<uint8_t> raw = readFile(rawPath);
  for (std::size_t i = 0; i + 2 < raw.size(); i += 3) {
    picture.pixels.push_back(Rgb{raw[i], raw[i + 1], raw[i + 2]});
  }
  std::remove(rawPath.c_str());
  std::remove(sizePath.c_str());
  EXPECT_EQ(picture.pixels.size(), static_cast<std::size_t>(picture.width * picture.height));
  return picture;
}

// The size asked for may exceed the bitmap; dots outside it stay 0. Passing bytesPerRow * 8 as the
// width exposes the padding bits.
Dots bitmapDots(const graphics::PrinterBitmap& bitmap, int width, int height) {
  Dots dots;
  dots.width = width;
  dots.height = height;
  dots.black.assign(static_cast<std::size_t>(width * height), 0);
  for (int r = 0; r < height && r < bitmap.rows; ++r) {
    for (int c = 0; c < width && c < bitmap.bytesPerRow * 8; ++c) {
      const uint8_t byte = bitmap.bits[static_cast<std::size_t>(r * bitmap.bytesPerRow + c / 8)];
      // The leftmost dot is the highest bit: column 10 is in byte 1, shifted right by 5.
      dots.black[static_cast<std::size_t>(r * width + c)] = (byte >> (7 - c % 8)) & 1;
    }
  }
  return dots;
}

Dots nearestNeighbour(const Picture& turned, int boxWidth, int boxHeight, bool fromTop) {
  Dots dots;
  dots.width = boxWidth;
  dots.height = boxHeight;
  dots.black.assign(static_cast<std::size_t>(boxWidth * boxHeight), 0);
  // With no pixels, h - 1 and w - 1 below would wrap round to huge unsigned values.
  if (turned.pixels.empty()) return dots;
  const uint32_t w = static_cast<uint32_t>(turned.width), h = static_cast<uint32_t>(turned.height);
  for (int row = 0; row < boxHeight; ++row) {
    // Row counted from the bottom, as the BMP's stored rows are.
    const uint32_t y = static_cast<uint32_t>(fromTop ? row : boxHeight - 1 - row);
    // The division truncates, so the counting direction matters: for 2 source rows in a box of 3,
    // the middle row takes the lower source row when counted from the bottom and the upper one
    // from the top.
    const uint32_t sy = std::min(h - 1, h * y / static_cast<uint32_t>(boxHeight));
    const int sourceRow = static_cast<int>(fromTop ? sy : h - 1 - sy);
    for (int column = 0; column < boxWidth; ++column) {
      const uint32_t sx =
          std::min(w - 1, w * static_cast<uint32_t>(column) / static_cast<uint32_t>(boxWidth));
      const Rgb& p = turned.at(sourceRow, static_cast<int>(sx));
      const double r = p.red, g = p.green, b = p.blue;
      dots.black[static_cast<std::size_t>(row * boxWidth + column)] =
          std::sqrt(r * r + g * g + b * b) <= 127.0 ? 1 : 0;
    }
  }
  return dots;
}

std::string dotsText(const Dots& dots) {
  std::string text;
  for (int r = 0; r < dots.height; ++r) {
    for (int c = 0; c < dots.width; ++c) text.push_back(dots.at(r, c) ? '#' : '.');
    text.push_back('\n');
  }
  return text;
}

// A file that cannot be opened reads as empty, so a job file that was never written compares equal
// to "".
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string bytesText(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    // The backslash is escaped too, so a \x in the result can only begin an escape.
    if (b >= 32 && b < 127 && b != '\\') {
      text.push_back(static_cast<char>(b));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      text += escaped;
    }
  }
  return text;
}

// The same seed gives the same picture. Twelve colours fit the 16-entry palette of a 4-bit BMP;
// more than 16 would not.
Picture patternPicture(int width, int height, unsigned seed) {
  // Colours near the threshold on both sides, and black and white.
  static const Rgb kColours[] = {{0, 0, 0},    {255, 255, 255}, {70, 70, 70}, {100, 100, 0},
                                 {127, 0, 0},  {200, 30, 30},   {0, 0, 200},  {20, 120, 20},
                                 {60, 60, 90}, {255, 255, 0},   {10, 10, 10}, {90, 90, 0}};
  Picture picture;
  picture.width = width;
  picture.height = height;
  unsigned state = seed * 2654435761u + 1u;
  for (int i = 0; i < width * height; ++i) {
    // Unsigned overflow wraps by definition, which keeps the sequence repeatable; the upper bits
    // are used because the low bits of such a generator repeat quickly.
    state = state * 1103515245u + 12345u;
    picture.pixels.push_back(kColours[(state >> 16) % (sizeof kColours / sizeof kColours[0])]);
  }
  return picture;
}

std::vector<uint8_t> eightByEightPcx(const uint8_t (&rows)[8]) {
  std::vector<uint8_t> file(128, 0);
  file[0] = 10;
  file[1] = 5;
  file[2] = 1;
  file[3] = 1;
  // The maximum coordinates are inclusive, so 7 means eight columns and, below, eight rows.
  file[8] = 7;
  file[10] = 7;
  file[65] = 1;
  file[66] = 1;
  for (uint8_t row : rows) {
    file.push_back(0xC1);  // every inverted byte here is 192 or more, or is written so anyway
    // A 1 bit is white in the file, so the rows are inverted: 0x18 is stored as 0xE7, which
    // without the run byte before it would itself be read as a run count.
    file.push_back(static_cast<uint8_t>(255 - row));
  }
  return file;
}

}  // namespace graphics_test
