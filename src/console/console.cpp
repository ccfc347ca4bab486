#include "console/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "console/byte_copy.h"
#include "console/code_page.h"
#include "console/key_script.h"
#include "console/keyboard.h"
#include "console/terminal_backend.h"

namespace console {

namespace detail {
uint64_t gHeldWriteMark = 0;
}  // namespace detail

namespace {

struct ConsoleState {
  ScreenModel screen;
  ScreenModel saved[kSaveStackDepth];
  int savedCount = 0;
  Backend backend = Backend::KeyScript;
  std::deque<ScriptKey> keys;
  int usedUpReads = 0;
  // The program allows kUsedUpReadLimit; tests, which never start the console, get a
  // far higher limit, so that only a real endless loop ends them.
  int usedUpLimit = kTestUsedUpReadLimit;
  int ending = 0;
  int lastReadUsedUp = 0;  // the last read delivered the Escape of used-up keys
  std::FILE* screensFile = nullptr;
  long screensCount = 0;
  TeletypeSink teletypeSink = nullptr;
  int serviceMode = 0;  // startServiceConsole: running out of keys ends the run only
  int runOutOfKeys = 0;
  // 1 while the display is known to be blank with the cursor at its corner, as
  // clearScreen leaves it: every call that puts anything on it or moves the cursor
  // sets it to 0, so that clearing a display that is clear already costs nothing.
  int displayClear = 0;
};
void blank(ScreenModel& s) {
  std::memset(s.cells, ' ', sizeof s.cells);
  std::memset(s.attributes, AttrNormal, sizeof s.attributes);
}

ScreenModel blankScreen() {
  ScreenModel s;
  blank(s);
  return s;
}

ConsoleState initialState() {
  ConsoleState s;
  s.screen = blankScreen();
  s.displayClear = 1;
  return s;
}
ConsoleState gConsole = initialState();

// The write that writeTextLater holds back; detail::gHeldWriteMark is its mark while
// it waits.
struct LaterWrite {
  unsigned char text[kColumns] = {};
  std::size_t size = 0;
  int row = 0;
  int column = 0;
  int attribute = 0;
  int mode = 0;
  uint64_t serial = 0;            // counts the writes held
  LaterTextMaker make = nullptr;  // makes text when it is needed (writeMadeTextLater)
  const void* context = nullptr;  // what make makes it from
};
LaterWrite gLater;

bool holdsWrite() {
  return detail::gHeldWriteMark != 0;
}

// Makes the text of a held write whose text is made when needed.
[[gnu::noinline]] void makeHeldText() {
  const LaterTextMaker make = gLater.make;
  gLater.make = nullptr;
  char out[kColumns];
  gLater.size = std::min<std::size_t>(make(gLater.context, out), kColumns);
  text::copyBytes(gLater.text, out, gLater.size);
}

[[gnu::noinline]] void putText(std::string_view text, int row, int column, int attribute, int mode);

[[gnu::noinline]] void drawHeldWrite() {
  if (gLater.make != nullptr) makeHeldText();
  detail::gHeldWriteMark = 0;
  putText(std::string_view(reinterpret_cast<const char*>(gLater.text), gLater.size), gLater.row,
          gLater.column, gLater.attribute, gLater.mode);
}

// Carries out the held write: every call that looks at the display or changes it
// does this first, so that it finds the display as the writes one by one leave it.
inline void settle() {
  if (holdsWrite()) drawHeldWrite();
}

bool inverseAttribute(unsigned char a) {
  return a != AttrNormal && a != AttrBlink;
}

void scrollUp() {
  ScreenModel& s = gConsole.screen;
  for (int r = 1; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      s.cells[r - 1][c] = s.cells[r][c];
      s.attributes[r - 1][c] = s.attributes[r][c];
    }
  }
  for (int c = 0; c < kColumns; ++c) {
    s.cells[kRows - 1][c] = ' ';
    s.attributes[kRows - 1][c] = AttrNormal;
  }
}

void newLine() {
  ScreenModel& s = gConsole.screen;
  s.cursorColumn = 0;
  if (++s.cursorRow >= kRows) {
    scrollUp();
    s.cursorRow = kRows - 1;
  }
}

void bell() {
  if (gConsole.backend == Backend::Terminal) terminalBell();
}

// The teletype text for the calling program: on standard error, or to the sink.
void copyToStandardError(std::string_view text) {
  if (gConsole.teletypeSink != nullptr) {
    gConsole.teletypeSink(text);
    return;
  }
  const std::string out = teletypeUtf8(text);
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

void dumpScreens() {
  if (gConsole.screensFile == nullptr) return;
  const std::string dump = screenDump();
  std::fprintf(gConsole.screensFile, "#%ld\n", ++gConsole.screensCount);
  std::fwrite(dump.data(), 1, dump.size(), gConsole.screensFile);
  std::fflush(gConsole.screensFile);
}

// Keys are used up: an Escape, and past the limit the orderly end.
int usedUpRead(int& key) {
  key = 27;
  gConsole.lastReadUsedUp = 1;
  if (gConsole.ending) {
    // The orderly end itself is waiting for keys; it gets Escapes, but never forever.
    if (++gConsole.usedUpReads > 2 * gConsole.usedUpLimit) {
      stopConsole();
      std::_Exit(kExitKeysUsedUp);
    }
    return KeyOrdinary;
  }
  if (gConsole.usedUpReads >= gConsole.usedUpLimit && gConsole.serviceMode) {
    // A service goes on with its next run; this one is told that it is out of keys.
    gConsole.runOutOfKeys = 1;
    return KeyOrdinary;
  }
  if (gConsole.usedUpReads >= gConsole.usedUpLimit) {
    if (gConsole.usedUpLimit != kUsedUpReadLimit) {
      std::fputs("\nThe keys are used up, yet the program goes on reading them\n", stderr);
    }
    gConsole.ending = 1;
    if (waitHooks().endWithoutKeys != nullptr) waitHooks().endWithoutKeys();
    stopConsole();
    std::exit(kExitKeysUsedUp);
  }
  ++gConsole.usedUpReads;
  return KeyOrdinary;
}

}  // namespace

int startConsole() {
  int ok = 1;
  gConsole.usedUpLimit = kUsedUpReadLimit;
  const char* keysFile = std::getenv("QUILLBOX_KEYS");
  if (keysFile != nullptr) {
    gConsole.backend = Backend::KeyScript;
    std::string script;
    if (readKeyScriptFile(keysFile, script)) {
      queueKeyScript(script);
    } else {
      std::fprintf(stderr, "QUILLBOX_KEYS: %s cannot be read; no keys\n", keysFile);
      gConsole.backend = Backend::Headless;
      ok = 0;
    }
  } else if (terminalAvailable() && terminalOpen()) {
    gConsole.backend = Backend::Terminal;
  } else {
    gConsole.backend = Backend::Headless;
  }
  const char* screensFile = std::getenv("QUILLBOX_SCREENS");
  if (screensFile != nullptr && *screensFile != '\0' && !setScreensFile(screensFile)) {
    std::fprintf(stderr, "QUILLBOX_SCREENS: %s cannot be written\n", screensFile);
    ok = 0;
  }
  return ok;
}

void stopConsole() {
  if (gConsole.backend == Backend::Terminal) terminalClose();
  if (gConsole.screensFile != nullptr) std::fflush(gConsole.screensFile);
}

void startServiceConsole() {
  if (gConsole.backend == Backend::Terminal) terminalClose();
  gConsole.backend = Backend::Headless;
  gConsole.keys.clear();
  gConsole.serviceMode = 1;
  startRun();
}

void startRun() {
  gConsole.usedUpReads = 0;
  gConsole.lastReadUsedUp = 0;
  gConsole.runOutOfKeys = 0;
}

int runOutOfKeys() {
  return gConsole.runOutOfKeys;
}

void setTeletypeSink(TeletypeSink sink) {
  gConsole.teletypeSink = sink;
}

std::string teletypeUtf8(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == '\n' || b == '\t') {
      out.push_back(ch);
    } else if (b >= 32) {
      appendGlyphUtf8(out, b);
    }
  }
  return out;
}

