// The BIOS version file bios.dat.
#include "app/entry.h"
#include "fuzz_support.h"

// Resets first, since that enters the scratch folder where bios.dat is written and checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::resetProgram();
  fuzzsupport::writeFile("bios.dat", fuzzsupport::asText(data, size));
  app::checkBiosVersion();
  return 0;
}
