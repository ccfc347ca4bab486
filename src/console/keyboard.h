// The keyboard wait. Every wait for a key goes through waitKey, which maps the
// console's raw keys to the program's key codes and, while no key is waiting,
// serves the PC link, takes CommWatch bytes as keys and runs the idle flush of
// pending serial numbers. The duties that belong to higher subsystems are
// installed as hooks by them at start-up.
#pragma once

#include <cstdint>

namespace console {

// The key codes of the terminal's keypad or of a PC keyboard.
struct KeyCodes {
  int16_t keyEnter = 28;
  int16_t keyEscape = 1;
  int16_t keyDelete = 8;
  int16_t keyNextField = 15;
  int16_t keyPreviousField = 9999;
  int16_t keyNextChoice = 57;
};

// PC scan codes of the cursor keys, the same on terminal and PC.
enum ScanCode : int16_t {
  scanHome = 71,
  scanUp = 72,
  scanPgUp = 73,
  scanLeft = 75,
  scanRight = 77,
  scanEnd = 79,
  scanDown = 80,
  scanPgDn = 81,
  scanInsert = 82,
  scanDelete = 83,
};

KeyCodes& keys();
// Sets the key codes for the desktop keyboard (desktop non-zero) or the keypad.
void setKeyCodes(int desktop);

// Duties of the wait that higher subsystems provide; a null hook is skipped.
struct WaitHooks {
  // A CommWatch byte turned into a keystroke: returns 1 and fills code/character.
  int (*commWatchKey)(int16_t& code, int16_t& character) = nullptr;
  // Writes pending serial numbers to their files (the idle flush).
  void (*flushSerialCache)() = nullptr;
  // Runs a label download requested by the PC (confirm 0).
  void (*startDownload)(int confirm) = nullptr;
  // Non-zero when a CommWatch device is configured.
  int (*commWatchEnabled)() = nullptr;
};
WaitHooks& waitHooks();

// The application-wide stop flag that all callers pass; it stays 0.
extern int stopFlag;

// Waits for a key: a typed character comes as code 0 with the character; Enter,
// Escape and cursor keys as their code with character 0; the delete key as
// keyDelete with character 8. Both are 0 when the wait ended without a key.
void waitKey(int16_t& code, int16_t& character, const int& stop = stopFlag);
void waitAnyKey();

// Escape pending: a device Escape was the last key (a device CR after it is dropped).
extern int escapePending;

}  // namespace console