void resetConsole() {
  settle();
  if (gConsole.backend == Backend::Terminal) terminalClose();
  gConsole.teletypeSink = nullptr;
  gConsole.serviceMode = 0;
  gConsole.runOutOfKeys = 0;
  if (gConsole.screensFile != nullptr) std::fclose(gConsole.screensFile);
  gConsole.screensFile = nullptr;
  gConsole.screensCount = 0;
  gConsole.savedCount = 0;
  gConsole.keys.clear();
  gConsole.usedUpReads = 0;
  gConsole.usedUpLimit = kTestUsedUpReadLimit;
  gConsole.ending = 0;
  gConsole.lastReadUsedUp = 0;
  gConsole.backend = Backend::KeyScript;
  gConsole.screen = blankScreen();
  gConsole.displayClear = 1;
}

Backend backend() {
  return gConsole.backend;
}

int keysUsedUp() {
  return gConsole.lastReadUsedUp;
}

const ScreenModel& screen() {
  settle();
  return gConsole.screen;
}

std::string screenRow(int row) {
  settle();
  if (row < 0 || row >= kRows) return std::string();
  return std::string(reinterpret_cast<const char*>(gConsole.screen.cells[row]), kColumns);
}

std::string screenDump() {
  settle();
  const ScreenModel& s = gConsole.screen;
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) appendGlyphUtf8(out, s.cells[r][c]);
    out.push_back('\n');
  }
  out += "inverse:";
  for (int r = 0; r < kRows; ++r) {
    int c = 0;
    while (c < kColumns) {
      if (!inverseAttribute(s.attributes[r][c])) {
        ++c;
        continue;
      }
      const int first = c;
      while (c < kColumns && inverseAttribute(s.attributes[r][c])) ++c;
      out += " " + std::to_string(r) + "," + std::to_string(first) + "-" + std::to_string(c - 1);
    }
  }
  out += "\ncursor: " + std::to_string(s.cursorRow) + "," + std::to_string(s.cursorColumn) +
         (s.cursorHidden ? " hidden\n" : " shown\n");
  return out;
}

