// The program's entry and its orderly end: start-up (BIOS version check, serial-number
// cache, desktop or terminal, settings, wand, command line), batch mode or the main
// menu, and shutdown (app/shutdown.h). Owns nothing beyond the console settings it
// fills.
#pragma once

#include <string>
#include <string_view>

namespace app {

// Start-up, then batch mode or interactive use, then shutdown. Returns the exit
// status: 1 after a normal end; the saveScreen result when the first save fails.
int programEntry(int argc, char** argv);

// Compares the BIOS version with the one "bios.dat" requires: asks for the BIOS
// update (mode 19) when "bios.sys" exists and an update is needed, and shows the
// warning screen (then waits for a key) when the version is below the required one.
void checkBiosVersion();
// The current BIOS version text ("01.90"); empty when the identification fails.
std::string currentBiosVersion();

}  // namespace app
