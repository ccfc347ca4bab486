// Shared by the preview tests: a scratch folder as the current directory, the
// program run on a job there, and the independent judges: ImageMagick turns a picture
// into dots, zbarimg reads its barcodes, zpl-renderer-js draws the job on its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace preview_test {

// Black and white dots, rows from the top.
struct Dots {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> black;
  bool at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           black[static_cast<std::size_t>(y) * width + x];
  }
};

// The ink's bounding box; empty when there is none.
struct Box {
  int left = 0;
  int top = 0;
  int right = -1;  // inclusive
  int bottom = -1;
  bool empty() const { return right < left; }
};

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::string directory_;
  std::string previous_;
};

// Runs a shell command; returns its exit status.
int run(const std::string& command);
// Runs a command and returns what it wrote on standard output.
std::string output(const std::string& command);
void writeFile(const std::string& name, const std::string& bytes);
std::string readFile(const std::string& name);

// Runs "quillbox --preview job ARGS", its standard output to out.txt and its
// standard error to err.txt; returns the exit status.
int preview(const std::string& job, const std::string& arguments = "");

// The picture's dots, by ImageMagick; width 0 when it cannot be read.
Dots dotsOf(const std::string& png);
// zbarimg's reading of a picture: "SYMBOLOGY:data" lines, or "" when it finds none.
std::string zbar(const std::string& png, const std::string& options = "");
bool haveZbar();
// The picture that zpl-renderer-js draws of a job of width x height dots at 8 dots
// per millimetre; width 0 when the renderer cannot be run.
Dots rendered(const std::string& job, int width, int height);
bool haveRenderer();

Box inkBox(const Dots& dots);
// The dots that differ, as "x,y" texts (the first few).
std::vector<std::string> differences(const Dots& a, const Dots& b, std::size_t limit = 10);

}  // namespace preview_test