int setScreensFile(std::string_view path) {
  if (gConsole.screensFile != nullptr) std::fclose(gConsole.screensFile);
  gConsole.screensFile = nullptr;
  gConsole.screensCount = 0;
  if (path.empty()) return 1;
  gConsole.screensFile = std::fopen(std::string(path).c_str(), "ab");
  return gConsole.screensFile != nullptr ? 1 : 0;
}

int queueKeyScript(std::string_view script) {
  std::deque<ScriptKey> parsed;
  parseKeyScript(script, parsed);
  const int n = static_cast<int>(parsed.size());
  for (const ScriptKey& k : parsed) gConsole.keys.push_back(k);
  if (gConsole.backend != Backend::Terminal) gConsole.backend = Backend::KeyScript;
  return n;
}

void queueKey(int keyClass, int key) {
  gConsole.keys.push_back(ScriptKey{keyClass, key});
  if (gConsole.backend != Backend::Terminal) gConsole.backend = Backend::KeyScript;
}

int keysWaiting() {
  return static_cast<int>(gConsole.keys.size());
}

void clearScreen() {
  // The blank display and the cursor at its corner leave nothing of a held write.
  detail::gHeldWriteMark = 0;
  gLater.make = nullptr;
  if (gConsole.displayClear) return;
  blank(gConsole.screen);
  gConsole.screen.cursorRow = 0;
  gConsole.screen.cursorColumn = 0;
  gConsole.displayClear = 1;
}

int saveScreen(int blankFlag) {
  settle();
  if (gConsole.savedCount >= kSaveStackDepth) return 8;
  gConsole.saved[gConsole.savedCount++] = gConsole.screen;
  if (blankFlag == 1) clearScreen();
  return 0;
}

void restoreScreen() {
  settle();
  if (gConsole.savedCount == 0) return;
  const int hidden = gConsole.screen.cursorHidden;
  gConsole.screen = gConsole.saved[--gConsole.savedCount];
  gConsole.displayClear = 0;
  // The cursor's shape is a setting of its own, not part of a saved page.
  gConsole.screen.cursorHidden = hidden;
}

