#include "app/entry.h"

namespace app {

int programEntry(int, char**) { return 1; }

}  // namespace app
