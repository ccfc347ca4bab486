#include "app/settings_file.h"

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace {

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { apptest::resetAll(); }
  void TearDown() override { apptest::resetAll(); }
};

void expectPort(int index, std::initializer_list<int> want) {
  SCOPED_TRACE(index);
  const console::ComPortSettings& p = console::settings().ports[index];
  const int got[6] = {p.baudRate, p.dataBits, p.parity, p.stopBits, p.handshake, p.commWatch};
  int i = 0;
  for (const int w : want) EXPECT_EQ(got[i++], w) << "value " << i;
}

TEST_F(SettingsFileTest, ReadsEveryKeyFromACrLfFile) {
  apptest::TempDirectory dir("quillbox_settings_full");
  std::filesystem::copy_file(apptest::fixture("settings/full.ini"), "quillbox.ini");
  EXPECT_EQ(app::readSettingsFile(), 1);
  const console::AppSettings& s = console::settings();
  EXPECT_EQ(s.wandMode, 1);
  EXPECT_EQ(s.hibcDateFormat, 4);
  EXPECT_EQ(s.memoryModuleEnabled, 1);
  EXPECT_EQ(s.memoryModuleLetter, 66);
  expectPort(0, {9600, 8, 0, 1, 0, 0});
  expectPort(1, {19200, 7, 2, 1, 4, 1});
  expectPort(2, {0, 0, 0, 0, 0, 0});
  EXPECT_EQ(s.commWatchEnabled, 1);  // on the terminal
}

TEST_F(SettingsFileTest, CommWatchStaysOffInDesktopMode) {
  apptest::TempDirectory dir("quillbox_settings_desktop");
  std::filesystem::copy_file(apptest::fixture("settings/full.ini"), "quillbox.ini");
  console::settings().desktopMode = 1;
  EXPECT_EQ(app::readSettingsFile(), 1);
  expectPort(1, {19200, 7, 2, 1, 4, 1});
  EXPECT_EQ(console::settings().commWatchEnabled, 0);
}

TEST_F(SettingsFileTest, OddLinesChangeOnlyWhatTheyHold) {
  apptest::TempDirectory dir("quillbox_settings_odd");
  std::filesystem::copy_file(apptest::fixture("settings/odd.ini"), "quillbox.ini");
  EXPECT_EQ(app::readSettingsFile(), 1);
  const console::AppSettings& s = console::settings();
  EXPECT_EQ(s.wandMode, 2);  // WANDMODE:2 starts with WAND, and the last line wins
  EXPECT_EQ(s.memoryModuleEnabled, 1);
  EXPECT_EQ(s.memoryModuleLetter, 0);  // "B" is no number
  EXPECT_EQ(s.hibcDateFormat, 0);      // no value on its line
  expectPort(0, {0, 0, 0, 0, 0, 0});
  expectPort(1, {0, 0, 0, 0, 0, 0});
  expectPort(2, {38400, 8, -1, 2, 0, 0});
  EXPECT_EQ(s.commWatchEnabled, 0);  // the COM4 line is no port
}

TEST_F(SettingsFileTest, MissingFileIsReportedAndLeavesEverythingZero) {
  apptest::TempDirectory dir("quillbox_settings_missing");
  console::queueKeyScript("xy");
  EXPECT_EQ(app::readSettingsFile(), 0);
  EXPECT_EQ(apptest::shownRow(1), "Error opening file (quillbox.ini)");
  EXPECT_EQ(console::keysWaiting(), 1);  // one key acknowledged the report
  EXPECT_EQ(console::settings().wandMode, 0);
}

struct LineCase {
  const char* name;
  const char* line;
  int wand;
  int baud;
};

const LineCase kLineCases[] = {
    {"key matched by its beginning", "WAND = on:1", 1, 0},
    {"letter case of the key counts", "wand:1", 0, 0},
    {"trailing text after digits", "WAND:2 (scanner)", 2, 0},
    {"value without digits", "WAND:x", 0, 0},
    {"negative value", "WAND:-1", -1, 0},
    {"COM line with six values", "COM1:2400:8:0:1:0:0", 0, 2400},
    {"COM line with five values", "COM1:2400:8:0:1:0", 0, 0},
    {"COM0 is no port", "COM0:2400:8:0:1:0:0", 0, 0},
    {"COM line without a number", "COMX:2400:8:0:1:0:0", 0, 0},
    {"baud rate above 16 bits", "COM1:115200:8:0:1:0:0", 0, 115200},
};

TEST_F(SettingsFileTest, LineTable) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    console::resetSettings();
    app::applySettingsLine(c.line);
    EXPECT_EQ(console::settings().wandMode, c.wand);
    EXPECT_EQ(console::settings().ports[0].baudRate, c.baud);
  }
}

}  // namespace
