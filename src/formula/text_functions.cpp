/*
 * Handlers for the text functions: they read their argument texts, write the result into out and
 * answer 1 or 0. Those that take counts or positions first pass these through requireInteger or
 * requireDigits, which show message 308 on a bad text, and only then convert them. That order
 * matters, because the conversion itself gives a number even for malformed text. Positions arrive
 * counted from 1 and are lowered by one when they index a text. A start outside the text makes
 * some handlers fail without a message, while others clamp it.
 */
#include "formula/text_functions.h"

#include <algorithm>
#include <cstdint>

#include "barcode/markers.h"
#include "console/text.h"
#include "formula/values.h"
#include "label/label_model.h"

namespace formula {

namespace {

// The part of the label name that "labelname" shows.
constexpr std::size_t kLabelNameShown = 30;

// Position (from 1, counted from start) of needle in haystack from start on; 0
// when it does not occur. haystack and needle are compared byte by byte.
int32_t positionFrom(std::string_view haystack, std::string_view needle, std::size_t start) {
  const std::size_t found = haystack.find(needle, start);
  // The result counts from start, not from the beginning of the text: "b" in "abcb" searched from
  // index 2 is found at index 3 and gives 3 - 2 + 1 = 2.
  return found == std::string_view::npos ? 0 : static_cast<int32_t>(found - start + 1);
}

// Shared body of the two searches. A start below 1 is raised to 1, and one past the end fails, so
// an empty haystack fails whatever the start. A needle that does not occur is still a success,
// with "0" written.
int findText(FormulaArgs& args, Value& out, bool ignoreCase) {
  if (!requireInteger(args, 2, 3)) return 0;
  const int32_t start = std::max<int32_t>(integerValue(args[2].view()), 1);
  if (static_cast<std::size_t>(start) > args[0].size()) return 0;
  // Folding works on copies, so the argument texts keep their letter case.
  Value haystack = args[0];
  Value needle = args[1];
  if (ignoreCase) {
    for (std::size_t i = 0; i < haystack.size(); ++i) {
      haystack.set(i, static_cast<char>(text::toUpperAscii(haystack.byte(i))));
    }
    for (std::size_t i = 0; i < needle.size(); ++i) {
      needle.set(i, static_cast<char>(text::toUpperAscii(needle.byte(i))));
    }
  }
  writeInteger(out, positionFrom(haystack.view(), needle.view(), start - 1));
  return 1;
}

}  // namespace

int formulaConcat(FormulaArgs& args, Value& out) {
  out = args[0];
  out.append(args[1].view());
  return 1;
}

int formulaLen(FormulaArgs& args, Value& out) {
  writeInteger(out, static_cast<int64_t>(args[0].size()));
  return 1;
}

int formulaLower(FormulaArgs& args, Value& out) {
  out = args[0];
  for (std::size_t i = 0; i < out.size(); ++i) {
    out.set(i, static_cast<char>(text::toLowerAscii(out.byte(i))));
  }
  return 1;
}

int formulaUpper(FormulaArgs& args, Value& out) {
  out = args[0];
  for (std::size_t i = 0; i < out.size(); ++i) {
    out.set(i, static_cast<char>(text::toUpperAscii(out.byte(i))));
  }
  return 1;
}

// Drops blanks inside the text as well as at its ends: " a b " gives "ab". Other white space, such
// as a tab, stays.
int formulaTrim(FormulaArgs& args, Value& out) {
  out.clear();
  for (char c : args[0].view()) {
    if (c != ' ') out.push_back(c);
  }
  return 1;
}

// The integer test lets signs through, so a count can be zero or negative; it then gives an empty
// text and still succeeds. A count beyond the length gives the whole text.
int formulaLeft(FormulaArgs& args, Value& out) {
  if (!requireInteger(args, 1, 2)) return 0;
  const int32_t n = integerValue(args[1].view());
  out.clear();
  if (n > 0) out = args[0].view().substr(0, static_cast<std::size_t>(n));
  return 1;
}

int formulaRight(FormulaArgs& args, Value& out) {
  if (!requireDigits(args, 1, 2)) return 0;
  const std::size_t n = static_cast<std::size_t>(integerValue(args[1].view()));
  const std::string_view a = args[0].view();
  // Bounding n by the length keeps the unsigned subtraction from wrapping. "12345" with 2 starts
  // at 5 - 2 = 3 and gives "45"; with 9 it starts at 0 and gives the whole text.
  out = a.substr(a.size() - std::min(n, a.size()));
  return 1;
}

// A start below 1 counts as 1, but one at or past the last character fails without a message. A
// count that runs past the end is cut there: "abcd", 3, 9 gives "cd".
int formulaMid(FormulaArgs& args, Value& out) {
  if (!requireInteger(args, 1, 2) || !requireInteger(args, 2, 3)) return 0;
  const std::string_view a = args[0].view();
  const int32_t start = std::max<int32_t>(integerValue(args[1].view()), 1);
  // The last character cannot be the start, as it never could.
  if (static_cast<std::size_t>(start) >= a.size()) return 0;
  const int32_t n = integerValue(args[2].view());
  out.clear();
  if (n > 0) out = a.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n));
  return 1;
}

int formulaSubstr(FormulaArgs& args, Value& out) {
  if (!requireDigits(args, 1, 2) || !requireDigits(args, 2, 3)) return 0;
  const std::string_view a = args[0].view();
  out.clear();
  // Must come before the clamp, whose upper limit would be 0 and so below its lower limit of 1,
  // which std::clamp does not allow.
  if (a.empty()) return 1;
  // Unlike formulaMid, a start past the end is moved to the last character instead of failing:
  // "abc", 9, 2 gives "c".
  const int32_t start =
      std::clamp<int32_t>(integerValue(args[1].view()), 1, static_cast<int32_t>(a.size()));
  const int32_t n = integerValue(args[2].view());
  out = a.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n));
  return 1;
}

