// Label header files: the reader of ".hdr" files and its tables.
#include "fuzz_support.h"
#include "label/header_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::resetProgram();
  fuzzsupport::writeFile("fz.hdr", fuzzsupport::asText(data, size));
  label::loadLabelHeader(label::current(), "fz", console::displaySink());
  return 0;
}
