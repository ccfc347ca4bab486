/*
 * Checks how keys are mapped and how waitKey serves PC-link requests, downloads and the idle flush
 * while no key comes. A test queues keys, where class -1 stands for a look that finds none, and
 * waitKey works through them until it has a usable key or is told to stop. The hooks are plain
 * functions, so they share the globals: gFake supplies the PC-link answers and records what was
 * sent, and gNow moves on with each clock reading, so time passes without sleeping. SetUp resets
 * both before each test.
 */
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/clock.h"
#include "console/console.h"
#include "console/settings.h"

namespace {

// A terminal played by the test: PC-link answers in turn, the messages sent.
struct FakeTerminal {
  // The answers in use are 1 for a message to fetch, 2 for a download request, 3 for the moment to
  // send replies and 0 for nothing.
  std::vector<int> polls;
  std::size_t nextPoll = 0;
  std::vector<std::string> received;
  std::size_t nextMessage = 0;
  std::vector<std::string> sent;
  std::vector<int> updates;
  int downloads = 0;
};
FakeTerminal gFake;
uint32_t gNow = 0;

uint32_t fakeClock() {
  return gNow += 1000;
}

int fakeIsDesktop() {
  return 0;
}
int fakeIdentification(FixedText<6>& id) {
  id = "501290";
  return 0;
}
int fakePoll(int) {
  // Once the list is used up each poll answers 0, so extra looks change nothing.
  if (gFake.nextPoll < gFake.polls.size()) return gFake.polls[gFake.nextPoll++];
  return 0;
}
int fakeReceive(int, FixedText<40>& message, int32_t& length) {
  if (gFake.nextMessage >= gFake.received.size()) return 1;
  const std::string& m = gFake.received[gFake.nextMessage++];
  message = m;
  // "Get QBX Version" has 15 characters, so the length arrives as 0x7000F and the reader must cut
  // it back to 15.
  length = static_cast<int32_t>(m.size()) | 0x70000;  // only the low 16 bits count
  return 0;
}
int fakeSend(int, std::string_view text, int length, int) {
  gFake.sent.emplace_back(text.substr(0, static_cast<std::size_t>(length)));
  return 0;
}
int fakeUpdate(int mode) {
  gFake.updates.push_back(mode);
  return 0;
}
void fakeDownload(int confirm) {
  // An unexpected argument adds 100, so a single check for 1 covers both the number of calls and
  // the value passed.
  gFake.downloads += confirm == 0 ? 1 : 100;
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::resetConsole();
    console::resetKeyboard();
    console::resetSettings();
    console::resetTerminalServices();
    gFake = FakeTerminal{};
    gNow = 0;
  }
  void TearDown() override {
    // The clock source outlives the test, so it is put back here, or later tests would run on fake
    // time.
    console::setMillisecondSource(nullptr);
    console::resetTerminalServices();
    console::resetSettings();
    console::resetConsole();
  }
  void useFakeTerminal() {
    console::TerminalServices s{};
    s.isDesktop = fakeIsDesktop;
    s.getBiosIdentification = fakeIdentification;
    s.pollPcLink = fakePoll;
    s.receivePcMessage = fakeReceive;
    s.sendPcMessage = fakeSend;
    s.requestBiosUpdate = fakeUpdate;
    console::installTerminalServices(s);
    console::setMillisecondSource(fakeClock);
    // Installing the services is not enough: desktopMode decides whether the PC link is served at
    // all, and setKeyCodes picks the terminal's code set.
    console::settings().desktopMode = 0;
    console::setKeyCodes(0);
  }
  // Idle looks, one PC-link poll each (the fake clock moves a second per reading),
  // then the key k.
  void idleThenKey(std::size_t looks) {
    for (std::size_t i = 0; i < looks; ++i) console::queueKey(-1, 0);
    console::queueKeyScript("k");
  }
};

struct MapCase {
  const char* name;
  int desktop;
  int escapeBefore;
  int keyClass;
  int value;
  int returned;
  int code;
  int character;
  int escapeAfter;
};

