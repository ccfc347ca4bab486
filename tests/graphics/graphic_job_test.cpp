// The graphic job: the field fitted and converted to dots, the bitmap written by the
// loaded label's family into a temporary file, and that file sent through the
// printer output and removed on every path.
#include "graphics/graphic_job.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "console/console.h"
#include "console/settings.h"
#include "graphics_test_util.h"
#include "output/printer_output.h"

namespace {

// An 8 x 8 PCX: rows 0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0xF0 (1 = black).
std::vector<uint8_t> crossPcx() {
  const uint8_t rows[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0xF0};
  return graphics_test::eightByEightPcx(rows);
}

class GraphicJobTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    useLabel("PZ", 0, 100);
    label::current().currentDpi = 100.0;  // dots equal model units
    console::settings().desktopMode = 1;
    console::settings().jobFileName = "job.out";
    graphics_test::writeFile("cross.pcx", crossPcx());
  }
  // Runs one graphic job into the job file; its result.
  int runJob(const label::LabelField& field, int number, int mode) {
    EXPECT_EQ(output::openPrinterOutput(printerOutput, console::settings(),
                                        label::current().portIndex, 100),
              1);
    const int result = graphics::sendFieldGraphic(
        {label::current(), console::settings(), console::displaySink(), printerOutput}, field,
        number, mode);
    output::closePrinterOutput(printerOutput, result);
    return result;
  }
  std::string jobFile() {
    const std::vector<uint8_t> bytes = graphics_test::readFile("job.out");
    return std::string(bytes.begin(), bytes.end());
  }
  // Files the job left behind, the job file and the image aside.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      if (name != "job.out" && name != "cross.pcx" && name != "TXXXXXXX.TMP") names.push_back(name);
    }
    return names;
  }
};

const char kCrossDownload[] =
    "~DGPIC7    ,00008,001,\r\n81\r\n42\r\n24\r\n18\r\n18\r\n24\r\n42\r\nF0\r\n";

