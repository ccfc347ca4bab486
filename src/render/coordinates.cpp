/*
 * Finds where a text starts along its own direction: x for rotations 0 and 180, y for 90 and 270.
 * The field's box is fitted to the measured text by alignment, then one corner is picked, mirrored
 * if the printer's axis asks for it, converted, offset and formatted. Mirroring has to come before
 * conversion because the label's size is in model units, like the box.
 */
#include "render/coordinates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/messages.h"
#include "label/value_text.h"

namespace render {

namespace {

// NaN gives 0. The clamp precedes the cast because casting a double outside the target range is
// undefined: 40000.7 gives 32767.
int16_t toInt16(double v) {
  if (!(v == v)) return 0;
  return static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

int32_t toInt32(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// Tenths of an inch followed by a points digit, for printers that take positions so.
WorkValue tenthsAndPoints(double c, bool horizontal) {
  // 127 gives 12 tenths and 7 * 72 / 100 = 5 points: "0125" horizontally, "125" vertically.
  const int32_t v = toInt32(c);
  const int points = std::clamp(static_cast<int>((v % 10) * 72 / 100), 0, 9);
  int32_t tenths = v / 10;
  char buf[32];
  if (horizontal) {
    tenths = std::clamp<int32_t>(tenths, 0, 999);
    std::snprintf(buf, sizeof buf, "%03d%d", static_cast<int>(tenths), points);
  } else {
    std::snprintf(buf, sizeof buf, "%02d%d", static_cast<int>(tenths), points);
  }
  return WorkValue(buf);
}

}  // namespace

WorkValue coordinateText(const label::LabelDefinition& def, console::MessageSink& messages,
                         const label::LabelField& field, std::string_view text,
                         const label::PrinterSettings& printer, double offset) {
  // Any other rotation counts as 0, which also keeps the index into cornerRotation within 0 to 3.
  const int rotation = (field.Rotation >= 0 && field.Rotation <= 3) ? field.Rotation : 0;
  const bool horizontal = rotation == label::Rotate0 || rotation == label::Rotate180;
  long x = field.xOrigin;
  long y = field.yOrigin;
  const long w = field.LineWidth;
  long x2 = 0;
  long y2 = 0;
  if (horizontal) {
    x2 = x + w;
  } else {
    y2 = y + w;
  }
  const long dots = std::clamp(label::textWidth(def, field.Font, text, messages), -32768L, 32767L);
  // The slack left by the text, negative when the text is wider than the line, so that the box
  // grows. With x 100, width 50 and a text of 20, right alignment at rotation 0 gives 130 to 150,
  // centre 115 to 135.
  long s = w - label::dotsToModel(def, static_cast<int16_t>(dots));
  if (field.Alignment == label::AlignCentre) s /= 2;

  // Shift the box so that its ends hold the text as the alignment places it.
  const int align = field.Alignment;
  // Left-aligned text takes the low end of the box at 0 and 270, but the high end at 90 and 180.
  switch (rotation) {
    case label::Rotate0:
      if (align == label::AlignLeft) x2 -= s;
      if (align == label::AlignCentre) x += s, x2 -= s;
      if (align == label::AlignRight) x += s;
      break;
    case label::Rotate90:
      if (align == label::AlignLeft) y += s;
      if (align == label::AlignCentre) y += s, y2 -= s;
      if (align == label::AlignRight) y2 -= s;
      break;
    case label::Rotate270:
      if (align == label::AlignLeft) y2 -= s;
      if (align == label::AlignCentre) y += s, y2 -= s;
      if (align == label::AlignRight) y += s;
      break;
    default:  // Rotate180
      if (align == label::AlignLeft) x += s;
      if (align == label::AlignCentre) x += s, x2 -= s;
      if (align == label::AlignRight) x2 -= s;
      break;
  }

  // The printer's reference corner for this rotation; a code outside 0 to 3 takes
  // the origin corner.
  long cx = x;
  long cy = y;
  // Only the coordinate along the text is read afterwards, so the other axis's x2 or y2, still 0,
  // does no harm.
  switch (printer.cornerRotation[rotation]) {
    case 1:
      cy = y2;
      break;
    case 2:
      cx = x2;
      break;
    case 3:
      cx = x2, cy = y2;
      break;
    default:
      break;
  }
  double c = static_cast<double>(horizontal ? cx : cy);
  if (horizontal && printer.xDirection != 0) c = def.LabelWidth - c;
  if (!horizontal && printer.yDirection != 0) c = def.LabelHeight - c;

  switch (printer.xyUnits) {
    case 1:
      break;
    case 2:
      c = label::modelToDots(def, toInt16(c));
      break;
    case 3:
      c = c * 0.254;
      break;
    case 4:
      c = c * 2.54;
      break;
    case 5:
      return tenthsAndPoints(c, horizontal);
    default:
      console::showMessage(messages, 305);
      break;
  }
  c += offset;

  if (printer.xyFormatType == 1) {
    const int32_t v = toInt32(c);
    const char bytes[2] = {static_cast<char>(static_cast<uint8_t>(v / 256)),
                           static_cast<char>(static_cast<uint8_t>(v % 256))};
    // 300 gives the bytes 1 and 44; the explicit length keeps a zero byte from ending the text.
    return WorkValue(std::string_view(bytes, 2));
  }
  const int places = std::clamp<int>(printer.xyDecimalPlaces, 0, 20);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", places, c);
  if (printer.xyZeroPadded != 0)
    return WorkValue(label::zeroFill(printer.xyZeroPadded, buf).view());
  return WorkValue(buf);
}

}  // namespace render