int savedScreens() {
  return gConsole.savedCount;
}

void setCursorPosition(int row, int column, int) {
  settle();
  ScreenModel& s = gConsole.screen;
  gConsole.displayClear = 0;
  if (row >= 0) s.cursorRow = row < kRows ? row : kRows - 1;
  if (column >= 0) s.cursorColumn = column < kColumns ? column : kColumns - 1;
}

void setCursorShape(int hide, int, int) {
  settle();
  gConsole.screen.cursorHidden = hide == 1 ? 1 : 0;
}

void writeText(std::string_view text, int row, int column, int, int attribute, int mode) {
  settle();
  putText(text, row, column, attribute, mode);
}

namespace {

// Makes the write in gLater (its text or its maker set) the held one, with its new mark.
uint64_t holdWrite(LaterTextMaker make, const void* context, int row, int column, int attribute,
                   int mode) {
  gLater.make = make;
  gLater.context = context;
  gLater.row = row;
  gLater.column = column;
  gLater.attribute = attribute;
  gLater.mode = mode;
  detail::gHeldWriteMark = ++gLater.serial;
  return detail::gHeldWriteMark;
}

}  // namespace

uint64_t writeTextLater(std::string_view text, int row, int column, int attribute, int mode) {
  if (row < 0 || column < 0 || row >= kRows || text.size() > kColumns) {
    writeText(text, row, column, 0, attribute, mode);
    return 0;
  }
  if (holdsWrite() && gLater.make != nullptr) makeHeldText();
  // A write that covers the held one from its first cell to its last, with the same
  // attribute and cursor mode, leaves nothing of it to be seen.
  const bool covers = holdsWrite() && gLater.row == row && gLater.column == column &&
                      gLater.attribute == attribute && gLater.mode == mode &&
                      text.size() >= gLater.size;
  if (!covers) settle();
  text::copyBytes(gLater.text, text.data(), text.size());
  gLater.size = text.size();
  return holdWrite(nullptr, nullptr, row, column, attribute, mode);
}

namespace {

// writeMadeTextLater where another write is held, or the write cannot wait: its text
// is needed now, to be compared with the one held or to be written.
[[gnu::noinline]] uint64_t writeMadeTextNow(LaterTextMaker make, const void* context, int row,
                                            int column, int attribute, int mode) {
  char out[kColumns];
  const std::size_t n = std::min<std::size_t>(make(context, out), kColumns);
  const uint64_t mark = writeTextLater(std::string_view(out, n), row, column, attribute, mode);
  // The text made now stands until it is needed again; it is then made afresh.
  if (mark != 0) {
    gLater.make = make;
    gLater.context = context;
  }
  return mark;
}

}  // namespace

uint64_t writeMadeTextLater(LaterTextMaker make, const void* context, int row, int column,
                            int attribute, int mode) {
  // Nothing held, and a place where the write can wait: nothing needs its text before
  // it is drawn, so it is not made now.
  if (holdsWrite() || row < 0 || column < 0 || row >= kRows) {
    return writeMadeTextNow(make, context, row, column, attribute, mode);
  }
  gLater.size = 0;
  return holdWrite(make, context, row, column, attribute, mode);
}

void settleHeldWrite() {
  settle();
}

namespace {

void putText(std::string_view text, int row, int column, int attribute, int mode) {
  ScreenModel& s = gConsole.screen;
  gConsole.displayClear = 0;
  if (row < 0) row = s.cursorRow;
  if (column < 0) column = s.cursorColumn;
  if (row >= kRows) return;
  const unsigned char attr = (attribute >= 1 && attribute <= 3)
                                 ? static_cast<unsigned char>(attribute)
                                 : static_cast<unsigned char>(AttrInverseBlink);
  int c = column;
  for (std::size_t i = 0; i < text.size() && c < kColumns; ++i, ++c) {
    s.cells[row][c] = static_cast<unsigned char>(text[i]);
    s.attributes[row][c] = attr;
  }
  if (mode == MoveCursor) {
    const int end = column + static_cast<int>(text.size());
    s.cursorRow = row;
    s.cursorColumn = end < kColumns ? end : kColumns - 1;
  }
}

}  // namespace

