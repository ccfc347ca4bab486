/*
 * Shows a menu once and runs the screen or job chosen from it. runMainMenu does not loop; its
 * return value tells the caller whether an action ran or the user is leaving. The status screen
 * reads its values afresh at each call and can lead on to the port list. The screens stored here
 * keep nothing between calls, and each waits for a key before it returns.
 */
#include "app/main_menu.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/download.h"
#include "app/list_window.h"
#include "app/print_job.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "console/screen_utils.h"
#include "console/settings.h"
#include "transport/port_target.h"

namespace app {

namespace {

// Handed to menuWindow with the address of the first byte, so it must stay the row size of the
// table. The longest text, "Update serial numbers", needs 21 characters and a closing zero, 22 in
// all.
constexpr int kMenuEntrySize = 23;
// Six entries of 23 bytes and the empty one that ends the table.
constexpr char kMenuEntries[7][kMenuEntrySize] = {
    "Print Labels",
    "Update serial numbers",
    "Download Labels",
    "System status",
    "About...",
    "Exit",
    "",
};
constexpr const char* kMenuTitle = "Corvane Quillbox";
constexpr const char* kMakerNotice = "(c) Corvane Systems";
constexpr const char* kPressAnyKey = "Press any key to continue";
// The status screen's hint to its second page, the printer ports' targets.
constexpr const char* kPortsHint = "Down: printer ports";

}  // namespace

// Only '0' as variantFlag gives the "-I" form: '5' with '0' is "K7-I", '3' with '1' is "K5". An
// unknown modelCode counts as K3, not as "XXXX".
const char* modelDesignation(int haveIdentification, char modelCode, char variantFlag) {
  if (!haveIdentification) return "XXXX";
  const bool plain = variantFlag != '0';
  switch (modelCode) {
    case '5':
      return plain ? "K7" : "K7-I";
    case '3':
      return plain ? "K5" : "K5-I";
    default:
      return plain ? "K3" : "K3-I";
  }
}

int runMainMenu() {
  console::clearScreen();
  const int choice = menuWindow(kMenuTitle, 0, 7, &kMenuEntries[0][0], kMenuEntrySize, 0);
  if (console::lastKey == console::keys().keyEscape || choice == -1) return -99;
  // The case numbers are positions in kMenuEntries, so a moved or added entry needs them changed
  // too. "Exit", position 5, has no case and leaves through default.
  switch (choice) {
    case 0:
      printLabels();
      break;
    case 1:
      updateSerialNumbers();
      break;
    case 2:
      startDownload(1);
      break;
    case 3:
      showSystemStatus();
      break;
    case 4:
      showAbout();
      break;
    default:
      return -99;
  }
  return 1;
}

void showSystemStatus() {
  console::clearScreen();
  console::writeCentred(0, "System Status");
  FixedText<6> id;
  // In desktop mode the && stops before the BIOS is asked. With have 0, modelDesignation ignores
  // the two characters passed to it.
  const int have = !console::settings().desktopMode && console::getBiosIdentification(id) == 0;
  const std::string model =
      modelDesignation(have, static_cast<char>(id.byte(0)), static_cast<char>(id.byte(1)));
  console::writeAt(1, 1, "Model: " + model);
  std::string bios = "BIOS: XXXX";
  if (have) {
    // Bytes 0 and 1 served the model; 2 to 5 are the version. An id of "500214" shows "K7-I" and
    // "BIOS: 02.14".
    bios = "BIOS: ";
    bios += static_cast<char>(id.byte(2));
    bios += static_cast<char>(id.byte(3));
    bios += '.';
    bios += static_cast<char>(id.byte(4));
    bios += static_cast<char>(id.byte(5));
  }
  console::writeAt(2, 1, bios);
  console::writeAt(3, 1, std::string("Version: ") + console::kProgramVersion);
  char cwd[4096];
  const char drive = getcwd(cwd, sizeof cwd) != nullptr ? cwd[0] : '?';
  console::writeAt(4, 1, std::string("Current Drive: ") + drive + ":");
  std::string card = "Memory Card: none";
  // The first slot with a card wins: size 512 in slot 1, with slot 0 empty, shows "Memory Card B:
  // 512K".
  for (int n = 0; n < 3; ++n) {
    if (console::cardPresent(n) == 0) {
      int type = 0, size = 0;
      console::cardInfo(n, type, size);
      char line[40];
      std::snprintf(line, sizeof line, "Memory Card %c: %dK", 'A' + n, size);
      card = line;
      break;
    }
  }
  console::writeAt(5, 1, card);
  console::writeAt(6, 1, kPortsHint);
  console::writeCentred(7, kPressAnyKey);
  int16_t code = 0, character = 0;
  console::waitKey(code, character);
  // Both halves must match, so a key that yields a character does not open the port list.
  if (code == console::scanDown && character == 0) showPortTargets();
}

void showPortTargets() {
  console::clearScreen();
  console::writeCentred(0, "Printer Ports");
  for (int index = 0; index < 4; ++index) {
    // Cut to the display's width: the row shows as much of a long target as fits.
    const std::string line =
        transport::portName(index) + ": " + transport::portTargetText(console::settings(), index);
    console::writeAt(1 + index, 1, std::string_view(line).substr(0, 38));
  }
  console::writeCentred(7, kPressAnyKey);
  console::waitAnyKey();
}

void showAbout() {
  console::clearScreen();
  console::writeCentred(0, "Quillbox");
  console::writeCentred(1, kMakerNotice);
  console::writeCentred(2, std::string(36, '-'));
  console::writeCentred(7, kPressAnyKey);
  console::waitAnyKey();
}

}  // namespace app
