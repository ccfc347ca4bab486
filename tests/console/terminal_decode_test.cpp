/*
 * Feeds byte sequences from a terminal to decodeTerminalBytes and checks how many bytes it uses
 * and which key it reports. A count of 0 means the sequence is unfinished and more bytes are
 * needed. Class 0 carries a character code, class 2 a PC scan code, and class -1 with a nonzero
 * count means the bytes were dropped.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/terminal_backend.h"

namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  // When set, no further bytes are expected, so a lone escape becomes key 27 instead of waiting.
  int complete;
  int used;
  int keyClass;
  int key;
};

// An escape before an ordinary letter uses one byte only, leaving the letter for the next call.
// UTF-8 characters become display codes: e acute takes two bytes and gives 130.
const DecodeCase kDecodeCases[] = {
    {"letter", "a", 0, 1, 0, 'a'},
    {"carriage return is Enter", "\r", 0, 1, 0, 13},
    {"line feed is Enter", "\n", 0, 1, 0, 13},
    {"delete byte is backspace", "\x7f", 0, 1, 0, 8},
    {"tab is the next-field key", "\t", 0, 1, 2, 15},
    {"lone escape waits", "\x1b", 0, 0, -1, 0},
    {"lone escape after the wait", "\x1b", 1, 1, 0, 27},
    {"escape then letter", "\x1bx", 0, 1, 0, 27},
    {"up", "\x1b[A", 0, 3, 2, 72},
    {"down in application mode", "\x1bOB", 0, 3, 2, 80},
    {"right", "\x1b[C", 0, 3, 2, 77},
    {"left", "\x1b[D", 0, 3, 2, 75},
    {"home", "\x1b[H", 0, 3, 2, 71},
    {"end with tilde", "\x1b[4~", 0, 4, 2, 79},
    {"page up", "\x1b[5~", 0, 4, 2, 73},
    {"page down", "\x1b[6~", 0, 4, 2, 81},
    {"insert", "\x1b[2~", 0, 4, 2, 82},
    {"delete", "\x1b[3~", 0, 4, 2, 83},
    {"F1", "\x1bOP", 0, 3, 2, 59},
    {"F5", "\x1b[15~", 0, 5, 2, 63},
    {"F10", "\x1b[21~", 0, 5, 2, 68},
    {"shift-tab", "\x1b[Z", 0, 3, 2, 15},
    {"control-up keeps the arrow", "\x1b[1;5A", 0, 6, 2, 72},
    {"unfinished sequence waits", "\x1b[1;", 0, 0, -1, 0},
    {"unknown sequence dropped", "\x1b[99~", 0, 5, -1, 0},
    {"e acute in UTF-8", "\xc3\xa9", 0, 2, 0, 130},
    {"box corner in UTF-8", "\xe2\x95\x94", 0, 3, 0, 201},
    {"half a UTF-8 character waits", "\xc3", 0, 0, -1, 0},
    {"character the display lacks", "\xe4\xb8\x80", 0, 3, -1, 0},
    {"stray continuation byte", "\x80", 0, 1, -1, 0},
};

TEST(TerminalDecode, Table) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    // No row expects 9, so an output that was never written fails the comparison.
    int keyClass = 9, key = 9;
    const auto* b = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(console::decodeTerminalBytes(b, static_cast<int>(c.bytes.size()), c.complete,
                                           keyClass, key),
              c.used);
    if (c.used > 0) {
      EXPECT_EQ(keyClass, c.keyClass);
      if (c.keyClass >= 0) {
        EXPECT_EQ(key, c.key);
      }
    }
  }
}

}  // namespace
