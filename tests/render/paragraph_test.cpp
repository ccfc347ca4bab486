/*
 * Checks how a text is cut into the lines of a paragraph. Each call asks paragraphLine for one
 * line by its number, with a width in model units and word wrap on or off. The fixture resets
 * everything and sets up font 1 with equally wide characters, so a width divided by 10 is the
 * number of characters that fit.
 */
#include "render/paragraph.h"

#include <gtest/gtest.h>

#include "render/render_harness.h"

namespace {

class Paragraph : public ::testing::Test {
 protected:
  void SetUp() override {
    rh::resetAll();
    rh::basicLabel();  // every character 10 model units wide
  }
};

struct LineCase {
  const char* name;
  const char* text;
  // Counted from 1; a number past the last line gives an empty string.
  int line;
  int width;
  int wrap;
  const char* want;
};

TEST_F(Paragraph, Lines) {
  // At width 100, ONE TWO takes 70 and THREE would bring it to 130, so it moves down; THREE FOUR
  // takes exactly 100 and still fits. Without wrap, width 50 holds the five characters "A VER",
  // and the star comes on top of them, outside the width.
  const LineCase cases[] = {
      {"wrap after the word that fits", "ONE TWO THREE FOUR", 1, 100, 1, "ONE TWO"},
      {"the rest on line 2", "ONE TWO THREE FOUR", 2, 100, 1, "THREE FOUR"},
      {"no line 3", "ONE TWO THREE FOUR", 3, 100, 1, ""},
      {"narrower: one word a line", "ONE TWO THREE FOUR", 3, 55, 1, "THREE"},
      {"tilde forces a break", "A~B", 1, 200, 1, "A"},
      {"after the tilde", "A~B", 2, 200, 1, "B"},
      {"break after a comma", "RED,GREEN BLUE", 1, 60, 1, "RED,"},
      {"after the comma", "RED,GREEN BLUE", 2, 60, 1, "GREEN"},
      {"after the comma, line 3", "RED,GREEN BLUE", 3, 60, 1, "BLUE"},
      {"word wider than the line is broken inside", "ABCDEFGHIJ", 1, 40, 1, "ABCD"},
      {"and goes on", "ABCDEFGHIJ", 2, 40, 1, "EFGH"},
      {"to its end", "ABCDEFGHIJ", 3, 40, 1, "IJ"},
      {"CR LF inside a line is one blank", "ONE\r\nTWO", 1, 200, 1, "ONE TWO"},
      {"LF alone likewise", "ONE\nTWO", 1, 200, 1, "ONE TWO"},
      {"line break after a tilde is dropped", "A~\r\nB", 2, 200, 1, "B"},
      {"control characters count as blanks", "A\tB", 1, 200, 1, "A B"},
      {"trailing blanks removed", "AB   ", 1, 200, 1, "AB"},
      {"no wrap: lines of the text", "SHORT\r\nA VERY LONG LINE\nLAST", 1, 50, 0, "SHORT"},
      {"no wrap: too wide ends in a star", "SHORT\r\nA VERY LONG LINE\nLAST", 2, 50, 0, "A VER*"},
      {"no wrap: LF alone ends a line", "SHORT\r\nA VERY LONG LINE\nLAST", 3, 50, 0, "LAST"},
      {"no wrap: fewer lines", "SHORT\r\nA VERY LONG LINE\nLAST", 4, 50, 0, ""},
      {"no wrap: tab becomes a blank", "A\tB", 1, 100, 0, "A B"},
      {"width 0: the whole text", "ONE\r\nTWO  ", 1, 0, 1, "ONE\r\nTWO  "},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render::paragraphLine(label::current(), console::displaySink(), c.text, 1, c.line,
                                    c.width, c.wrap)
                  .view(),
              c.want);
  }
}

TEST_F(Paragraph, LinesHoldAtMost179Characters) {
  const std::string text(200, 'A');
  const std::string unwrapped =
      render::paragraphLine(label::current(), console::displaySink(), text, 1, 1, 30000, 0).str();
  EXPECT_EQ(unwrapped, std::string(178, 'A') + "*");
  EXPECT_EQ(
      render::paragraphLine(label::current(), console::displaySink(), text, 1, 1, 30000, 1).view(),
      std::string(179, 'A'));
  EXPECT_EQ(
      render::paragraphLine(label::current(), console::displaySink(), text, 1, 2, 30000, 1).view(),
      std::string(21, 'A'));
}

TEST_F(Paragraph, AMissingFontIsReportedOnceAndHasNoWidth) {
  // Queued before the call, so that a prompt raised by the message finds its answer.
  console::queueKeyScript("<Enter>");
  EXPECT_EQ(render::paragraphLine(label::current(), console::displaySink(), "ONE TWO THREE FOUR", 9,
                                  1, 20, 1)
                .view(),
            "ONE TWO THREE FOUR");
  const std::string screen = console::screenDump();
  const std::string message = "2001: Missing Section [Font1.9]";
  const std::size_t at = screen.find(message);
  ASSERT_NE(at, std::string::npos);
  // A second search from just after the first hit shows that measuring many characters does not
  // repeat the message.
  EXPECT_EQ(screen.find(message, at + 1), std::string::npos);
}

}  // namespace
