// The preview's pictures against an independent ZPL renderer (zpl-renderer-js):
// boxes, lines and graphics dot for dot; text, whose fonts differ, inside the place
// the renderer gives the field.
#include <gtest/gtest.h>

#include "preview_test_util.h"

namespace {

using preview_test::Box;
using preview_test::Dots;
using preview_test::PreviewTest;

// Must agree with the ^PW and ^LL in job(), and both divide by 8 into the whole millimetres given
// to the renderer.
constexpr int kWidth = 400;
constexpr int kHeight = 320;

std::string job(const std::string& body) {
  return "^XA^PW400^LL320\r\n" + body + "\r\n^XZ\r\n";
}

// The job drawn by the preview and by the renderer.
void drawBoth(const std::string& zpl, Dots& mine, Dots& theirs) {
  // An assertion that fails in here returns only from this function, so the caller goes on with
  // pictures that may be empty and has to check them for ink.
  preview_test::writeFile("job.zpl", zpl);
  ASSERT_EQ(preview_test::preview("job.zpl", "-o pictures"), 0)
      << preview_test::readFile("err.txt");
  mine = preview_test::dotsOf("pictures/label-0001.png");
  theirs = preview_test::rendered("job.zpl", kWidth, kHeight);
  ASSERT_EQ(mine.width, kWidth);
  ASSERT_EQ(theirs.width, kWidth) << "zpl-renderer-js could not draw the job";
}

struct GraphicCase {
  const char* name;
  const char* zpl;
};

// Each case must leave some black, because the test rejects an empty picture. A border of 30 fills
// a box of 60 from both sides, and a line is a box with one side of 0. The white and the reversed
// box lie wholly inside the black one, so they show only by what they take away.
const GraphicCase kGraphics[] = {
    {"box", "^FO10,10^GB100,60,3^FS"},
    {"filled box", "^FO130,10^GB60,60,30^FS"},
    {"vertical and horizontal lines", "^FO200,10^GB0,80,4^FS^FO220,10^GB150,0,5^FS"},
    {"black box, then a white one on it", "^FO20,100^GB200,60,60^FS^FO40,110^GB100,30,30,W^FS"},
    {"reversed box over a filled one", "^FO20,100^GB200,60,60^FS^FO40,110^FR^GB100,30,30^FS"},
    {"label home", "^LH30,40^FO10,10^GB50,50,5^FS^FO100,0^GB40,30,12^FS"},
    {"inline graphic", "^FO50,60^GFA,12,12,2,FFFF8001C003E007F00FF81F^FS"},
    {"stored graphic, magnified", "^FO40,20^XGR:LOGO.GRF,2,3^FS^FO200,100^XGR:LOGO.GRF,1,1^FS"},
    // The program's own download: a padded name and rows ending in line breaks.
    {"the program's graphic download", "^FO60,80^XGPIC7.GRF,1,1^FS"},
};

// Stored graphics go before the ^XA of the label that recalls them. LOGO has 24 bytes at 3 a row,
// so 8 rows of 24 dots, and magnified by 2 and 3 it covers 48 x 24. PIC7 has 6 bytes at 2 a row,
// so 3 rows of 16 dots.
std::string downloads() {
  return "~DGR:LOGO.GRF,00024,003,\r\nFF00FF\r\n00FF00\r\nF0F0F0\r\n0F0F0F\r\n000000\r\nFFFFFF\r\n"
         "FF00FF\r\nFF00FF\r\n~DGPIC7.GRF,00006,002,\r\nFFFF\r\n8001\r\nC003\r\n";
}

TEST_F(PreviewTest, BoxesLinesAndGraphicsAgreeDotForDot) {
  if (!preview_test::haveRenderer()) GTEST_SKIP() << "zpl-renderer-js is missing (.ci/install)";
  for (const GraphicCase& c : kGraphics) {
    SCOPED_TRACE(c.name);
    Dots mine;
    Dots theirs;
    drawBoth(downloads() + job(c.zpl), mine, theirs);
    // Two blank pictures would agree dot for dot, so ink is required first.
    EXPECT_FALSE(preview_test::inkBox(mine).empty());
    EXPECT_EQ(preview_test::differences(mine, theirs), std::vector<std::string>{});
  }
}

struct TextCase {
  const char* name;
  const char* zpl;
};

// Turned fields start far enough in to stay on the label, as ink beyond its edge would be lost
// from the comparison. With ^FH, _2D and _7E stand for a hyphen and a tilde, so that field reads
// A-B~.
const TextCase kTexts[] = {
    {"scalable font", "^FO40,40^A0N,30,30^FDShip to: Rotterdam^FS"},
    {"scalable font, narrow", "^FO40,40^A0N,50,25^FDNarrow 123^FS"},
    {"scalable font at a typeset origin", "^FT40,120^A0N,40,40^FDBaseline^FS"},
    {"font @", "^FO30,60^A@N,36,36^FDAt font^FS"},
    {"bitmap font D", "^FO40,40^ADN,36,20^FDCARTON 42^FS"},
    {"bitmap font A", "^FO40,40^AAN,18,10^FDsmall print^FS"},
    {"bitmap font E", "^FO20,100^AEN^FDFONT E^FS"},
    {"default font from ^CF", "^CF0,44^FO40,40^FDDefault^FS"},
    {"turned clockwise", "^FO200,20^A0R,40,40^FDTurned^FS"},
    {"upside down", "^FO60,150^A0I,40,40^FDUpside^FS"},
    {"read upwards", "^FO100,20^A0B,40,40^FDUpwards^FS"},
    {"default orientation from ^FW", "^FWR^FO200,20^A0,40,40^FDField^FS"},
    {"label home", "^LH50,60^FO10,10^A0N,30,30^FDHome^FS"},
    {"hexadecimal escapes", "^FO40,40^A0N,40,40^FH^FDA_2DB_7E^FS"},
    {"field block, centred",
     "^FO20,40^A0N,30,30^FB360,3,0,C^FDa block of words that wraps onto lines^FS"},
};

TEST_F(PreviewTest, TextInkLiesWhereTheRendererPutsTheField) {
  if (!preview_test::haveRenderer()) GTEST_SKIP() << "zpl-renderer-js is missing (.ci/install)";
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(c.name);
    Dots mine;
    Dots theirs;
    drawBoth(job(c.zpl), mine, theirs);
    const Box ours = preview_test::inkBox(mine);
    const Box box = preview_test::inkBox(theirs);
    // An empty box has its right edge left of its left edge, which would make the limits below
    // meaningless.
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(box.empty());
    // The fonts differ in their shapes and widths, so the renderer's field is
    // widened by a fifth of its smaller side, and at least 4 dots, each way.
    const int slack = std::max(4, std::min(box.right - box.left, box.bottom - box.top) / 5);
    // Only ink outside the widened box fails; smaller text passes. If the right and left edges are
    // 199 apart and the bottom and top 29, the slack is 29 / 5 = 5 dots, and a gap of 14 would
    // give 2 and is raised to 4.
    EXPECT_GE(ours.left, box.left - slack);
    EXPECT_GE(ours.top, box.top - slack);
    EXPECT_LE(ours.right, box.right + slack);
    EXPECT_LE(ours.bottom, box.bottom + slack);
  }
}

}  // namespace
