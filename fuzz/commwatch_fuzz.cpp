// CommWatch device files (".cmw").
#include "fuzz_support.h"
#include "sources/commwatch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The reset must come before the write, because it enters the scratch folder that relative file
  // names resolve in.
  fuzzsupport::resetProgram();
  fuzzsupport::writeFile("fz.cmw", fuzzsupport::asText(data, size));
  sources::CommWatchSettings settings{};
  sources::readDeviceFile("fz", settings, console::displaySink());
  return 0;
}
