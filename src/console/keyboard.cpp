/*
 * Turns raw key classes and values into the program's key codes and runs background duties while a
 * wait is idle. waitKey peeks first: with nothing waiting, a pass runs at most one duty, otherwise
 * it reads the key and lets mapKey translate it through the shared code set. The escape-pending
 * flag outlives a single call, so a carriage return can be dropped in the wait after the one that
 * returned the Escape. Reply requests from the PC live in waitKey's own variables and last only as
 * long as that wait.
 */
#include "console/keyboard.h"

#include <cstdio>

#include "console/clock.h"
#include "console/console.h"
#include "console/settings.h"
#include "console/stop_signals.h"

namespace console {

int stopFlag = 0;
int escapePending = 0;
int16_t lastKey = 0;

namespace {

struct KeyboardState {
  KeyCodes codes;
  WaitHooks hooks;
};
KeyboardState gKeyboard;

constexpr KeyCodes kTerminalCodes{23, 55, 64, 54, 15, 49};
// Same values as the defaults of KeyCodes, so a reset state acts as the desktop keyboard until
// setKeyCodes(0) is called.
constexpr KeyCodes kDesktopCodes{28, 1, 8, 15, 9999, 57};

int commWatchConfigured() {
  if (gKeyboard.hooks.commWatchEnabled != nullptr) return gKeyboard.hooks.commWatchEnabled();
  return settings().commWatchEnabled;
}

// The keypad delivers its letters with the case reversed.
int16_t swapCase(int value) {
  // The two cases lie 32 apart in ASCII: 65 ('A') becomes 97 ('a'). Other values pass unchanged.
  if (value >= 'A' && value <= 'Z') return static_cast<int16_t>(value + 32);
  if (value >= 'a' && value <= 'z') return static_cast<int16_t>(value - 32);
  return static_cast<int16_t>(value);
}

}  // namespace

KeyCodes& keys() {
  return gKeyboard.codes;
}

void setKeyCodes(int desktop) {
  gKeyboard.codes = desktop ? kDesktopCodes : kTerminalCodes;
}

WaitHooks& waitHooks() {
  return gKeyboard.hooks;
}

void resetKeyboard() {
  gKeyboard = KeyboardState{};
  stopFlag = 0;
  escapePending = 0;
  lastKey = 0;
}

int mapKey(int keyClass, int value, int16_t& code, int16_t& character) {
  code = 0;
  character = 0;
  const KeyCodes& k = gKeyboard.codes;
  if (keyClass == KeyDevice) {
    if (value == 4) {
      code = k.keyEnter;
    } else if (value == 13) {
      if (escapePending) {
        escapePending = 0;
        return 0;
      }
      code = k.keyEnter;
      return 1;
    } else if (value == 10) {
      // A line feed also ends a pending Escape: device bytes 27, 10, 13 give Escape, then Enter.
      escapePending = 0;
      return 0;
    } else if (value >= 0 && value <= 26) {
      code = k.keyEnter;
    } else if (value == 27) {
      code = k.keyEscape;
      // Returning at once skips the reset at the end, which would lose the flag. Device bytes 27,
      // 13, 13 give Escape, nothing, then Enter.
      escapePending = 1;
      return 1;
    } else {
      character = static_cast<int16_t>(value);
    }
  } else if (keyClass == KeyOrdinary && value == 8) {
    code = k.keyDelete;
    character = 8;
  } else if (keyClass == KeyOrdinary && value == 13) {
    code = k.keyEnter;
  } else if (keyClass == KeyOrdinary && value == 27) {
    code = k.keyEscape;
  } else if (keyClass == KeyOrdinary) {
    character = swapCase(value);
  } else {
    character = static_cast<int16_t>(value);
  }
  escapePending = 0;
  return 1;
}

int servePcLink(int& biosReply, int& versionReply) {
  switch (pollPcLink(0)) {
    case 1: {
      FixedText<40> message;
      int32_t length = 0;
      if (receivePcMessage(0, message, length) != 0) break;
      message.truncate(static_cast<std::size_t>(length & 0xFFFF));
      if (message == kGetBiosVersion) {
        biosReply = 1;
      } else if (message == kGetQbxVersion) {
        versionReply = 1;
      } else if (message == kUpdateBios) {
        requestBiosUpdate(31);
      }
      break;
    }
    case 2:
      if (gKeyboard.hooks.startDownload != nullptr) gKeyboard.hooks.startDownload(0);
      // Ends the wait even when no hook is installed; waitKey has already set code and character
      // to 0.
      return 1;
    case 3:
      // Sends what an earlier poll of the same wait recorded. The request is used up even when no
      // identification was found.
      if (biosReply) {
        FixedText<6> identification;
        // Without an identification there is nothing true to send.
        if (getBiosIdentification(identification) == 0) {
          sendPcMessage(0, identification.view(), static_cast<int>(identification.size()), 0);
        }
        biosReply = 0;
      }
      if (versionReply) {
        char reply[40];
        std::snprintf(reply, sizeof reply, "%s;%d", kProgramVersion, kLabelFormatVersion);
        const std::string_view text(reply);
        sendPcMessage(0, text, static_cast<int>(text.size()), 0);
        versionReply = 0;
      }
      break;
    default:
      break;
  }
  return 0;
}

void waitKey(int16_t& code, int16_t& character, const int& stop) {
  const uint32_t start = clockMilliseconds();
  uint32_t lastPoll = start;
  int flushed = 0;
  int biosReply = 0, versionReply = 0;
  while (!stop) {
    code = 0;
    character = 0;
    if (stopRequested()) {
      // The hook is cleared before the call because a wait inside end() reaches this branch again
      // and would start the end a second time.
      if (void (*end)() = gKeyboard.hooks.endOnStop) {
        gKeyboard.hooks.endOnStop = nullptr;
        end();
      }
      // The orderly end itself must not wait for a key nobody will press.
      code = gKeyboard.codes.keyEscape;
      return;
    }
    int value = 0;
    const int waiting = peekKey(value);
    if (waiting < 0) {
      // A due poll skips the other duties for this pass. While CommWatch is configured, the idle
      // flush is not reached.
      if (!settings().desktopMode && millisecondsSince(lastPoll) >= kPollIntervalMs) {
        lastPoll = clockMilliseconds();
        if (servePcLink(biosReply, versionReply)) return;
      } else if (commWatchConfigured()) {
        if (gKeyboard.hooks.commWatchKey != nullptr &&
            gKeyboard.hooks.commWatchKey(code, character)) {
          return;
        }
      } else if (!flushed && millisecondsSince(start) >= kIdleFlushMs) {
        flushed = 1;
        if (gKeyboard.hooks.flushSerialCache != nullptr) {
          saveScreen(1);
          gKeyboard.hooks.flushSerialCache();
          restoreScreen();
        }
      }
      continue;
    }
    if (waiting == KeyExtended) {
      readKey(value);
      // The scan code is the key code as it stands, 72 for Up, so the chosen key set has no effect
      // on it.
      code = static_cast<int16_t>(value);
      character = 0;
      return;
    }
    const int keyClass = readKey(value);
    if (mapKey(keyClass, value, code, character)) return;
  }
  code = 0;
  character = 0;
}

void waitAnyKey() {
  int16_t code = 0, character = 0;
  waitKey(code, character, stopFlag);
}

}  // namespace console
