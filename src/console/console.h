// The console operations the program uses: the 8 x 40 display with its save stack,
// teletype output, key reading, and the terminal-only services. The display is one
// screen model shared by every backend (real terminal, key script, headless); the
// terminal-only services go through one replaceable interface, which on a PC
// reports failure (220) for every call.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/text.h"

namespace console {

inline constexpr int kRows = 8;
inline constexpr int kColumns = 40;
inline constexpr int kTerminalServiceFailed = 220;

// Display attributes of writeText.
enum Attribute : int { AttrNormal = 1, AttrInverse = 2, AttrBlink = 3, AttrInverseBlink = 4 };
// writeText modes.
enum WriteMode : int { KeepCursor = 1, MoveCursor = 2 };

void clearScreen();
// Pushes display and cursor (at most 5 held); blank 1 also blanks the display.
// 0 = saved, 8 when five are already held.
int saveScreen(int blank);
void restoreScreen();
void setCursorPosition(int row, int column, int page);
void setCursorShape(int hide, int startLine, int endLine);
// Writes text (display bytes) at row/column (-1 = current) with the attribute.
void writeText(std::string_view text, int row, int column, int page, int attribute, int mode);

// Teletype output: the text goes to the display at the cursor, '\n' starts a new
// line, '\r' returns to column 0, BEL sounds the bell; the display scrolls past its
// last row. In the key-script and headless backends it is also written to stderr.
void teletype(std::string_view text);

// -1 when no key waits; otherwise the key class, without taking the key.
int peekKey(int& key);
// Waits for a key, takes it and returns its class (0 ordinary, 1 device, 2 extended).
int readKey(int& key);

// Terminal-only services (220 on a PC).
int getBiosIdentification(FixedText<6>& identification);
int isDesktop();
int requestBiosUpdate(int mode);
int cardPresent(int card);
int cardInfo(int card, int& type, int& sizeKilobytes);
int startLabelDownload(int function, int card);
int pollPcLink(int link);
int receivePcMessage(int link, FixedText<40>& message, int32_t& length);
int sendPcMessage(int link, std::string_view text, int length, int flags);
int setUpWand(int mode);
int parallelEnable();
int endProgram();

}  // namespace console
