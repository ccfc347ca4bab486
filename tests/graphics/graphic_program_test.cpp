// Whole jobs of the real program: a label with a PCX logo, printed in batch mode
// to the job file, once for each printer family with graphics. The template
// downloads the logo in its set-up part and recalls it for the label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics_test_util.h"
#include "support/program_run.h"

namespace {

#ifdef QUILLBOX_BINARY

// A label 2 x 1 inches at 203 dpi with one graphic field: box 0.1, 0.2 to 0.5, 0.5
// inch (model units 10, 20 to 50, 50; dots 20, 41 to 102, 102: 83 x 62 dots, a PCX
// bitmap of 11 bytes by 64 rows).
std::string header(const char* driver, int type) {
  return std::string("[General]\r\nIdentification=32320\r\nVersion=2\r\nUnit=1\r\n\r\n") +
         "[Label]\r\nLabelWidth=2000\r\nLabelHeight=1000\r\nHorzNumber=1\r\nRepeat=1\r\n" +
         "QuantityDatasource=3\r\n\r\n" + "[Printer1]\r\nPrinterDriver=" + driver +
         "\r\nPrinterType=" + std::to_string(type) +
         "\r\nPort=COM1\r\nDPI=203\r\nxyUnits=2\r\n\r\n" +
         "[Variable1]\r\nType=7\r\nName=Logo\r\nValue=LOGO\r\n\r\n" +
         "[Graphic1]\r\nxOrigin=100\r\nyOrigin=200\r\nWidth=400\r\nHeight=300\r\nRotation="
         "0\r\nStretch=1\r\n";
}

// Set-up part: "<", the download of graphic 7; per label: the recall and ">".
const char kTemplate[] =
    "\x01Logo:1\x01\r\n<\x1C"
    "1:7:Logo:0\x1C\x15\r\n\x1C"
    "2:7:Logo:0\x1C>\r\n";

// An 8 x 8 PCX of a cross.
std::vector<uint8_t> crossPcx() {
  const uint8_t rows[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
  return graphics_test::eightByEightPcx(rows);
}

struct FamilyJob {
  const char* driver;
  int type;
  std::string download;  // how the job's download part begins, after "<"
  std::string recall;    // how the job ends before ">": the recall (or the download)
};

const FamilyJob kJobs[] = {
    {"PZ", 0, "~DGPIC7    ,00704,011,\r\n", "^FO20,41^FR^XGPIC7    ,1,1^FS\n"},
    {"PDX", 22,
     "\x02"
     "ICFPIC7\r\n800B",
     "1Y1100000500010PIC7\r\n"},
    {"PS", 0, "\x1BH20\x1BV41\x1BGH011008", "\x1BH2\x1BV2\x1BM"},
    {"POT", 0, "\x1BSG0;0025,0050,08,011,", std::string("0000\n\0", 6)},
    {"PIPL", 0, "\x02G7,PIC7;x64;y83;\x03\r\n", "o102,20;c7;w1;h1;\x03\r\n"},
    {"PUDP", 0, "SETUP \"SER-COM,UART1,FLOWCONTROL,RTS/CTS,ENABLE\"\r\n",
     "PM \"PIC8\"\r\nAN 7\r\n"},
    {"PPGL", 0, "~LOGO;PIC8;PCX\r\n", "LOGO\r\n107;107;PIC8\r\nSTOP\r\n"},
};

TEST(GraphicProgramTest, ALabelWithALogoPrintsOnEveryFamily) {
  for (const FamilyJob& job : kJobs) {
    SCOPED_TRACE(job.driver);
    const std::string dir = batchtest::makeTempDirectory();
    batchtest::writeFile(dir + "/logo.hdr", header(job.driver, job.type));
    batchtest::writeFile(dir + "/logo.tpt", std::string(kTemplate, sizeof kTemplate - 1));
    const std::vector<uint8_t> pcx = crossPcx();
    batchtest::writeFile(dir + "/logo.pcx", std::string(pcx.begin(), pcx.end()));
    batchtest::writeFile(dir + "/print.cmd", "LABELNAME = logo\r\nLABELQUANTITY = 1\r\n");
    const batchtest::ProgramRun run = batchtest::runProgram(dir, "print.cmd");
    EXPECT_EQ(run.status, 1) << run.messages;  // batch mode ends with 1
    ASSERT_TRUE(run.jobWritten) << run.messages;
    const std::string& out = run.job;
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.substr(0, 1), "<");
    EXPECT_EQ(out.substr(1, job.download.size()), job.download)
        << graphics_test::bytesText({out.begin(), out.end()});
    ASSERT_GT(out.size(), job.recall.size() + 1);
    EXPECT_EQ(out.substr(out.size() - job.recall.size() - 1), job.recall + ">")
        << graphics_test::bytesText({out.begin(), out.end()});
    // No temporary file is left on the card.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.size() == 12 && (name.rfind("TX", 0) == 0) && name.substr(8) == ".TMP")
          << name;
    }
    batchtest::removeDirectory(dir);
  }
}

#endif

}  // namespace
