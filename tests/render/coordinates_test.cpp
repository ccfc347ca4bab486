/*
 * Checks how a field's origin, alignment, rotation and corner become the coordinate text sent to a
 * printer. Each table row starts from a reset label of 400 by 500 model units, puts its values in
 * printer 1 and an otherwise zeroed field, and compares the string coordinateText returns. A
 * second test gives a unit code the conversion does not know and looks at the screen as well as
 * the text.
 */
#include "render/coordinates.h"

#include <gtest/gtest.h>

#include "render/render_harness.h"

namespace {

struct CoordinateCase {
  const char* name;
  // 0 is horizontal, 1 is 90 degrees, 2 is 270 and 3 is 180, so the codes do not follow the angle.
  // Rows with 0 or 3 expect an x value, rows with 1 or 2 a y value.
  int rotation;
  int alignment;
  int corner;
  int x, y, w;
  const char* text;  // 10 model units a character
  int units;
  int direction;  // xDirection for horizontal, yDirection for vertical
  // zeroPadded is a width, not a flag: 5 turns 42 into 00042.
  int formatType, zeroPadded, places;
  double dpi;
  double offset;
  // A std::string, since some binary rows hold a zero byte, at which a C string would end.
  std::string want;
};

TEST(Coordinates, Table) {
  using std::string;
  // Five characters are 50 wide and leave 150 of a width of 200: from x 100, right-aligned text
  // starts at 250 and centred text at 175, where the far corner adds 50 for 225. Unit 5 writes
  // tenths of an inch, then whole points: 987 is 98 tenths and 7 hundredths, or 5.04 points, hence
  // 0985.
  const CoordinateCase cases[] = {
      {"left, origin corner, dots at 203 dpi", 0, 1, 0, 100, 0, 0, "", 2, 0, 0, 0, 0, 203, 0,
       "203"},
      {"right, w 200, text 50 wide", 0, 3, 0, 100, 0, 200, "ABCDE", 1, 0, 0, 0, 0, 100, 0, "250"},
      {"left, far corner: end of the text", 0, 1, 2, 100, 0, 200, "ABCDE", 1, 0, 0, 0, 0, 100, 0,
       "150"},
      {"centre, origin corner", 0, 2, 0, 100, 0, 200, "ABCDE", 1, 0, 0, 0, 0, 100, 0, "175"},
      {"centre, far corner", 0, 2, 2, 100, 0, 200, "ABCDE", 1, 0, 0, 0, 0, 100, 0, "225"},
      {"xDirection from a width of 400", 0, 1, 0, 150, 0, 0, "", 1, 1, 0, 0, 0, 100, 0, "250"},
      {"90, left: y moves by the slack", 1, 1, 0, 0, 50, 200, "ABCDE", 1, 0, 0, 0, 0, 100, 0,
       "200"},
      {"90, left, corner 1", 1, 1, 1, 0, 50, 200, "ABCDE", 1, 0, 0, 0, 0, 100, 0, "250"},
      {"90, right, corner 1", 1, 3, 1, 0, 50, 200, "ABCDE", 1, 0, 0, 0, 0, 100, 0, "100"},
      {"270, left, corner 1", 2, 1, 1, 0, 50, 200, "ABCDE", 1, 0, 0, 0, 0, 100, 0, "100"},
      {"270, right, origin corner", 2, 3, 0, 0, 50, 200, "ABCDE", 1, 0, 0, 0, 0, 100, 0, "200"},
      {"180, right, far corner", 3, 3, 2, 100, 0, 200, "ABCDE", 1, 0, 0, 0, 0, 100, 0, "150"},
      {"180, left, origin corner", 3, 1, 0, 100, 0, 200, "ABCDE", 1, 0, 0, 0, 0, 100, 0, "250"},
      {"yDirection from a height of 500", 1, 1, 0, 0, 200, 0, "", 1, 1, 0, 0, 0, 100, 0, "300"},
      {"corner code outside 0 to 3: origin", 0, 1, 7, 100, 0, 200, "AB", 1, 0, 0, 0, 0, 100, 0,
       "100"},
      {"millimetres, one place", 0, 1, 0, 100, 0, 0, "", 3, 0, 0, 0, 1, 100, 0, "25.4"},
      {"tenths of a millimetre", 0, 1, 0, 100, 0, 0, "", 4, 0, 0, 0, 0, 100, 0, "254"},
      {"zero padded to 5", 0, 1, 0, 42, 0, 0, "", 1, 0, 0, 5, 0, 100, 0, "00042"},
      {"offset added after the conversion", 0, 1, 0, 100, 0, 0, "", 2, 0, 0, 0, 1, 100, 3.5,
       "103.5"},
      {"tenths and points, horizontal", 0, 1, 0, 987, 0, 0, "", 5, 0, 0, 0, 0, 100, 9, "0985"},
      {"tenths and points, limited to 999", 0, 1, 0, 12345, 0, 0, "", 5, 0, 0, 0, 0, 100, 0,
       "9993"},
      {"tenths and points, vertical", 1, 1, 0, 0, 1234, 0, "", 5, 0, 0, 0, 0, 100, 0, "1232"},
      {"two binary bytes", 0, 1, 0, 300, 0, 0, "", 1, 0, 1, 2, 0, 100, 0, string("\x01\x2c", 2)},
      {"binary below 256 starts with a zero byte", 0, 1, 0, 44, 0, 0, "", 1, 0, 1, 2, 0, 100, 0,
       string("\x00\x2c", 2)},
      {"binary of a negative value", 0, 1, 0, 0, 0, 0, "", 1, 0, 1, 2, 0, 100, -1,
       string("\x00\xff", 2)},
  };
  for (const CoordinateCase& c : cases) {
    SCOPED_TRACE(c.name);
    rh::resetAll();
    rh::basicLabel();
    // Taken after basicLabel, which refills the printer vector and could leave an earlier
    // reference dangling.
    label::PrinterSettings& p = rh::printer1();
    p.DPI = c.dpi;
    label::current().currentDpi = c.dpi;
    p.xyUnits = static_cast<int16_t>(c.units);
    p.xDirection = static_cast<int16_t>(c.direction);
    p.yDirection = static_cast<int16_t>(c.direction);
    p.xyFormatType = static_cast<int16_t>(c.formatType);
    p.xyZeroPadded = static_cast<int16_t>(c.zeroPadded);
    p.xyDecimalPlaces = static_cast<int16_t>(c.places);
    // Every entry gets the same code, so the row holds whichever one the rotation selects.
    for (int16_t& corner : p.cornerRotation) corner = static_cast<int16_t>(c.corner);
    label::LabelField f{};
    f.Font = 1;
    f.Rotation = static_cast<int16_t>(c.rotation);
    f.Alignment = static_cast<int16_t>(c.alignment);
    f.xOrigin = static_cast<int16_t>(c.x);
    f.yOrigin = static_cast<int16_t>(c.y);
    f.LineWidth = static_cast<int16_t>(c.w);
    EXPECT_EQ(
        render::coordinateText(label::current(), console::displaySink(), f, c.text, p, c.offset)
            .str(),
        c.want);
  }
}

TEST(Coordinates, AnUnknownUnitIsReportedAndLeftInModelUnits) {
  rh::resetAll();
  rh::basicLabel();
  rh::printer1().xyUnits = 7;
  label::LabelField f{};
  f.Font = 1;
  f.Alignment = 1;
  f.xOrigin = 100;
  EXPECT_EQ(
      render::coordinateText(label::current(), console::displaySink(), f, "", rh::printer1(), 0.0)
          .view(),
      "100");
  EXPECT_NE(console::screenDump().find("305: Error"), std::string::npos);
}

}  // namespace
