#include "render/field_value.h"

#include <gtest/gtest.h>

#include <string>

#include "label/value_text.h"
#include "render/render_harness.h"

namespace {

std::string prepared(const label::LabelField& field, std::string_view value) {
  render::WorkValue v(value);
  render::prepareForPrinter(render::loadedLabelJob(console::displaySink()), field, 0, 0, v);
  return v.str();
}

// A text field in a font of character set 255 gets every byte from 128 on in code
// page 850, wherever it stands in a value of any length.
TEST(PrepareForPrinter, CodePageOfEveryLengthAndPlace) {
  rh::resetAll();
  rh::basicLabel();
  label::current().fonts[0].CharSet = 255;
  label::LabelField field{};
  field.FieldKind = label::FieldText;
  field.Font = 1;
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string value(length, 'a');
      value[at] = '\xe9';
      std::string want = value;
      want[at] = static_cast<char>(label::codePageByte(0xe9));
      SCOPED_TRACE(value);
      EXPECT_EQ(prepared(field, value), want);
    }
  }
  EXPECT_EQ(prepared(field, "plain text"), "plain text");
  label::resetLabel();
}

TEST(PrepareForPrinter, BarcodeAdjustments) {
  rh::resetAll();
  rh::basicLabel();
  const struct {
    int type;
    const char* value;
    const char* want;
  } cases[] = {
      {6, "abc", "0ABC"},                // odd count filled, then capitals
      {12, "1234", "01234"},             // even count filled
      {23, "12", "012"},                 //
      {34, "123", "123"},                // odd count: as it is
      {9, "123\xe9", "123\xe9"},         // a byte from 128 on: never filled
      {10, "12\xe9\xe9", "12\xe9\xe9"},  //
      {24, "abc", "abc"},                // Code 128 keeps lower case
      {3, "a1z", "A1Z"},                 //
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    label::LabelField field{};
    field.FieldKind = label::FieldBarcode;
    field.BarcodeType = static_cast<int16_t>(c.type);
    EXPECT_EQ(prepared(field, c.value), c.want);
  }
  label::resetLabel();
}

// A field with an Increment whose label adds nothing keeps its value, cut to the 179
// characters of a field value as every increment gives it.
TEST(ApplySerialIncrement, NothingToAdd) {
  rh::resetAll();
  rh::basicLabel();
  label::LabelField field{};
  field.SourceType = label::SourceKeyboard;
  field.Increment = 1;
  render::WorkValue value(std::string(200, '7'));
  render::applySerialIncrement(render::loadedLabelJob(console::displaySink()), field, 0, value);
  EXPECT_EQ(value.view(), std::string(179, '7'));
  value = "0099";
  render::applySerialIncrement(render::loadedLabelJob(console::displaySink()), field, 1, value);
  EXPECT_EQ(value.view(), "0100");
  label::resetLabel();
}

}  // namespace
