// The settings file "quillbox.ini": WAND, HIBC Date Format, Mem Cartrige and COM1 to
// COM3 lines with colon-separated decimal values, and "Port NAME = TARGET" lines
// (the printer targets of COM1 to COM3 and LPT1, and "Port Timeout = N" seconds),
// read into console::settings().
#pragma once

#include <string_view>

namespace app {

// Reads "quillbox.ini" from the current directory. Returns 1 when it was read, 0 when
// it cannot be opened (after the file utilities' report; the settings stay as they
// are). A line with fewer values than its key needs, or a COM line for a port other
// than 1 to 3, changes nothing.
int readSettingsFile();

// Applies one settings line (without its line end), as readSettingsFile does.
void applySettingsLine(std::string_view line);

}  // namespace app
