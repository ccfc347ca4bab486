// BMP images: read and fitted into a graphic field's box.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::loadImage("fz.bmp", data, size);
  return 0;
}
