/*
 * Runs the download as one blocking sequence: save the screen, find a card, ask if wanted,
 * receive, shut down. Both early returns restore the saved screen, while the path through the
 * transfer ends in shutdown instead.
 */
#include "app/download.h"

#include "app/shutdown.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "console/screen_utils.h"
#include "console/settings.h"

namespace app {

void startDownload(int confirm) {
  if (console::settings().desktopMode) return;
  console::saveScreen(1);
  console::clearScreen();
  int card = -1;
  for (int n = 0; n < 3 && card < 0; ++n) {
    // cardPresent gives 0 for a card that is there, so the lowest number from 0 to 2 wins.
    if (console::cardPresent(n) == 0) card = n;
  }
  if (card < 0) {
    console::writeCentred(2, "Unable to detect any memory cards");
    console::waitAnyKey();
    console::restoreScreen();
    return;
  }
  if (confirm) {
    console::writeCentred(1, "WARNING!");
    console::writeCentred(2, "This will delete all labels");
    console::writeCentred(3, "currently loaded. Are you sure");
    console::writeCentred(4, "you wish to proceed? Y/N");
    for (;;) {
      int16_t code = 0, character = 0;
      console::waitKey(code, character);
      if (character == 'Y' || character == 'y') break;
      // Escape is matched by key code only when no character came with it; other keys beep and
      // wait again.
      if (character == 'N' || character == 'n' ||
          (character == 0 && code == console::keys().keyEscape)) {
        console::restoreScreen();
        return;
      }
      console::teletype("\a");
    }
  }
  console::clearScreen();
  console::writeCentred(3, "Please reboot Quillbox");
  console::writeCentred(4, "  after download is");
  console::writeCentred(5, "   complete on PC");
  console::startLabelDownload(4, card);
  console::clearScreen();
  console::writeCentred(5, "Download is complete.");
  console::writeCentred(6, "Please reboot Quillbox.");
  shutdown(1);
}

}  // namespace app
