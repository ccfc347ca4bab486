// The console operations the program uses: the 8 x 40 display with its save stack,
// teletype output, key reading, and the terminal-only services. The display is one
// screen model shared by every backend (real terminal, key script, headless); the
// terminal-only services go through one replaceable interface (terminal_services.h),
// which on a PC reports failure (220) for every call. The module owns the screen
// model, the save stack, the pending keys and the backend in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/terminal_services.h"
#include "console/text.h"

namespace console {

inline constexpr int kRows = 8;
inline constexpr int kColumns = 40;
inline constexpr int kSaveStackDepth = 5;
// Reads that still deliver Escape once the keys are used up; the next one ends the
// program with kExitKeysUsedUp, so that no key script can hang it.
inline constexpr int kUsedUpReadLimit = 200;
inline constexpr int kExitKeysUsedUp = 3;
// The same limit while the console was not started (unit tests).
inline constexpr int kTestUsedUpReadLimit = 100000;

// Display attributes of writeText.
enum Attribute : int { AttrNormal = 1, AttrInverse = 2, AttrBlink = 3, AttrInverseBlink = 4 };
// writeText modes.
enum WriteMode : int { KeepCursor = 1, MoveCursor = 2 };

// Key classes that readKey and peekKey return.
enum KeyClass : int {
  KeyOrdinary = 0,  // key = character code
  KeyDevice = 1,    // a wand or scanner character (scan code 255); key = character code
  KeyExtended = 2,  // character 0; key = scan code
  KeyScan254 = 3,   // key = character code
  KeyChar255 = 4,   // key = scan code
};

// One display: display bytes, their attributes, the cursor.
struct ScreenModel {
  unsigned char cells[kRows][kColumns];
  unsigned char attributes[kRows][kColumns];
  int cursorRow = 0;
  int cursorColumn = 0;
  int cursorHidden = 0;
};

// Where keys come from and where the display goes.
enum class Backend {
  Headless,   // no keys at all: every read delivers Escape, as a used-up key script
  KeyScript,  // keys from QUILLBOX_KEYS (or queued by a test)
  Terminal,   // the real terminal: raw mode, ANSI output
};

// Chooses the backend from the environment (QUILLBOX_KEYS, then a terminal on
// standard input and output, else headless), opens QUILLBOX_SCREENS and sets the
// used-up limit to kUsedUpReadLimit. Returns 1, or 0 (after a note on standard
// error) when QUILLBOX_KEYS names a file that cannot be read (then headless) or
// QUILLBOX_SCREENS one that cannot be written.
int startConsole();
// Puts the real terminal back as it was found (also run at exit and on signals).
void stopConsole();
// Back to a blank screen, an empty save stack, no keys, the key-script backend
// with an empty script, no screens dump, the tests' used-up limit. Tests call it.
void resetConsole();
Backend backend();

// The display as it is now.
const ScreenModel& screen();
// Row r as 40 display bytes.
std::string screenRow(int row);
// The display as the QUILLBOX_SCREENS dump writes it, without the "#N" line.
std::string screenDump();
// Starts appending a dump to path before every key read (empty path: stops).
// Returns 1, or 0 when the file cannot be opened.
int setScreensFile(std::string_view path);

// Loads a key script (the QUILLBOX_KEYS notation) behind the keys still waiting
// and selects the key-script backend. Returns the number of keys added.
int queueKeyScript(std::string_view script);
// Queues one raw key of any class (for tests of the key mapping); class -1 queues
// one look of peekKey that finds no key (an idle moment of the wait).
void queueKey(int keyClass, int key);
// Number of keys still waiting in the script.
int keysWaiting();

void clearScreen();
// Pushes display and cursor (at most 5 held); blank 1 also blanks the display.
// 0 = saved, 8 when five are already held.
int saveScreen(int blank);
// Pops the last saved screen back onto the display, cursor included; nothing when
// none is held.
void restoreScreen();
// Number of saved screens held.
int savedScreens();
// -1 (255 for the page) means the current one; positions are kept on the display.
void setCursorPosition(int row, int column, int page);
void setCursorShape(int hide, int startLine, int endLine);
// Writes text (display bytes, each shown as its glyph, control codes too) at
// row/column (-1 = current) with the attribute; the row ends the text. Mode 2
// moves the cursor behind the text, mode 1 leaves it.
void writeText(std::string_view text, int row, int column, int page, int attribute, int mode);
// writeText as it would be now, carried out when the display is next looked at or
// changed (any of the calls here): a line that is redrawn many times between two
// looks, such as a progress figure, costs one drawing. The same place written again
// before then replaces the write in hand when it covers all of it. row and column
// must be given (not -1) for the write to wait; otherwise it is done at once.
// Returns heldWriteMark() as the call leaves it: the mark of this write, or 0 when
// it was done at once.
uint64_t writeTextLater(std::string_view text, int row, int column, int attribute, int mode);
// The text of a held write that is made only when it is needed: fills out (room for
// a whole row) and returns its length. context is the one handed to writeMadeTextLater
// (the state the text is made from).
using LaterTextMaker = std::size_t (*)(const void* context, char* out);
// writeTextLater of the text that make gives at the moment the write is carried out
// or another call needs its text (make is not called while nothing else is held).
// A caller whose text changes while heldWriteMark still names this write changes
// only its own state, which costs nothing; it keeps the text from growing shorter
// meanwhile: a text that would grow shorter is written as a new write after
// settleHeldWrite has carried out the one before, so that the one before is made
// from the state it stands for.
uint64_t writeMadeTextLater(LaterTextMaker make, const void* context, int row, int column,
                            int attribute, int mode);
// Carries out the held write now (nothing when none waits).
void settleHeldWrite();

namespace detail {
// The mark of the write writeTextLater holds, 0 while none waits. Kept by console.cpp
// with the held write; read here so that a look at it costs one load.
extern uint64_t gHeldWriteMark;
}  // namespace detail

// A number that names the write writeTextLater holds, while it holds one: the same
// number as long as that write is still waiting, 0 when none waits. A caller that
// would write again what it wrote last can see from it that nothing would change.
inline uint64_t heldWriteMark() {
  return detail::gHeldWriteMark;
}

// Teletype output: the text goes to the display at the cursor, '\n' starts a new
// line, '\r' returns to column 0, '\b' steps back, BEL sounds the bell; the display
// scrolls past its last row. In the key-script and headless backends it is also
// written to standard error (as UTF-8, without '\r' and BEL).
void teletype(std::string_view text);
// The copy of teletype text alone, without the display: in the key-script and headless
// backends (and to the sink) the text is written as teletype would copy it; on a
// real terminal nothing happens. For what the calling program must learn while the
// display shows something else (a prompt).
void tellCaller(std::string_view text);
// The teletype text as the copy on standard error shows it: UTF-8, without '\r', BEL
// and the other control codes but '\n' and '\t'.
std::string teletypeUtf8(std::string_view text);
// While a sink is set, the copy of the teletype text that the key-script and headless
// backends write to standard error goes to the sink instead (as the text was given);
// nullptr goes back to standard error.
using TeletypeSink = void (*)(std::string_view text);
void setTeletypeSink(TeletypeSink sink);

// The console of a service that runs one command file after another with nobody at
// the keys: headless (a real terminal that was taken is given back), and the reads
// that find no key are counted per run (startRun). A run that reaches
// kUsedUpReadLimit is out of keys (runOutOfKeys() 1): its reads go on delivering
// Escape, and the program does not end.
void startServiceConsole();
// A new run of the service console: its count of reads without a key starts at 0.
void startRun();
// 1 once the current run of the service console has reached the used-up limit.
int runOutOfKeys();

// -1 when no key waits; otherwise the key class, without taking the key.
int peekKey(int& key);
// Waits for a key, takes it and returns its class. Before the read the display is
// appended to the screens dump. Once the keys are used up every read delivers an
// ordinary Escape (27); past kUsedUpReadLimit such reads (kTestUsedUpReadLimit
// before startConsole) the wait hooks' orderly end runs and the program exits with
// kExitKeysUsedUp.
int readKey(int& key);
// 1 when the last key read found no key left (the Escape it delivered was typed by
// no one: a used-up key script, or a run without a terminal); 0 otherwise.
int keysUsedUp();

// Terminal-only services through the installed interface (220 on a PC).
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
// The BIOS bootstrap: restarts the terminal; does not return.
[[noreturn]] void restartTerminal();

}  // namespace console
