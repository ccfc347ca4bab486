// The program's entry and its orderly end.
#pragma once

namespace app {

// Start-up, then batch mode or interactive use, then shutdown. Returns the exit status.
int programEntry(int argc, char** argv);

}  // namespace app