// Take a device escape followed by a device CR: the escape returns code 1 and sets escapePending,
// then the CR finds it set, returns 0 for no key and clears it. Without a pending escape the same
// CR is an Enter. The device escape is the only row that leaves the flag at 1.
const MapCase kMapCases[] = {
    {"desktop letter swaps case", 1, 0, 0, 'a', 1, 0, 'A', 0},
    {"terminal letter swaps case", 0, 0, 0, 'A', 1, 0, 'a', 0},
    {"digit unchanged", 1, 0, 0, '7', 1, 0, '7', 0},
    {"desktop backspace", 1, 0, 0, 8, 1, 8, 8, 0},
    {"terminal backspace", 0, 0, 0, 8, 1, 64, 8, 0},
    {"desktop enter", 1, 0, 0, 13, 1, 28, 0, 0},
    {"terminal enter", 0, 0, 0, 13, 1, 23, 0, 0},
    {"desktop escape", 1, 0, 0, 27, 1, 1, 0, 0},
    {"terminal escape", 0, 1, 0, 27, 1, 55, 0, 0},
    {"device 4 is enter", 1, 1, 1, 4, 1, 28, 0, 0},
    {"device CR is enter", 1, 0, 1, 13, 1, 28, 0, 0},
    {"device CR behind device escape dropped", 1, 1, 1, 13, 0, 0, 0, 0},
    {"device LF ignored", 1, 1, 1, 10, 0, 0, 0, 0},
    {"device control code is enter", 0, 0, 1, 26, 1, 23, 0, 0},
    {"device NUL is enter", 1, 0, 1, 0, 1, 28, 0, 0},
    {"device escape sets pending", 1, 0, 1, 27, 1, 1, 0, 1},
    {"device letter keeps case", 1, 1, 1, 'a', 1, 0, 'a', 0},
    {"class 3 keeps case", 1, 0, 3, 'b', 1, 0, 'b', 0},
    {"ordinary high byte", 1, 0, 0, 0x82, 1, 0, 0x82, 0},
};

TEST_F(KeyboardTest, MapKeyTable) {
  for (const MapCase& c : kMapCases) {
    SCOPED_TRACE(c.name);
    console::setKeyCodes(c.desktop);
    console::escapePending = c.escapeBefore;
    int16_t code = -1, character = -1;
    EXPECT_EQ(console::mapKey(c.keyClass, c.value, code, character), c.returned);
    // A dropped key has no promised code or character, so they are compared only when a key was
    // reported.
    if (c.returned) {
      EXPECT_EQ(code, c.code);
      EXPECT_EQ(character, c.character);
    }
    EXPECT_EQ(console::escapePending, c.escapeAfter);
  }
}

TEST_F(KeyboardTest, WaitKeyGivesExtendedKeysTheirScanCode) {
  console::setKeyCodes(1);
  console::queueKeyScript("<Down><F1>");
  int16_t code = 0, character = 0;
  console::waitKey(code, character);
  EXPECT_EQ(code, 80);
  EXPECT_EQ(character, 0);
  console::waitKey(code, character);
  EXPECT_EQ(code, 59);
}

TEST_F(KeyboardTest, DeviceEscapeThenCarriageReturnGivesOneEscape) {
  console::setKeyCodes(1);
  // Four keys give two results: waitKey returns the escape, and its second call passes over the
  // dropped CR and the ignored LF before it gives x with its case swapped.
  console::queueKeyScript("<dev 27><dev 13><dev 10>x");
  int16_t code = 0, character = 0;
  console::waitKey(code, character);
  EXPECT_EQ(code, 1);
  console::waitKey(code, character);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(character, 'X');
  EXPECT_EQ(console::keysWaiting(), 0);
}

TEST_F(KeyboardTest, StopFlagEndsTheWaitWithoutAKey) {
  console::queueKeyScript("a");
  // The flag is already set when the wait begins, so the queued "a" stays in place and both
  // outputs become 0.
  const int stop = 1;
  int16_t code = 5, character = 5;
  console::waitKey(code, character, stop);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(character, 0);
  EXPECT_EQ(console::keysWaiting(), 1);
}