TEST_F(GraphicJobTest, DownloadSendsTheConvertedImageAndRemovesTheTemporaryFile) {
  // A file of the pattern's own name is left alone: the job makes a new one.
  graphics_test::writeFile("TXXXXXXX.TMP", {'k', 'e', 'e', 'p'});
  EXPECT_EQ(runJob(graphics_test::graphicField("cross.pcx", 0, 0, 7, 7), 7, 1), 1);
  EXPECT_EQ(jobFile(), kCrossDownload);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(graphics_test::readFile("TXXXXXXX.TMP"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST_F(GraphicJobTest, HalfTurnModelsGetTheGraphicTurnedOnceMore) {
  label::current().PrinterType = 343;
  EXPECT_EQ(runJob(graphics_test::graphicField("cross.pcx", 0, 0, 7, 7), 7, 1), 1);
  // Rows bottom first, each mirrored.
  EXPECT_EQ(jobFile(),
            "~DGPIC7    ,00008,001,\r\n0F\r\n42\r\n24\r\n18\r\n18\r\n24\r\n42\r\n81\r\n");
}

TEST_F(GraphicJobTest, FitShrinksTheBoxBeforeTheImageIsConverted) {
  // Extent 7 x 7 in a box 16 wide and 8 high: an 8-dot square in the middle.
  label::LabelField field = graphics_test::graphicField("cross.pcx", 0, 0, 15, 7, 0, 0);
  EXPECT_EQ(runJob(field, 7, 1), 1);
  EXPECT_EQ(jobFile(), kCrossDownload);
  // The recall places it where the fitted box begins.
  output::resetOutput(printerOutput);
  std::remove("job.out");
  EXPECT_EQ(runJob(field, 7, 2), 1);
  EXPECT_EQ(jobFile(), "^FO4,0^FR^XGPIC7    ,1,1^FS\n");
}

TEST_F(GraphicJobTest, AnEmptyImageNameDownloadsABlankGraphic) {
  label::LabelField field = graphics_test::graphicField("", 5, 5, 5, 5);
  EXPECT_EQ(runJob(field, 1, 1), 1);
  EXPECT_EQ(jobFile(),
            "~DGPIC1    ,00008,001,\r\n00\r\n00\r\n00\r\n00\r\n00\r\n00\r\n00\r\n00\r\n");
}

TEST_F(GraphicJobTest, AFamilyWithoutGraphicsGivesMessage6001InBothModes) {
  label::current().PrinterDriver = "PE";
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    console::resetConsole();
    output::resetOutput(printerOutput);
    EXPECT_EQ(runJob(graphics_test::graphicField("cross.pcx", 0, 0, 7, 7), 7, mode), 0);
    EXPECT_NE(
        graphics_test::displayText().find("6001: Variable graphics not suported on this printer."),
        std::string::npos)
        << graphics_test::displayText();
    EXPECT_EQ(jobFile(), "");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(GraphicJobTest, AnImageThatCannotBeReadFailsTheJobAndLeavesNoTemporaryFile) {
  EXPECT_EQ(runJob(graphics_test::graphicField("gone.pcx", 0, 0, 7, 7), 7, 1), 0);
  EXPECT_EQ(graphics_test::lastDisplayLine(), "318: Error");
  EXPECT_EQ(jobFile(), "");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(GraphicJobTest, AFingerprintImageTooLargeIsRefused) {
  label::current().PrinterDriver = "PUDP";
  // 8000 x 1000 dots of a checkered image: a PCX far above 999999 bytes.
  std::vector<uint8_t> file(128, 0);
  file[0] = 10;
  file[1] = 5;
  file[2] = 1;
  file[3] = 1;
  file[8] = 0x3F;  // Xmax 7999
  file[9] = 0x1F;
  file[10] = 0xE7;  // Ymax 999
  file[11] = 0x03;
  file[65] = 1;
  file[66] = 0xE8;  // 1000 bytes per line
  file[67] = 0x03;
  for (int r = 0; r < 1000; ++r) {
    for (int b = 0; b < 1000; ++b) file.push_back(b % 2 ? 0x55 : 0x2A);
  }
  graphics_test::writeFile("big.pcx", file);
  EXPECT_EQ(runJob(graphics_test::graphicField("big.pcx", 0, 0, 7999, 999), 7, 1), 0);
  EXPECT_EQ(graphics_test::lastDisplayLine(), "311: Error");
  EXPECT_EQ(jobFile(), "");
  std::remove("big.pcx");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(GraphicJobTest, TheJobsMessagesGoToItsSink) {
  console::CollectedSink sink;
  ASSERT_EQ(output::openPrinterOutput(printerOutput, console::settings(),
                                      label::current().portIndex, 100),
            1);
  EXPECT_EQ(graphics::sendFieldGraphic({label::current(), console::settings(), sink, printerOutput},
                                       graphics_test::graphicField("gone.pcx", 0, 0, 7, 7), 7, 1),
            0);
  output::closePrinterOutput(printerOutput, 0);
  EXPECT_EQ(sink.messages, std::vector<std::string>{"\n318: Error"});
  EXPECT_EQ(graphics_test::lastDisplayLine().find("318"), std::string::npos);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(GraphicJobTest, GivingUpAtThePrinterPromptStopsSendingAndRemovesTheFile) {
  // LPT1 on a device that is not there: every byte fails, the prompt comes after the
  // thousandth attempt and the user answers N.
  console::settings().desktopMode = 0;
  label::current().portIndex = 3;
  setenv("QUILLBOX_LPT1", "/nonexistent/quillbox-lpt", 1);
  console::queueKeyScript("n");
  ASSERT_EQ(output::openPrinterOutput(printerOutput, console::settings(),
                                      label::current().portIndex, 100),
            1);
  EXPECT_EQ(graphics::sendFieldGraphic(
                {label::current(), console::settings(), console::displaySink(), printerOutput},
                graphics_test::graphicField("cross.pcx", 0, 0, 7, 7), 7, 1),
            0);
  output::closePrinterOutput(printerOutput, 0);
  unsetenv("QUILLBOX_LPT1");
  EXPECT_EQ(console::keysWaiting(), 0);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