int formulaFind(FormulaArgs& args, Value& out) {
  return findText(args, out, false);
}
int formulaSearch(FormulaArgs& args, Value& out) {
  return findText(args, out, true);
}

// Replaces n characters from start by the fourth argument. "abcdef", 2, 3, "X" keeps 1 character,
// resumes at index 4 and gives "aXef". A count of 0 inserts without removing. The positions are
// held in 64 bits so that start + n cannot overflow when both are at the 32-bit limit.
int formulaReplace(FormulaArgs& args, Value& out) {
  if (!requireInteger(args, 1, 2) || !requireInteger(args, 2, 3)) return 0;
  const std::string_view a = args[0].view();
  const int64_t start = std::max<int32_t>(integerValue(args[1].view()), 1);
  if (static_cast<std::size_t>(start) >= a.size()) return 0;
  const int64_t n = integerValue(args[2].view());
  // A negative count would take the rest from before the start.
  if (n < 0 || start + n - 1 > static_cast<int64_t>(a.size())) return 0;
  const std::string_view d = args[3].view();
  const std::size_t kept = static_cast<std::size_t>(start - 1);
  const std::size_t rest = static_cast<std::size_t>(start - 1 + n);
  // A result too long for a value fails as a whole, before out is touched, rather than being cut.
  if (kept + d.size() + (a.size() - rest) > Value::kCapacity) return 0;
  out = a.substr(0, kept);
  out.append(d);
  out.append(a.substr(rest));
  return 1;
}

int formulaRept(FormulaArgs& args, Value& out) {
  if (!requireInteger(args, 1, 2)) return 0;
  const std::string_view a = args[0].view();
  const int32_t n = integerValue(args[1].view());
  out = a;
  // Starts at 1 because out already holds the first copy. Only whole copies are added: "abc" with
  // 100 stops at 59 copies, 177 characters, as another would pass 179.
  for (int32_t i = 1; i < n && out.size() + a.size() <= Value::kCapacity; ++i) out.append(a);
  return 1;
}

int formulaPad(FormulaArgs& args, Value& out) {
  if (!requireDigits(args, 1, 2)) return 0;
  const std::size_t width =
      static_cast<std::size_t>(std::min<int32_t>(integerValue(args[1].view()), 179));
  if (args[0].size() >= width) {
    out = args[0];
    return 1;
  }
  char fill = ' ';
  if (!args[2].empty()) {
    fill = args[2][0];
  } else if (isNumericText(args[0])) {
    fill = '0';
  }
  out.clear();
  // The size is read again here because isNumericText may have removed leading blanks from the
  // argument itself. With width 5 and no fill given, " 12" becomes "12" and then "00012".
  for (std::size_t i = args[0].size(); i < width; ++i) out.push_back(fill);
  out.append(args[0].view());
  return 1;
}

// Each "#" of the pattern takes the next character of the first argument, and other pattern
// characters are copied. Output ends at the first "#" that finds none left: "12" in "#-#-#" gives
// "1-2-". Characters the pattern has no place for are dropped.
int formulaText(FormulaArgs& args, Value& out) {
  if (!requireInteger(args, 0, 1)) return 0;
  const std::string_view digits = args[0].view();
  std::size_t next = 0;
  out.clear();
  for (char c : args[1].view()) {
    if (c == '#') {
      if (next >= digits.size()) break;
      c = digits[next++];
    }
    out.push_back(c);
  }
  return 1;
}

int formulaChr(FormulaArgs& args, Value& out) {
  if (!requireDigits(args, 0, 1)) return 0;
  // The remainder is taken from the 64-bit value, so 321 gives 65, "A". Code 0 leaves out empty
  // and still succeeds.
  const int code = static_cast<int>(integerValue64(args[0].view()) % 256);
  out.clear();
  if (code != 0) out.push_back(static_cast<char>(code));
  return 1;
}

int formulaAscii(FormulaArgs& args, Value& out) {
  // The code as a signed 8-bit number: characters above 127 give negative numbers.
  writeInteger(out, static_cast<int8_t>(args[0].byte(0)));
  return 1;
}

int formulaCr(FormulaArgs&, Value& out) {
  out = "\r\n";
  return 1;
}

int formulaF1(FormulaArgs&, Value& out) {
  out.clear();
  out.push_back(static_cast<char>(barcode::markerFnc1));
  return 1;
}

int formulaOutput(FormulaArgs& args, Value& out) {
  out = args[0];
  return 1;
}

// The count is 0 by default in the call record, and is then shown as 1.
int formulaPrintqty(FormulaArgs& args, Value& out) {
  writeInteger(out, std::max<int32_t>(args.call.jobLabelCount, 1));
  return 1;
}

int formulaRecqty(FormulaArgs&, Value& out) {
  out = "1";
  return 1;
}

int formulaLabelname(FormulaArgs& args, Value& out) {
  // Only the name is cut to the limit; the ending is added after it, so a long name gives 34
  // characters.
  out = args.call.labelName.substr(0, kLabelNameShown);
  out.append(".lbl");
  return 1;
}

int formulaCommandFileName(FormulaArgs&, Value& out) {
  out.clear();
  return 1;
}

int formulaPrintername(FormulaArgs&, Value& out) {
  out.clear();
  return 1;
}

int formulaLabelSelectValue(FormulaArgs&, Value& out) {
  out.clear();
  return 0;
}

}  // namespace formula
