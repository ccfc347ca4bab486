// The switches of the command line: matched whole, ignoring letter case, wherever
// they stand. Owns no state.
#pragma once

#include <string_view>

namespace app {

// Index of the first argument from index 1 on that equals the switch ignoring letter
// case; 0 when there is none.
int findSwitch(std::string_view name, int argc, char** argv);

}  // namespace app
