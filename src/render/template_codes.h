// The control bytes of a printer template: section headers, the restart mark,
// the escape byte and the command delimiters, whose closing byte selects the
// command. Shared by the template reader, the commands and the tests that write
// templates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/text.h"

namespace render {

// The value a command works on while it prepares it for the printer.
using WorkValue = FixedText<255>;

enum TemplateByte : uint8_t {
  tplSection = 1,    // opens and closes a section header; ends a section body
  tplLineFeed = 10,  // line breaks only make the template readable: never sent
  tplReturn = 13,
  tplRestart = 21,  // restart mark: later passes start after it
  tplIgnored = 25,
  tplEscape = 32,  // the next byte minus 32 is sent

  // Command delimiters, named by the command that the closing one selects.
  tplCheckCharacter = 14,
  tplQuantity = 22,
  tplValueLength = 27,
  tplGraphic = 28,
  tplPosition = 29,
  tplSpeed = 30,
  tplFieldValue = 31,
};

// Longest command text between two delimiters.
inline constexpr std::size_t kCommandCapacity = 101;

constexpr bool isCommandDelimiter(uint8_t b) {
  return b == tplCheckCharacter || b == tplQuantity || b == tplValueLength || b == tplGraphic ||
         b == tplPosition || b == tplSpeed || b == tplFieldValue;
}

// A byte of a section body that is sent as it is.
constexpr bool isPlainTemplateByte(uint8_t b) {
  return !isCommandDelimiter(b) && b != tplSection && b != tplLineFeed && b != tplReturn &&
         b != tplRestart && b != tplIgnored && b != tplEscape;
}

}  // namespace render
