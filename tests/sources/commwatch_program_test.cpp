// The program itself on a simulated terminal (QUILLBOX_TERMINAL): the label's weight
// prompt is read from a scale on a pseudo-terminal (QUILLBOX_COM1) and the label is
// printed on the parallel printer (QUILLBOX_LPT1, a file), from the key script.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "commwatch_harness.h"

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

}  // namespace
