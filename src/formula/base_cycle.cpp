#include "formula/base_cycle.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "console/text.h"
#include "formula/values.h"
#include "label/label_model.h"

namespace formula {

namespace {

constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();

int64_t sequenceNumber(const FormulaArgs& args) {
  return args.call.sequence;
}

// The step and every-so-many-labels arguments of a cycle function (3rd and 4th):
// integer tests when given; every below 1 counts 1. stepGiven tells whether the
// step was written.
bool readStepAndEvery(FormulaArgs& args, int64_t& step, bool& stepGiven, int64_t& every) {
  stepGiven = !args[2].empty();
  if (stepGiven) {
    if (!requireInteger(args, 2, 3)) return false;
    step = integerValue(args[2].view());
  }
  every = 1;
  if (!args[3].empty()) {
    if (!requireInteger(args, 3, 4)) return false;
    every = std::max<int64_t>(integerValue(args[3].view()), 1);
  }
  return true;
}

// The value from..to steps through on this label: from + ((N / every) x step)
// remainder of the range, the range raised to a multiple of the step.
bool cycleValue(int64_t from, int64_t to, FormulaArgs& args, int64_t& value) {
  int64_t step = to >= from ? 1 : -1;
  bool stepGiven = false;
  int64_t every = 1;
  if (!readStepAndEvery(args, step, stepGiven, every)) return false;
  // A step of 0 would divide by zero below.
  if (step == 0) return false;
  const int64_t size = step > 0 ? step : -step;
  int64_t range = step > 0 ? to - from + 1 : from - to + 1;
  if (range > 0 && range % size != 0) range += size - range % size;
  if (range <= 0) range = 1;
  value = from + ((sequenceNumber(args) / every) * step) % range;
  return true;
}

}  // namespace

bool baseXToValue(std::string_view alphabet, std::string_view number, int32_t& value) {
  value = 0;
  if (alphabet.empty() || number.empty()) return true;
  const int64_t base = static_cast<int64_t>(alphabet.size());
  int64_t v = 0;
  for (char c : number) {
    const char upper = static_cast<char>(text::toUpperAscii(static_cast<unsigned char>(c)));
    int64_t digit = 0;
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
      if (static_cast<char>(text::toUpperAscii(static_cast<unsigned char>(alphabet[i]))) == upper) {
        digit = static_cast<int64_t>(i);
        break;
      }
    }
    v = v * base + digit;
    if (v > kLargest) return false;
  }
  value = static_cast<int32_t>(v);
  return true;
}

bool valueToBaseX(std::string_view alphabet, int64_t v, Value& out) {
  out.clear();
  if (alphabet.empty()) return true;
  if (v < 0 || v > kLargest) return false;
  const auto base = static_cast<uint64_t>(alphabet.size());
  if (base == 1) {
    // Every power of 1 is 1: only 0 has a written form.
    if (v != 0) return false;
    out.push_back(alphabet[0]);
    return true;
  }
  const auto value = static_cast<uint64_t>(v);
  // Largest power of the base not above the value (1 for the value 0). The value
  // has at most 31 bits and the base is at most 179, so the power cannot overflow.
  uint64_t power = 1;
  while (value / power >= base) power *= base;
  uint64_t rest = value;
  for (; power > 0; power /= base) {
    out.push_back(alphabet[rest / power]);
    rest %= power;
  }
  return true;
}

int formulaConvertBaseXToBase10(FormulaArgs& args, Value& out) {
  int32_t value = 0;
  if (!baseXToValue(args[0].view(), args[1].view(), value)) return 0;
  writeInteger(out, value);
  return 1;
}

int formulaConvertBase10ToBaseX(FormulaArgs& args, Value& out) {
  return valueToBaseX(args[0].view(), integerValue(args[1].view()), out) ? 1 : 0;
}

int formulaCyclenumber(FormulaArgs& args, Value& out) {
  args.rendersEachLabel = true;
  if (!requireInteger(args, 0, 1) || !requireInteger(args, 1, 2)) return 0;
  int64_t value = 0;
  if (!cycleValue(integerValue(args[0].view()), integerValue(args[1].view()), args, value)) {
    return 0;
  }
  writeInteger(out, value);
  return 1;
}

int formulaCyclechar(FormulaArgs& args, Value& out) {
  args.rendersEachLabel = true;
  // The character codes count as signed 8-bit numbers.
  const int64_t from = static_cast<int8_t>(args[0].byte(0));
  const int64_t to = static_cast<int8_t>(args[1].byte(0));
  int64_t value = 0;
  if (!cycleValue(from, to, args, value)) return 0;
  out.clear();
  const auto code = static_cast<unsigned char>(value);
  if (code != 0) out.push_back(static_cast<char>(code));
  return 1;
}

int formulaCyclestring(FormulaArgs& args, Value& out) {
  args.rendersEachLabel = true;
  const std::string_view list = args[0].view();
  const int64_t items = static_cast<int64_t>(std::count(list.begin(), list.end(), ';')) + 1;
  int64_t wanted = sequenceNumber(args) % items;
  if (wanted < 0) wanted += items;
  std::size_t start = 0;
  for (int64_t i = 0; i < wanted; ++i) start = list.find(';', start) + 1;
  const std::size_t end = list.find(';', start);
  out = list.substr(start, end == std::string_view::npos ? list.size() - start : end - start);
  return 1;
}

int formulaCycleBaseX(FormulaArgs& args, Value& out) {
  args.rendersEachLabel = true;
  int64_t step = 1;
  bool stepGiven = false;
  int64_t every = 1;
  if (!readStepAndEvery(args, step, stepGiven, every)) return 0;
  int32_t start = 0;
  if (!baseXToValue(args[0].view(), args[1].view(), start)) return 0;
  // No wrap-around: a counter that steps below 0 or past 31 bits has no value.
  const int64_t value = start + step * (sequenceNumber(args) / every);
  if (value > kLargest) return 0;
  return valueToBaseX(args[0].view(), value, out) ? 1 : 0;
}

}  // namespace formula
