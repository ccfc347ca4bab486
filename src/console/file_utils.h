// File opening and closing that report failures on the display.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace console {

// Opens the lower-cased name; on failure prints "\nError opening file (%s)\n" and
// waits for a key. Returns the open file or nullptr.
std::FILE* openFileReporting(std::string_view name, const char* mode);
// Adds ".extension" when the name has no '.', then openFileReporting.
std::FILE* openFileDefaultExtension(std::string_view name, std::string_view extension,
                                    const char* mode);
// 1 for nullptr, 0 when closed, otherwise the failure code (after a report).
int closeFileReporting(std::FILE* file);
// 1 when the file can be opened for reading; 0 for a name ending in '\'.
int fileExists(std::string_view name);

}  // namespace console
