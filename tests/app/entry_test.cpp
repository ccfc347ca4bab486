/*
 * Plays the terminal's BIOS with fakes and checks which version is read from its identification,
 * when checkBiosVersion() warns and asks for an update, and how command-line switches are found.
 * The fakes share gBios: a test sets the identification there, the code under test reads it
 * through the installed services, and update requests are recorded in it for the test to compare.
 * SetUp() clears it and installs the fakes before each test.
 */
#include "app/entry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "app/command_line.h"
#include "app_fixture.h"

namespace {

// The terminal's BIOS as a test plays it.
struct FakeBios {
  const char* identification = nullptr;  // nullptr: the call fails
  std::vector<int> updates;
};
FakeBios gBios;

int fakeIsDesktop() {
  return 0;
}
int fakeIdentification(FixedText<6>& id) {
  // A nonzero result stands for failure and leaves id as it was. The tests expect an empty version
  // then, which counts as older than 02.10.
  if (gBios.identification == nullptr) return 220;
  id = gBios.identification;
  return 0;
}
int fakeUpdate(int mode) {
  gBios.updates.push_back(mode);
  return 0;
}

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::resetAll();
    gBios = FakeBios{};
    console::TerminalServices s{};
    s.isDesktop = fakeIsDesktop;
    s.getBiosIdentification = fakeIdentification;
    s.requestBiosUpdate = fakeUpdate;
    console::installTerminalServices(s);
  }
  void TearDown() override { apptest::resetAll(); }
};

TEST_F(EntryTest, CurrentVersionFromTheIdentification) {
  // The version comes from the last four characters, split two and two. The first and the last of
  // the four become 0 unless they are digits, the middle two stay: "50ab c" leaves "ab c", which
  // gives "0b. 0".
  const std::pair<const char*, const char*> cases[] = {
      {"500190", "01.90"}, {"50 725", "07.25"}, {"51021x", "02.10"}, {"50ab c", "0b. 0"}};
  for (const auto& [id, want] : cases) {
    SCOPED_TRACE(id);
    gBios.identification = id;
    EXPECT_EQ(app::currentBiosVersion(), want);
  }
  gBios.identification = nullptr;
  EXPECT_EQ(app::currentBiosVersion(), "");
}

struct BiosCase {
  const char* name;
  const char* identification;
  const char* biosDat;  // fixture, or nullptr for none
  bool biosSys;
  bool warning;
  const char* requiredRow;
  std::vector<int> updates;
};

const BiosCase kBiosCases[] = {
    {"older BIOS with update file",
     "500190",
     "bios/requires-0210.dat",
     true,
     true,
     "requires BIOS version 02.10",
     {19}},
    {"older BIOS without update file",
     "500190",
     "bios/requires-0210.dat",
     false,
     true,
     "requires BIOS version 02.10",
     {}},
    {"same BIOS", "500210", "bios/requires-0210.dat", true, false, nullptr, {}},
    {"newer BIOS", "500300", "bios/requires-0210.dat", true, false, nullptr, {}},
    {"last line with a digit decides",
     "500190",
     "bios/last-line-decides.dat",
     true,
     false,
     nullptr,
     {}},
    {"no identification",
     nullptr,
     "bios/requires-0210.dat",
     false,
     true,
     "requires BIOS version 02.10",
     {}},
    {"no bios.dat", "500100", nullptr, true, false, nullptr, {}},
};

TEST_F(EntryTest, CheckBiosVersionTable) {
  for (const BiosCase& c : kBiosCases) {
    SCOPED_TRACE(c.name);
    apptest::TempDirectory dir("quillbox_bios");
    console::resetConsole();
    gBios.identification = c.identification;
    // SetUp() runs once for the whole table, so the requests of an earlier row are dropped here.
    gBios.updates.clear();
    if (c.biosDat) std::filesystem::copy_file(apptest::fixture(c.biosDat), "bios.dat");
    if (c.biosSys) std::ofstream("bios.sys") << "image";
    console::queueKeyScript("k");
    app::checkBiosVersion();
    EXPECT_EQ(gBios.updates, c.updates);
    // Only the warning waits for a key: the queued k is gone after it and still there without it.
    EXPECT_EQ(console::keysWaiting(), c.warning ? 0 : 1);
    if (c.warning) {
      EXPECT_EQ(apptest::shownRow(1), "   Warning: This version of Quillbox");
      EXPECT_EQ(apptest::shownRow(2).substr(apptest::shownRow(2).find('r')), c.requiredRow);
      EXPECT_EQ(apptest::shownRow(3), "   Please click <Update Bios> button");
      EXPECT_EQ(apptest::shownRow(4), "              on PC now or");
      EXPECT_EQ(apptest::shownRow(6), "       Press any key to continue");
    }
  }
}

TEST_F(EntryTest, FindSwitchIgnoresCaseAndPosition) {
  char prog[] = "quillbox", pc[] = "/pcport", o[] = "/o", out[] = "out.prn", other[] = "/OX";
  char* argv[] = {prog, pc, other, o, out};
  // The result is the index in argv, with 0 for not found. The whole argument must match, so /O
  // passes over /OX at 2 and finds /o at 3.
  EXPECT_EQ(app::findSwitch("/PCPORT", 5, argv), 1);
  EXPECT_EQ(app::findSwitch("/O", 5, argv), 3);
  EXPECT_EQ(app::findSwitch("/CMD", 5, argv), 0);
  EXPECT_EQ(app::findSwitch("quillbox", 5, argv), 0);  // the program name is not searched
}

}  // namespace
