// The main menu and the screens it opens: system status and About.
#pragma once

namespace app {

// One pass of the main menu: clears the screen, shows the menu and runs the chosen
// entry. Returns 1 after an action ran; -99 when the user asked to leave ("Exit" or
// Escape).
int runMainMenu();
// The status screen: model, BIOS, program version, current drive, first memory card;
// waits for a key. The Down key leads on to showPortTargets, any other key back.
void showSystemStatus();
// The printer ports' targets, "COM1: /dev/ttyS0" .. "LPT1: socket://10.0.0.5:9100",
// one row each; waits for a key.
void showPortTargets();
// The About screen; waits for a key.
void showAbout();
// The model designation from a BIOS identification ("K7", "K5-I", ...); "XXXX" in
// desktop mode or when there is none.
const char* modelDesignation(int haveIdentification, char modelCode, char variantFlag);

}  // namespace app
