/*
 * Tests app::startDownload against a fake terminal whose service functions read and record into
 * one shared record. The fixture installs those functions and puts a marker text on the display
 * before each test; a test then sets which cards are present, queues keys and starts the download.
 * Refused or impossible downloads are judged by the keys left over, the empty download list and
 * the marker's return, and completed ones by the exit of a child process.
 */
#include "app/download.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app_fixture.h"

namespace {

// The terminal as the test plays it: which cards are present, what was asked.
struct FakeCards {
  int present[3] = {1, 1, 1};  // 0 = present, as the BIOS answers
  std::vector<int> downloads;  // card of each download
};
FakeCards gCards;

int fakeIsDesktop() {
  return 0;
}
int fakeCardPresent(int card) {
  return gCards.present[card];
}
int fakeDownload(int function, int card) {
  // Packs both arguments into one number: function 4 on card 1 is recorded as 41.
  gCards.downloads.push_back(function * 10 + card);
  return 0;
}
void fakeRestart() {
  // The death test runs in a child process, so its record reaches the parent only through this
  // text and the exit status.
  std::fprintf(stderr, "restart after %zu download(s) of %d\n", gCards.downloads.size(),
               gCards.downloads.empty() ? -1 : gCards.downloads[0]);
  std::_Exit(7);
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::resetAll();
    gCards = FakeCards{};
    console::TerminalServices s{};
    s.isDesktop = fakeIsDesktop;
    s.cardPresent = fakeCardPresent;
    s.startLabelDownload = fakeDownload;
    s.restartTerminal = fakeRestart;
    console::installTerminalServices(s);
    console::setKeyCodes(0);
    console::writeText("menu", 0, 0, -1, 1, 1);
  }
  void TearDown() override { apptest::resetAll(); }
};

TEST_F(DownloadTest, DesktopDoesNothing) {
  console::settings().desktopMode = 1;
  console::queueKeyScript("y");
  app::startDownload(1);
  // The unread key shows that no question was asked.
  EXPECT_EQ(console::keysWaiting(), 1);
  EXPECT_TRUE(gCards.downloads.empty());
}

TEST_F(DownloadTest, NoCardIsReportedAndTheScreenComesBack) {
  console::queueKeyScript("yy");
  app::startDownload(1);
  // One key answers the report; the second stays queued because the confirmation is never reached.
  EXPECT_EQ(console::keysWaiting(), 1);
  EXPECT_TRUE(gCards.downloads.empty());
  EXPECT_EQ(apptest::shownRow(0), "menu");
}

TEST_F(DownloadTest, RefusalRestoresTheScreen) {
  gCards.present[1] = 0;
  // In the last script q and Enter leave the question open, and only n ends it.
  const char* refusals[] = {"n", "N", "<Esc>", "q<Enter>n"};
  for (const char* keys : refusals) {
    SCOPED_TRACE(keys);
    console::queueKeyScript(keys);
    app::startDownload(1);
    EXPECT_EQ(console::keysWaiting(), 0);
    EXPECT_EQ(apptest::shownRow(0), "menu");
    EXPECT_EQ(console::savedScreens(), 0);
  }
  EXPECT_TRUE(gCards.downloads.empty());
}

TEST_F(DownloadTest, ConfirmationShowsTheWarningAndBellsOtherKeys) {
  gCards.present[2] = 0;
  const std::string path = ::testing::TempDir() + "download_screens." + std::to_string(getpid());
  std::remove(path.c_str());
  console::setScreensFile(path);
  console::queueKeyScript("qn");
  app::startDownload(1);
  console::setScreensFile("");
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::remove(path.c_str());
  ASSERT_EQ(lines.size(), 22u);  // two dumps: before q and before n
  EXPECT_EQ(lines[2], "                WARNING!                ");
  EXPECT_EQ(lines[3], "      This will delete all labels       ");
  EXPECT_EQ(lines[4], "     currently loaded. Are you sure     ");
  EXPECT_EQ(lines[5], "        you wish to proceed? Y/N        ");
  EXPECT_EQ(lines[13], lines[2]);
  EXPECT_EQ(apptest::shownRow(0), "menu");
}

TEST_F(DownloadTest, YesDownloadsOntoTheFirstCardAndRestarts) {
  gCards.present[1] = 0;
  gCards.present[2] = 0;
  // Cards 1 and 2 are both present; 41 means the lower one was taken.
  EXPECT_EXIT(
      {
        console::queueKeyScript("Y");
        app::startDownload(1);
      },
      ::testing::ExitedWithCode(7), "restart after 1 download\\(s\\) of 41");
}

TEST_F(DownloadTest, PcRequestDownloadsWithoutAsking) {
  gCards.present[0] = 0;
  EXPECT_EXIT(app::startDownload(0), ::testing::ExitedWithCode(7),
              "restart after 1 download\\(s\\) of 40");
}

}  // namespace
