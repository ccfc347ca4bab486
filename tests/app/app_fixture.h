// Test helpers of the application tests: a temporary current directory, and a
// reset of every module the start-up touches.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/settings.h"
#include "console/terminal_services.h"

namespace apptest {

// Makes a fresh directory the current one; the old one comes back at destruction.
struct TempDirectory {
  explicit TempDirectory(const std::string& name) {
    old = std::filesystem::current_path();
    // Test processes run side by side: each gets its own directory.
    path = std::filesystem::path(::testing::TempDir()) / (name + "." + std::to_string(getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    std::filesystem::current_path(path);
  }
  ~TempDirectory() {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(path);
  }
  std::filesystem::path old, path;
};

inline void resetAll() {
  console::resetConsole();
  console::resetKeyboard();
  console::resetSettings();
  console::resetTerminalServices();
}

inline std::string fixture(const std::string& name) {
  return std::string(QUILLBOX_FIXTURES) + "/app/" + name;
}

// The display row without its trailing blanks.
inline std::string shownRow(int row) {
  std::string r = console::screenRow(row);
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

}  // namespace apptest
