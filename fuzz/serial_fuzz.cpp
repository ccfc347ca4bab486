// Serial-number files: the value read, advanced through the cache and written back.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::resetProgram();
  fuzzsupport::writeFile("fz.srl", fuzzsupport::asText(data, size));
  sources::SerialValue value;
  sources::readSerialFile("fz", value, console::displaySink());
  // Only a value the session hands out is put back; otherwise the input goes straight to the
  // flush.
  if (sources::getSerialValue(sources::runSerialSession(), "fz", value, console::displaySink()))
    sources::putSerialValue(sources::runSerialSession(), "fz", value.view(),
                            console::displaySink());
  // Flushed within this input, because the next reset replaces the session object.
  sources::flushSerialCache(sources::runSerialSession(), console::displaySink());
  return 0;
}
