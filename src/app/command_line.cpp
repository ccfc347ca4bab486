/*
 * Linear scan from index 1, which leaves 0 free to mean not found.
 */
#include "app/command_line.h"

#include "console/text.h"

namespace app {

int findSwitch(std::string_view name, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && text::equalsIgnoreCase(name, argv[i])) return i;
  }
  return 0;
}

}  // namespace app
