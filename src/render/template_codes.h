// The control bytes of a printer template: section headers, the restart mark,
// the escape byte and the command delimiters, whose closing byte selects the
// command. Shared by the template reader, the commands and the tests that write
// templates.
#pragma once

#include <array>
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

constexpr bool isCommandDelimiterByte(uint8_t b) {
  return b == tplCheckCharacter || b == tplQuantity || b == tplValueLength || b == tplGraphic ||
         b == tplPosition || b == tplSpeed || b == tplFieldValue;
}

// What each byte value is, looked up rather than compared for every template byte.
enum TemplateByteClass : uint8_t {
  byteSent = 1,         // a plain byte: sent as it is
  byteCommandText = 2,  // part of a command's text when it stands in one
  byteDelimiter = 4,    // closes a command and selects it
};

inline constexpr auto kTemplateByteClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<uint8_t>(v);
    const bool delimiter = isCommandDelimiterByte(b);
    const bool layout =
        b == tplSection || b == tplLineFeed || b == tplReturn || b == tplRestart || b == tplIgnored;
    uint8_t c = 0;
    if (delimiter) c |= byteDelimiter;
    if (!delimiter && !layout) c |= byteCommandText;
    if (!delimiter && !layout && b != tplEscape) c |= byteSent;
    classes[static_cast<std::size_t>(v)] = c;
  }
  return classes;
}();

constexpr bool isCommandDelimiter(uint8_t b) {
  return (kTemplateByteClasses[b] & byteDelimiter) != 0;
}

constexpr bool isPlainTemplateByte(uint8_t b) {
  return (kTemplateByteClasses[b] & byteSent) != 0;
}

// A byte that a command's text takes as it is (not a line break, an ignored byte, a
// restart mark, a section header or a delimiter).
constexpr bool isCommandTextByte(uint8_t b) {
  return (kTemplateByteClasses[b] & byteCommandText) != 0;
}

}  // namespace render
