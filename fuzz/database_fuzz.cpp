// Database tables: the look-up by key with wildcards, a column read and the write
// of a counting column.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::resetProgram();
  fuzzsupport::writeFile("fz.db", fuzzsupport::asText(data, size));
  sources::DatabaseValue out;
  for (const char* key : {"A100", "B*", "?1*", ""}) {
    sources::lookUpFieldValue(sources::database(), "fz", key, "Desc", out, 0,
                              console::displaySink());
    sources::lookUpFieldValue(sources::database(), "fz", key, "Qty", out, 1,
                              console::displaySink());
  }
  sources::addToColumn(sources::database(), "fz", 0, "Qty", 2, 1, 0, out, console::displaySink());
  sources::closeTable(sources::database());
  return 0;
}
