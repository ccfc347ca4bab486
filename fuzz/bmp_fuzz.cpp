// BMP images: read and fitted into a graphic field's box.
#include "fuzz_support.h"
#include "graphics/printer_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::resetProgram();
  fuzzsupport::writeFile("fz.bmp", fuzzsupport::asText(data, size));
  label::LabelField field{};
  field.FieldKind = label::FieldGraphic;
  field.Name = "LOGO";
  field.Value = "fz.bmp";
  field.xEnd = 120;
  field.yEnd = 80;
  field.Rotation = static_cast<int16_t>(size % 4);
  field.Stretch = static_cast<int16_t>(size % 2);
  graphics::fitGraphicBox(field);
  graphics::PrinterBitmap bitmap;
  if (graphics::loadGraphicBitmap(field, bitmap) == 1) graphics::freePrinterBitmap(bitmap);
  return 0;
}