void tellCaller(std::string_view text) {
  if (gConsole.backend != Backend::Terminal) copyToStandardError(text);
}

void teletype(std::string_view text) {
  settle();
  ScreenModel& s = gConsole.screen;
  gConsole.displayClear = 0;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    switch (b) {
      case '\n':
        newLine();
        break;
      case '\r':
        s.cursorColumn = 0;
        break;
      case '\b':
        if (s.cursorColumn > 0) --s.cursorColumn;
        break;
      case '\a':
        bell();
        break;
      case '\t': {
        const int next = (s.cursorColumn / 8 + 1) * 8;
        if (next >= kColumns) {
          newLine();
        } else {
          s.cursorColumn = next;
        }
        break;
      }
      default:
        s.cells[s.cursorRow][s.cursorColumn] = b;
        s.attributes[s.cursorRow][s.cursorColumn] = AttrNormal;
        if (++s.cursorColumn >= kColumns) newLine();
        break;
    }
  }
  if (gConsole.backend != Backend::Terminal) copyToStandardError(text);
}

int peekKey(int& key) {
  settle();
  switch (gConsole.backend) {
    case Backend::Terminal: {
      terminalShow(gConsole.screen);
      const int keyClass = terminalPeek(key);
      if (keyClass >= 0 || !terminalHungUp()) return keyClass;
      break;  // input has ended: as a used-up key script
    }
    case Backend::KeyScript:
      if (!gConsole.keys.empty() && gConsole.keys.front().keyClass < 0) {
        gConsole.keys.pop_front();  // one look that finds no key
        return -1;
      }
      if (!gConsole.keys.empty()) {
        key = gConsole.keys.front().key;
        return gConsole.keys.front().keyClass;
      }
      break;
    case Backend::Headless:
      break;
  }
  key = 27;
  return KeyOrdinary;
}

int readKey(int& key) {
  settle();
  dumpScreens();
  gConsole.lastReadUsedUp = 0;
  if (gConsole.backend == Backend::Terminal) {
    terminalShow(gConsole.screen);
    const int keyClass = terminalRead(key);
    if (keyClass >= 0) return keyClass;
  }
  while (!gConsole.keys.empty() && gConsole.keys.front().keyClass < 0) gConsole.keys.pop_front();
  if (gConsole.backend == Backend::KeyScript && !gConsole.keys.empty()) {
    const ScriptKey k = gConsole.keys.front();
    gConsole.keys.pop_front();
    key = k.key;
    return k.keyClass;
  }
  return usedUpRead(key);
}

int getBiosIdentification(FixedText<6>& identification) {
  return terminalServices().getBiosIdentification(identification);
}
int isDesktop() {
  return terminalServices().isDesktop();
}
int requestBiosUpdate(int mode) {
  return terminalServices().requestBiosUpdate(mode);
}
int cardPresent(int card) {
  return terminalServices().cardPresent(card);
}
int cardInfo(int card, int& type, int& sizeKilobytes) {
  return terminalServices().cardInfo(card, type, sizeKilobytes);
}
int startLabelDownload(int function, int card) {
  return terminalServices().startLabelDownload(function, card);
}
int pollPcLink(int link) {
  return terminalServices().pollPcLink(link);
}
int receivePcMessage(int link, FixedText<40>& message, int32_t& length) {
  return terminalServices().receivePcMessage(link, message, length);
}
int sendPcMessage(int link, std::string_view text, int length, int flags) {
  return terminalServices().sendPcMessage(link, text, length, flags);
}
int setUpWand(int mode) {
  return terminalServices().setUpWand(mode);
}
int parallelEnable() {
  return terminalServices().parallelEnable();
}
int endProgram() {
  return terminalServices().endProgram();
}

void restartTerminal() {
  stopConsole();
  terminalServices().restartTerminal();
  std::exit(1);
}

}  // namespace console
