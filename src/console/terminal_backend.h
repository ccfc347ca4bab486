// The real terminal behind the console: raw mode on standard input, ANSI output of
// the screen model on standard output, key sequences decoded into PC key classes
// and scan codes. Used by console.cpp only. Owns the saved terminal settings, the
// bytes read but not yet decoded and the keys decoded but not yet taken.
#pragma once

#include "console/console.h"

namespace console {

// 1 when standard input and output are both terminals.
int terminalAvailable();
// Puts the terminal in raw mode and takes over the window; the old settings come
// back at exit and on the fatal signals. Returns 1, or 0 when that failed.
int terminalOpen();
// Puts the terminal back as it was found; harmless when not open.
void terminalClose();
// Brings the window up to date with the screen model.
void terminalShow(const ScreenModel& screen);
void terminalBell();
// -1 when no key waits (after a short look), else its class; the key stays.
int terminalPeek(int& key);
// Waits for the next key, takes it and returns its class; -1 when standard input
// has ended (or the terminal is closed) and no key is left.
int terminalRead(int& key);
// 1 once standard input has ended.
int terminalHungUp();

// Decodes the bytes typed at a terminal into keys. Consumes what it decodes from the
// front of bytes and returns the number of bytes used (0 when the bytes so far
// begin a sequence that is not complete; complete = 1 forces a decision then, so a
// lone Escape is a key). keyClass -1 means bytes used without a key.
int decodeTerminalBytes(const unsigned char* bytes, int count, int complete, int& keyClass,
                        int& key);

}  // namespace console
