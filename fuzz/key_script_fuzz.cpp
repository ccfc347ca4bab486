// Key scripts (QUILLBOX_KEYS): the key names and device characters.
#include <deque>

#include "console/key_script.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::deque<console::ScriptKey> keys;
  console::parseKeyScript(fuzzsupport::asText(data, size), keys);
  return 0;
}
