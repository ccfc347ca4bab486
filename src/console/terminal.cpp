#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "console/code_page.h"
#include "console/key_script.h"
#include "console/terminal_backend.h"

namespace console {

namespace {

// Enter the alternate screen, clear it; leave it and show the cursor again.
constexpr char kTakeOver[] = "\x1b[?1049h\x1b[2J\x1b[H";
constexpr char kGiveBack[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
// How long a lone Escape byte waits for the rest of a key sequence.
constexpr int kSequenceWaitMs = 30;
// How long peekKey looks for a key before it reports none (keeps the wait loop
// from spinning the processor).
constexpr int kPeekWaitMs = 10;

struct TerminalState {
  int open = 0;
  int hungUp = 0;  // standard input has ended
  termios original{};
  ScreenModel shown{};
  int shownValid = 0;
  std::string pending;  // bytes read, not yet decoded
  std::deque<ScriptKey> keys;
};
TerminalState gTerminal;

void writeAll(const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(STDOUT_FILENO, data, n);
    if (w <= 0) return;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Only async-signal-safe calls: the fatal signals run it.
void giveBack() {
  if (!gTerminal.open) return;
  gTerminal.open = 0;
  writeAll(kGiveBack, sizeof kGiveBack - 1);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &gTerminal.original);
}

void onFatalSignal(int sig) {
  giveBack();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void onSuspend(int) {
  const int wasOpen = gTerminal.open;
  giveBack();
  gTerminal.open = wasOpen;  // onContinue takes the terminal back
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);
}

void makeRaw() {
  termios raw = gTerminal.original;
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT));
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
}

void onContinue(int) {
  if (!gTerminal.open) return;
  makeRaw();
  writeAll(kTakeOver, sizeof kTakeOver - 1);
  gTerminal.shownValid = 0;
  std::signal(SIGTSTP, onSuspend);
}

void atExit() {
  giveBack();
}

// Reads what is there within waitMs; returns 1 when bytes came.
int readAvailable(int waitMs) {
  if (gTerminal.hungUp) return 0;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (::poll(&p, 1, waitMs) <= 0) return 0;
  char buffer[256];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n <= 0) {
    gTerminal.hungUp = 1;
    return 0;
  }
  gTerminal.pending.append(buffer, static_cast<std::size_t>(n));
  return 1;
}

// The keypad delivers its letters with their case reversed, and the keyboard wait
// turns them back. A PC keyboard types them as they are, so they are handed on as
// the keypad would deliver them: the program then sees, and shows, what was typed.
int asKeypadDelivers(int keyClass, int key) {
  if (keyClass != KeyOrdinary) return key;
  if (key >= 'A' && key <= 'Z') return key + ('a' - 'A');
  if (key >= 'a' && key <= 'z') return key - ('a' - 'A');
  return key;
}

// Decodes the pending bytes into keys as far as they are complete.
void decodePending(int complete) {
  while (!gTerminal.pending.empty()) {
    int keyClass = -1, key = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(gTerminal.pending.data());
    const int used = decodeTerminalBytes(bytes, static_cast<int>(gTerminal.pending.size()),
                                         complete, keyClass, key);
    if (used == 0) return;
    gTerminal.pending.erase(0, static_cast<std::size_t>(used));
    if (keyClass >= 0)
      gTerminal.keys.push_back(ScriptKey{keyClass, asKeypadDelivers(keyClass, key)});
  }
}

// Fills the decoded keys from what was typed within waitMs.
void gather(int waitMs) {
  if (gTerminal.keys.empty()) {
    if (readAvailable(waitMs)) {
      while (readAvailable(0)) {
      }
    }
  }
  decodePending(0);
  // An unfinished sequence (a lone Escape, mostly) gets a moment for its rest.
  if (gTerminal.keys.empty() && !gTerminal.pending.empty()) {
    readAvailable(kSequenceWaitMs);
    decodePending(1);
  }
}

// Parameters of a CSI sequence: the first number, or -1.
int firstNumber(const unsigned char* b, int from, int to) {
  int value = -1;
  for (int i = from; i < to; ++i) {
    if (b[i] >= '0' && b[i] <= '9') {
      value = (value < 0 ? 0 : value * 10) + (b[i] - '0');
    } else {
      break;
    }
  }
  return value;
}

int scanForFinal(unsigned char final) {
  switch (final) {
    case 'A':
      return 72;
    case 'B':
      return 80;
    case 'C':
      return 77;
    case 'D':
      return 75;
    case 'H':
      return 71;
    case 'F':
      return 79;
    case 'Z':
      return 15;  // Shift-Tab
    case 'P':
      return 59;
    case 'Q':
      return 60;
    case 'R':
      return 61;
    case 'S':
      return 62;
    default:
      return -1;
  }
}

int scanForTilde(int number) {
  switch (number) {
    case 1:
    case 7:
      return 71;
    case 2:
      return 82;
    case 3:
      return 83;
    case 4:
    case 8:
      return 79;
    case 5:
      return 73;
    case 6:
      return 81;
    case 11:
      return 59;
    case 12:
      return 60;
    case 13:
      return 61;
    case 14:
      return 62;
    case 15:
      return 63;
    case 17:
      return 64;
    case 18:
      return 65;
    case 19:
      return 66;
    case 20:
      return 67;
    case 21:
      return 68;
    case 23:
      return 133;
    case 24:
      return 134;
    default:
      return -1;
  }
}

}  // namespace

