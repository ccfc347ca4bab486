// Command files with their data records, run against the shipping example's label.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::resetProgram();
  fuzzsupport::writeShippingLabel(nullptr);
  fuzzsupport::writeFile("fz.cmd", fuzzsupport::asText(data, size));
  batch::processCommandFile("fz.cmd");
  batch::removeWorkingCopy();
  return 0;
}
