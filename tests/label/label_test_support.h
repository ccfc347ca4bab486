// Shared set-up of the label tests: a fresh console and label, the calendar in UTC,
// and a scratch directory as the current directory (labels are looked up there).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "label/label_model.h"

namespace labeltest {

class LabelDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    console::resetConsole();
    label::resetLabel();
    previous_ = std::filesystem::current_path();
    char pattern[] = "/tmp/quillbox-label-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  // Writes a file into the scratch directory.
  void write(const std::string& name, const std::string& content) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << content;
  }
  // Copies a fixture of tests/fixtures/label into the scratch directory.
  void copyFixture(const std::string& name) {
    std::filesystem::copy_file(std::filesystem::path(QUILLBOX_FIXTURES) / "label" / name,
                               dir_ / name);
  }
  static std::string readFixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(QUILLBOX_FIXTURES) / "label" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

}  // namespace labeltest
