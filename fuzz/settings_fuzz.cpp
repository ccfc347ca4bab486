// The settings file quillbox.ini.
#include "app/settings_file.h"
#include "fuzz_support.h"

// Puts the input where readSettingsFile looks, after the reset has restored the starting settings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::resetProgram();
  fuzzsupport::writeFile("quillbox.ini", fuzzsupport::asText(data, size));
  app::readSettingsFile();
  return 0;
}