int decodeTerminalBytes(const unsigned char* b, int n, int complete, int& keyClass, int& key) {
  keyClass = -1;
  key = 0;
  if (n <= 0) return 0;
  const unsigned char c = b[0];
  if (c == 0x1b) {
    if (n == 1) {
      if (!complete) return 0;
      keyClass = KeyOrdinary;
      key = 27;
      return 1;
    }
    if (b[1] == '[' || b[1] == 'O') {
      // CSI / SS3: parameters and intermediates, then one final byte.
      int i = 2;
      while (i < n && ((b[i] >= 0x20 && b[i] <= 0x3f))) ++i;
      if (i >= n) {
        if (!complete) return 0;
        return n;  // a broken sequence: dropped
      }
      const unsigned char final = b[i];
      const int scan = final == '~' ? scanForTilde(firstNumber(b, 2, i)) : scanForFinal(final);
      if (scan >= 0) {
        keyClass = KeyExtended;
        key = scan;
      }
      return i + 1;
    }
    // Escape followed by something else (Alt and a key): the Escape alone.
    keyClass = KeyOrdinary;
    key = 27;
    return 1;
  }
  if (c == '\r' || c == '\n') {
    keyClass = KeyOrdinary;
    key = 13;
    return 1;
  }
  if (c == 0x7f || c == '\b') {
    keyClass = KeyOrdinary;
    key = 8;
    return 1;
  }
  if (c == '\t') {
    keyClass = KeyExtended;
    key = 15;
    return 1;
  }
  if (c < 0x80) {
    keyClass = KeyOrdinary;
    key = c;
    return 1;
  }
  // UTF-8: the display byte of the character, when the display has it.
  int length = 0;
  uint32_t codePoint = 0;
  if ((c & 0xE0) == 0xC0) {
    length = 2;
    codePoint = c & 0x1Fu;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3;
    codePoint = c & 0x0Fu;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4;
    codePoint = c & 0x07u;
  } else {
    return 1;  // a stray continuation byte
  }
  if (n < length) return complete ? n : 0;
  for (int i = 1; i < length; ++i) {
    if ((b[i] & 0xC0) != 0x80) return i;
    codePoint = (codePoint << 6) | (b[i] & 0x3Fu);
  }
  const int display = displayByteForGlyph(codePoint);
  if (display >= 0) {
    keyClass = KeyOrdinary;
    key = display;
  }
  return length;
}

int terminalAvailable() {
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) ? 1 : 0;
}

int terminalOpen() {
  if (gTerminal.open) return 1;
  if (tcgetattr(STDIN_FILENO, &gTerminal.original) != 0) return 0;
  static int handlersInstalled = 0;
  if (!handlersInstalled) {
    handlersInstalled = 1;
    std::atexit(atExit);
    for (const int sig :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE}) {
      std::signal(sig, onFatalSignal);
    }
    std::signal(SIGTSTP, onSuspend);
    std::signal(SIGCONT, onContinue);
  }
  makeRaw();
  gTerminal.open = 1;
  gTerminal.shownValid = 0;
  writeAll(kTakeOver, sizeof kTakeOver - 1);
  return 1;
}

void terminalClose() {
  giveBack();
  gTerminal.pending.clear();
  gTerminal.keys.clear();
}

void terminalShow(const ScreenModel& s) {
  if (!gTerminal.open) return;
  std::string out = "\x1b[?25l";
  int lastAttribute = -1;
  for (int r = 0; r < kRows; ++r) {
    int c = 0;
    while (c < kColumns) {
      if (gTerminal.shownValid && s.cells[r][c] == gTerminal.shown.cells[r][c] &&
          s.attributes[r][c] == gTerminal.shown.attributes[r][c]) {
        ++c;
        continue;
      }
      out += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
      while (c < kColumns &&
             !(gTerminal.shownValid && s.cells[r][c] == gTerminal.shown.cells[r][c] &&
               s.attributes[r][c] == gTerminal.shown.attributes[r][c])) {
        const int a = s.attributes[r][c];
        if (a != lastAttribute) {
          out += a == AttrNormal    ? "\x1b[0m"
                 : a == AttrInverse ? "\x1b[0;7m"
                 : a == AttrBlink   ? "\x1b[0;5m"
                                    : "\x1b[0;5;7m";
          lastAttribute = a;
        }
        appendGlyphUtf8(out, s.cells[r][c]);
        ++c;
      }
    }
  }
  out += "\x1b[0m\x1b[" + std::to_string(s.cursorRow + 1) + ";" +
         std::to_string(s.cursorColumn + 1) + "H";
  if (!s.cursorHidden) out += "\x1b[?25h";
  writeAll(out.data(), out.size());
  gTerminal.shown = s;
  gTerminal.shownValid = 1;
}

void terminalBell() {
  if (gTerminal.open) writeAll("\a", 1);
}

int terminalHungUp() {
  return gTerminal.hungUp;
}

int terminalPeek(int& key) {
  gather(kPeekWaitMs);
  if (gTerminal.keys.empty()) return -1;
  key = gTerminal.keys.front().key;
  return gTerminal.keys.front().keyClass;
}

int terminalRead(int& key) {
  while (gTerminal.keys.empty()) {
    if (!gTerminal.open || gTerminal.hungUp) return -1;
    gather(-1);
  }
  const ScriptKey k = gTerminal.keys.front();
  gTerminal.keys.pop_front();
  key = k.key;
  return k.keyClass;
}

}  // namespace console
