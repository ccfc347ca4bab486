/*
 * Calls formatMessage with numbers and arguments and compares the finished text, then checks how
 * showMessage puts such a text on the screen. The table test needs no console state. The display
 * test resets the screen and keyboard first, because it reads back screen rows and counts the keys
 * left in the queue.
 */
#include "console/messages.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/keyboard.h"

namespace {

struct MessageCase {
  const char* name;
  // The lambdas capture nothing, so they convert to this plain function pointer, and the call runs
  // inside the loop under the row's trace name.
  std::string (*format)();
  const char* want;
};

const MessageCase kMessageCases[] = {
    {"number without text",
     [] {
       return console::formatMessage(308, {12L, "x"});
     },
     "308: Error"},
    {"prompt length",
     [] {
       return console::formatMessage(2003, {"Code", 6L});
     },
     "2003: Code needs 6 characters."},
    {"at least",
     [] {
       return console::formatMessage(2004, {"Weight", 3L});
     },
     "2004: Weight needs at least 3 character(s)."},
    {"field name between quotes",
     [] {
       return console::formatMessage(1095, {12L, "ZIP"});
     },
     "1095: Line 12:  Invalid field name:  'ZIP'"},
    {"two numbers",
     [] {
       return console::formatMessage(2001, {1L, 3L});
     },
     "2001: Missing Section [Font1.3]"},
    {"no arguments", [] { return console::formatMessage(1089); }, "1089: Unidentified label"},
    {"missing values", [] { return console::formatMessage(1090); },
     "1090: Unable to open label file "},
    {"misspelt text kept", [] { return console::formatMessage(6001); },
     "6001: Variable graphics not suported on this printer."},
    {"command file text unchanged", [] { return console::formatMessage(7001, {"50% off %s"}); },
     "7001: 50% off %s"},
    {"negative number", [] { return console::formatMessage(-5); }, "-5: Error"},
};

TEST(Messages, FormatTable) {
  for (const MessageCase& c : kMessageCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.format(), c.want);
  }
}

TEST(Messages, WholeMessageHoldsAt299Characters) {
  // The limit covers the number as well as the text: "1090: Unable to open label file " takes 32
  // characters, so 267 of the 400 letters remain.
  const std::string longName(400, 'n');
  const std::string m = console::formatMessage(1090, {std::string_view(longName)});
  EXPECT_EQ(m.size(), 299u);
  EXPECT_EQ(m.rfind("1090: Unable to open label file nnn", 0), 0u);
  EXPECT_EQ(console::formatMessage(7001, {std::string_view(longName)}).size(), 299u);
}

TEST(Messages, ShowMessageStartsANewLineScrollsAndWaitsForAKey) {
  console::resetConsole();
  console::resetKeyboard();
  console::writeText("first", 0, 0, -1, 1, 1);
  // Column 3 is not the start of a line, so the message must first move to a new one. Row 7 is the
  // bottom row, which forces the scroll that removes "first" from row 0.
  console::setCursorPosition(7, 3, -1);
  console::queueKeyScript("ab");
  console::showMessage(2003, {"Code", 6L});
  EXPECT_EQ(console::screenRow(7).substr(0, 31), "2003: Code needs 6 characters. ");
  EXPECT_EQ(console::screenRow(0).substr(0, 5), "     ");  // scrolled up by one
  // Two keys were queued and the wait takes one of them.
  EXPECT_EQ(console::keysWaiting(), 1);
  console::resetConsole();
}

}  // namespace
