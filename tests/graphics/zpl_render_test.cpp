// The ZPL download and recall of a logo, rendered by an independent ZPL renderer
// (zpl-renderer-js under Node.js), show the same picture as the image file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console/settings.h"
#include "graphics/graphic_job.h"
#include "graphics_test_util.h"
#include "output/printer_output.h"

namespace {

class ZplRenderTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    useLabel("PZ", 0, 300);
    label::current().currentDpi = 100.0;  // dots equal model units
    console::settings().desktopMode = 1;
    console::settings().jobFileName = "label.zpl";
  }
};

// Replaces every occurrence of from by to.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST_F(ZplRenderTest, RenderedLabelShowsTheImage) {
  REQUIRE_IMAGEMAGICK();
  if (graphics_test::run("node --version > /dev/null 2>&1") != 0) {
    FAIL() << "Node.js is needed to render ZPL (apt-get install nodejs)";
  }
  const graphics_test::Picture source = graphics_test::patternPicture(37, 23, 11);
  ASSERT_TRUE(graphics_test::makeImage(source, "-type truecolor BMP3:", "logo.bmp"));
  const graphics_test::Dots want =
      graphics_test::nearestNeighbour(graphics_test::decodeImage("logo.bmp"), 37, 23);
  for (int model : {0, 6}) {  // rows written in full, and rows ending in a comma
    SCOPED_TRACE("model " + std::to_string(model));
    label::current().PrinterType = static_cast<int16_t>(model);
    output::resetOutput(printerOutput);
    std::remove("label.zpl");
    const label::LabelField field = graphics_test::graphicField("logo.bmp", 12, 9, 48, 31);
    ASSERT_EQ(output::openPrinterOutput(printerOutput, console::settings(),
                                        label::current().portIndex, 100),
              1);
    ASSERT_EQ(graphics::sendFieldGraphic(
                  {label::current(), console::settings(), console::displaySink(), printerOutput},
                  field, 7, 1),
              1);
    ASSERT_EQ(output::printerPutString(printerOutput, "^XA\n", 0, 100), 1);
    ASSERT_EQ(graphics::sendFieldGraphic(
                  {label::current(), console::settings(), console::displaySink(), printerOutput},
                  field, 7, 2),
              1);
    ASSERT_EQ(output::printerPutString(printerOutput, "^XZ\n", 0, 100), 1);
    output::closePrinterOutput(printerOutput, 1);
    // The renderer finds stored graphics by a name with an extension; the rest of
    // the commands go to it as written.
    const std::vector<uint8_t> job = graphics_test::readFile("label.zpl");
    const std::string zpl = replaced(std::string(job.begin(), job.end()), "PIC7    ", "PIC7.GRF");
    ASSERT_EQ(zpl.find("PIC7    "), std::string::npos);
    graphics_test::writeFile("render.zpl", std::vector<uint8_t>(zpl.begin(), zpl.end()));
    const std::string script = std::string(QUILLBOX_SOURCE_DIR) + "/tests/graphics/zpl_render.cjs";
    ASSERT_EQ(graphics_test::run("node '" + script + "' render.zpl render.png 10 10 8"), 0)
        << "zpl-renderer-js is needed: npm install --prefix /opt/quillbox-node "
           "zpl-renderer-js@3.4.0";
    ASSERT_EQ(
        graphics_test::run(graphics_test::convertTool() +
                           " render.png -alpha remove -colorspace gray -depth 8 gray:render.gray"),
        0);
    const std::vector<uint8_t> gray = graphics_test::readFile("render.gray");
    ASSERT_EQ(gray.size(), 80u * 80u);  // 10 mm at 8 dots per mm
    graphics_test::Dots got;
    got.width = 41;
    got.height = 27;
    // The picture and a white frame of two dots around it.
    for (int r = 9 - 2; r < 9 + 23 + 2; ++r) {
      for (int c = 12 - 2; c < 12 + 37 + 2; ++c)
        got.black.push_back(gray[static_cast<std::size_t>(r * 80 + c)] < 128);
    }
    graphics_test::Dots framed;
    framed.width = 41;
    framed.height = 27;
    framed.black.assign(41 * 27, 0);
    for (int r = 0; r < 23; ++r) {
      for (int c = 0; c < 37; ++c)
        framed.black[static_cast<std::size_t>((r + 2) * 41 + c + 2)] =
            want.black[static_cast<std::size_t>(r * 37 + c)];
    }
    EXPECT_EQ(graphics_test::dotsText(got), graphics_test::dotsText(framed));
  }
}

}  // namespace
