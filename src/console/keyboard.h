// The keyboard wait. Every wait for a key goes through waitKey, which maps the
// console's raw keys to the program's key codes and, while no key is waiting,
// serves the PC link, takes CommWatch bytes as keys and runs the idle flush of
// pending serial numbers. The duties that belong to higher subsystems are
// installed as hooks by them at start-up. Owns the key codes, the hooks, the
// escape-pending flag, the stop flag and lastKey.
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
  // When set, decides whether a CommWatch device is configured instead of
  // settings().commWatchEnabled.
  int (*commWatchEnabled)() = nullptr;
  // The orderly end (shutdown without restart) when the keys are used up; the
  // console then exits with status 3.
  void (*endWithoutKeys)() = nullptr;
  // The orderly end after a stop signal (stop_signals.h); it does not return. The
  // wait runs it once; while it runs, every wait ends at once with Escape.
  void (*endOnStop)() = nullptr;
};
WaitHooks& waitHooks();

// The application-wide stop flag that all callers pass; it stays 0.
extern int stopFlag;

// Escape pending: a device Escape was the last key (a device CR after it is dropped).
extern int escapePending;

// The key code of the key that ended the last window, prompt or device read.
extern int16_t lastKey;

// The PC-link message texts and the label format version of the version reply.
inline constexpr const char* kGetBiosVersion = "Get BIOS Version";
inline constexpr const char* kGetQbxVersion = "Get QBX Version";
inline constexpr const char* kUpdateBios = "Update BIOS";
inline constexpr int kLabelFormatVersion = 2;
// Milliseconds between PC-link polls and before the idle flush.
inline constexpr uint32_t kPollIntervalMs = 1000;
inline constexpr uint32_t kIdleFlushMs = 600000;

// Maps one raw key (class and value from readKey) to code and character. Returns 1
// when it is a key for the caller, 0 when the wait goes on (a device line feed, a
// device carriage return behind a device Escape). Changes escapePending.
int mapKey(int keyClass, int value, int16_t& code, int16_t& character);

// Waits for a key: a typed character comes as code 0 with the character; Enter,
// Escape and cursor keys as their code with character 0; the delete key as
// keyDelete with character 8. Both are 0 when the wait ended without a key (the
// stop flag, or a download the PC started).
void waitKey(int16_t& code, int16_t& character, const int& stop = stopFlag);
void waitAnyKey();

// Serves the PC link once (the poll of the wait). biosReply and versionReply are the
// replies pending in the calling wait. Returns 1 when a download ran.
int servePcLink(int& biosReply, int& versionReply);

// Key codes to the desktop's, hooks cleared, flags 0. Tests call it.
void resetKeyboard();

}  // namespace console