TEST_F(KeyboardTest, PcLinkRepliesGoOutAtTheReplyPoll) {
  useFakeTerminal();
  // The three 1 answers fetch the three messages, of which the lower case one is ignored. Both
  // replies are held until the 3, and then the BIOS reply goes first although it was asked for
  // last.
  gFake.polls = {1, 1, 1, 3, 0};
  gFake.received = {"Get QBX Version", "get bios version", "Get BIOS Version"};
  idleThenKey(gFake.polls.size());
  int16_t code = 0, character = 0;
  console::waitKey(code, character);
  EXPECT_EQ(character, 'K');
  ASSERT_EQ(gFake.sent.size(), 2u);
  EXPECT_EQ(gFake.sent[0], "501290");  // the BIOS reply first
  EXPECT_EQ(gFake.sent[1], "2.50;2");
}

TEST_F(KeyboardTest, PcLinkLowerCaseCommandIsIgnored) {
  useFakeTerminal();
  // The 3 gives a held reply its chance to go out, so an empty sent list means that the command
  // was not recognised.
  gFake.polls = {1, 3};
  gFake.received = {"get qbx version"};
  idleThenKey(gFake.polls.size());
  int16_t code = 0, character = 0;
  console::waitKey(code, character);
  EXPECT_TRUE(gFake.sent.empty());
}

TEST_F(KeyboardTest, PcLinkUpdateBiosRequestsMode31) {
  useFakeTerminal();
  gFake.polls = {1};
  gFake.received = {"Update BIOS"};
  idleThenKey(gFake.polls.size());
  int16_t code = 0, character = 0;
  console::waitKey(code, character);
  ASSERT_EQ(gFake.updates.size(), 1u);
  EXPECT_EQ(gFake.updates[0], 31);
}

TEST_F(KeyboardTest, PendingReplyIsDroppedWhenTheWaitEnds) {
  useFakeTerminal();
  gFake.polls = {1, 3};
  gFake.received = {"Get QBX Version"};
  idleThenKey(1);  // a key arrives before the reply poll
  idleThenKey(1);
  int16_t code = 0, character = 0;
  console::waitKey(code, character);
  // This wait does reach the 3, but the reply held by the first wait ended with it.
  console::waitKey(code, character);
  EXPECT_TRUE(gFake.sent.empty());
}

TEST_F(KeyboardTest, DownloadRequestRunsTheDownloadAndEndsTheWait) {
  useFakeTerminal();
  console::waitHooks().startDownload = fakeDownload;
  gFake.polls = {2};
  // No key follows the idle look, because the download itself has to end the wait, with both
  // outputs set to 0.
  console::queueKey(-1, 0);
  int16_t code = 7, character = 7;
  console::waitKey(code, character);
  EXPECT_EQ(gFake.downloads, 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(character, 0);
}

TEST_F(KeyboardTest, DesktopNeverServesThePcLink) {
  useFakeTerminal();
  console::settings().desktopMode = 1;
  gFake.polls = {1};
  gFake.received = {"Update BIOS"};
  idleThenKey(3);
  int16_t code = 0, character = 0;
  console::waitKey(code, character);
  // The fake services are still installed, so only desktopMode keeps the poll list untouched.
  EXPECT_EQ(gFake.nextPoll, 0u);
}

int gFlushes = 0;
void countFlush() {
  ++gFlushes;
  // The hook writes over "menu" on purpose, so the test can see whether the wait puts the screen
  // back.
  console::writeText("Updating Serial File(s)...", 0, 0, -1, 1, 1);
}
uint32_t idleClock() {
  return gNow += 60000;
}  // a minute per reading

TEST_F(KeyboardTest, IdleFlushRunsOncePerWaitAndKeepsTheScreen) {
  console::settings().desktopMode = 1;
  console::setMillisecondSource(idleClock);
  // Each idle look is followed by at least one more minute of fake time, enough to show that the
  // flush is not repeated within one wait.
  for (int i = 0; i < 30; ++i) console::queueKey(-1, 0);  // half an hour without a key
  console::queueKeyScript("z");
  gFlushes = 0;
  console::waitHooks().flushSerialCache = countFlush;
  console::writeText("menu", 0, 0, -1, 1, 1);
  int16_t code = 0, character = 0;
  console::waitKey(code, character);
  EXPECT_EQ(gFlushes, 1);
  EXPECT_EQ(console::screenRow(0).substr(0, 5), "menu ");
  // A screen saved around the flush must be off the stack again, or repeated waits would use up
  // its five places.
  EXPECT_EQ(console::savedScreens(), 0);
}

}  // namespace
