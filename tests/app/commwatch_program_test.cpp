// The program itself on a simulated terminal (QUILLBOX_TERMINAL): the label's weight
// prompt is read from a scale on a pseudo-terminal (QUILLBOX_COM1) and the label is
// printed on the parallel printer (QUILLBOX_LPT1, a file), from the key script.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "app/main_menu.h"
#include "sources/commwatch_harness.h"

namespace {

using commwatch_test::CommWatchTest;
using commwatch_test::PtyDevice;

TEST_F(CommWatchTest, ProgramPrintsTheWeightTheScaleSent) {
  for (const char* name : {"weigh.hdr", "weigh.tpt", "scale.cmw"}) copyFixture(name);
  writeFile("quillbox.ini", "COM2:9600:8:0:1:0:0\r\n");
  writeFile("printer.out", "");
  // The key that asks the scale, Enter at the quantity (prints), Escape when the scale
  // would be asked again, Escape at the quantity (leaves the label), Escape in the menu.
  writeFile("keys.txt", "<Enter><Enter><Esc><Esc><Esc>");
  PtyDevice scale(1);
  scale.send("12.5 kg\r\n");
  const std::string line = "cd '" + directory_.string() +
                           "' && QUILLBOX_TERMINAL=terminal QUILLBOX_KEYS=keys.txt "
                           "QUILLBOX_LPT1='" +
                           (directory_ / "printer.out").string() + "' '" + QUILLBOX_BINARY +
                           "' 2>stderr.txt >stdout.txt";
  const int raw = std::system(line.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1) << readFile(directory_ / "stderr.txt");
  EXPECT_EQ(readFile(directory_ / "printer.out"), "<W=12.5 kg;Q=1\r\n");
  EXPECT_EQ(scale.receive(4, 200), "W\r");
}

// The program started with a CommWatch port in its settings file takes the device's
// bytes as keys: S opens the status screen, which the keypad's Escape then leaves.
TEST_F(CommWatchTest, ProgramTakesTheSettingsPortAsASecondKeyboard) {
  writeFile("quillbox.ini", "COM2:9600:8:0:1:0:1\r\n");
  std::string idle;
  for (int i = 0; i < 400; ++i) idle += "<idle>";
  writeFile("keys.txt", idle);
  PtyDevice keyboard(2);
  keyboard.send("S");
  const std::string line = "cd '" + directory_.string() +
                           "' && QUILLBOX_TERMINAL=terminal QUILLBOX_KEYS=keys.txt "
                           "QUILLBOX_SCREENS=screens.txt '" +
                           std::string(QUILLBOX_BINARY) + "' 2>stderr.txt >stdout.txt";
  const int raw = std::system(line.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1) << readFile(directory_ / "stderr.txt");
  const std::string screens = readFile(directory_ / "screens.txt");
  const std::size_t status = screens.find("System Status");
  ASSERT_NE(status, std::string::npos) << screens << readFile(directory_ / "stderr.txt");
}

// The settings file's CommWatch port as a second keyboard in the main menu: S opens the
// status screen, any byte leaves it, ESC leaves the menu.
TEST_F(CommWatchTest, SecondKeyboardDrivesTheMainMenu) {
  console::AppSettings& s = console::settings();
  s.ports[1] = console::ComPortSettings{9600, 8, 0, 1, 0, 1};
  s.commWatchEnabled = 1;
  PtyDevice keyboard(2);
  sources::initCommWatch(sources::commWatchState(), console::settings());
  ASSERT_EQ(sources::openCommWatch(sources::commWatchState(), "", console::displaySink()), 1);
  keyboard.send("Sx\x1b");
  keyboard.awaitDelivery();
  idleKeypad(200);
  EXPECT_EQ(app::runMainMenu(), 1);
  // The status screen stays on the display once its key has come.
  EXPECT_EQ(commwatch_test::shownRow(0), "             System Status");
  EXPECT_EQ(app::runMainMenu(), -99);
  EXPECT_NE(console::screenRow(0).find("Corvane Quillbox"), std::string::npos);
  sources::closeCommWatch(sources::commWatchState());
}

}  // namespace
