// Shared set-up of the data-source tests: every test runs in a fresh temporary
// directory (serial-number files and tables are looked up in the current directory)
// with the console, settings and label modules back at their start values and the
// sources' state of a fresh run.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/settings.h"
#include "label/label_model.h"
#include "sources/database.h"
#include "sources/serial_numbers.h"

namespace sources_test {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string fixture(const std::string& name) {
  return std::string(QUILLBOX_FIXTURES) + "/sources/" + name;
}

class SourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "qb-sources-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    std::filesystem::current_path(directory_);
    console::resetConsole();
    console::resetKeyboard();
    console::resetSettings();
    label::resetLabel();
    // Room for the fields a test adds, so that references to them stay valid.
    label::current().fields.reserve(32);
  }
  void TearDown() override {
    sources::closeTable(db_);
    console::setScreensFile("");
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

  // Copies a fixture into the test directory under the same name.
  void copyFixture(const std::string& name) { writeFile(name, readFile(fixture(name))); }

  // Dumps the display into a file before every key read; screens() returns them.
  void captureScreens() { console::setScreensFile((directory_ / "screens.txt").string()); }
  std::string screens() {
    console::setScreensFile("");
    return readFile((directory_ / "screens.txt").string());
  }

  void terminalMode() { console::settings().desktopMode = 0; }
  void desktopMode() { console::settings().desktopMode = 1; }

  std::filesystem::path directory_;
  std::filesystem::path previous_;
  // The sources' state of the test's run of jobs, built fresh for each test.
  sources::SerialSession serials_{console::settings()};
  sources::DatabaseState db_;
};

// Appends a zero-filled field to the loaded label and returns it.
inline label::LabelField& addField(std::string_view name, int16_t sourceType) {
  label::LabelDefinition& d = label::current();
  if (static_cast<int>(d.fields.size()) <= d.fieldCount) d.fields.resize(d.fieldCount + 1);
  label::LabelField& f = d.fields[d.fieldCount++];
  f = label::LabelField{};
  f.Name = name;
  f.SourceType = sourceType;
  f.Repeat = 1;
  return f;
}

}  // namespace sources_test
