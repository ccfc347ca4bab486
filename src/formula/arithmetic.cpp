/*
 * Works out the arithmetic, rounding, comparison and choice functions of formulas, whose arguments
 * and results are all texts. Each public function converts the texts in args to numbers where it
 * needs them, computes, and writes the result as text into out. The return value tells success and
 * not the answer: 0 means that a check refused an argument or that no usable number came out,
 * while a comparison that does not hold still returns 1 with "0" in out. Functions without a
 * require call accept whatever the conversion makes of the text. No state is kept between calls.
 */
#include "formula/arithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "console/text.h"
#include "formula/values.h"

namespace formula {

namespace {

// The rate of "currencyToEuro" and "euroToCurrency"; a rate of 0 would mean 1.0.
constexpr std::string_view kConversionRate = "1.0";

enum class Operation { add, sub, mult, div };

// add, sub, mult, div: two numbers and an optional number of places (by default
// the larger count of decimals of the two).
int arithmetic(FormulaArgs& args, Value& out, Operation operation) {
  // The first number is the argument's index from 0, the second the position reported for it,
  // counted from 1.
  if (!requireNumeric(args, 0, 1) || !requireNumeric(args, 1, 2)) return 0;
  int places = 0;
  if (!args[2].empty()) {
    if (!requireDigits(args, 2, 3)) return 0;
    places = integerValue(args[2].view());
  } else {
    // 1.5 times 2.25 is therefore written with 2 places, although the product 3.375 has 3.
    places = std::max(decimalsOf(args[0].view()), decimalsOf(args[1].view()));
  }
  const double a = numericValue(args[0].view());
  const double b = numericValue(args[1].view());
  double result = 0.0;
  switch (operation) {
    case Operation::add:
      result = a + b;
      break;
    case Operation::sub:
      result = a - b;
      break;
    case Operation::mult:
      result = a * b;
      break;
    case Operation::div:
      // Division by zero succeeds with a zero of the wanted places, so it must be caught before
      // the quotient is formed.
      if (b == 0.0) {
        writeReal(out, 0.0, places);
        return 1;
      }
      result = a / b;
      // A quotient without places goes through toInt32 instead of writeReal. This branch returns
      // early, so it needs its own finiteness test ahead of the conversion.
      if (places == 0) {
        if (!std::isfinite(result)) return 0;
        writeInteger(out, toInt32(result));
        return 1;
      }
      break;
  }
  // Texts of 179 digits can multiply past the largest double.
  if (!std::isfinite(result)) return 0;
  writeReal(out, result, places);
  return 1;
}

// x rounded to n places: half up, where a product that falls just short of the next
// integer through floating-point error (1.005 x 100 = 100.4999...) counts as reaching it.
double roundPlaces(double x, int n) {
  // A negative n rounds before the point: 1234 with n = -2 gives 12.34 + 0.5, floor 12, and 12 /
  // 0.01 = 1200.
  const double p = std::pow(10.0, n);
  const double y = x * p + 0.5;
  // When scaling overflows, x is returned unrounded rather than as infinity.
  if (!std::isfinite(y) || p == 0.0) return x;
  double f = std::floor(y);
  const double shortfall = 1.0 - (y - f);
  // For 1.005 and n = 2, y is just below 101 and f is 100; the tiny shortfall lifts f to 101,
  // giving 1.01. An exact integer y has a shortfall of 1 and stays as it is.
  if (shortfall > 0.0 && shortfall < 0.000001) f += 1.0;
  if (f == 0.0) f = 0.0;  // no "-0"
  return f / p;
}

// The place count of "round" and "fixed", limited to what a double can scale by.
int placeCount(const Value& text) {
  return std::clamp(integerValue(text.view()), -308, 308);
}

// Inserts "," before every group of three digits before the "." (or the end),
// never at the start and never right after a leading minus sign.
void insertThousandsSeparators(Value& v) {
  // s looks into v's own storage, so the new text is built in result and v is replaced only at the
  // end.
  const std::string_view s = v.view();
  const std::size_t first = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  std::size_t end = s.find('.');
  if (end == std::string_view::npos) end = s.size();
  if (end <= first) return;
  Value result;
  result.append(s.substr(0, first));
  const std::size_t digits = end - first;
  for (std::size_t i = 0; i < digits; ++i) {
    // The comma goes where the digits still to come are a multiple of three: -1234567.5 has 7
    // digits, so commas precede the second and fifth, giving -1,234,567.5.
    if (i > 0 && (digits - i) % 3 == 0) result.push_back(',');
    result.push_back(s[first + i]);
  }
  result.append(s.substr(end));
  v = result;
}

int truth(Value& out, bool holds) {
  out = holds ? "1" : "0";
  return 1;
}

int currency(FormulaArgs& args, Value& out, bool toEuro) {
  if (!requireNumeric(args, 0, 1)) return 0;
  double rate = numericValue(kConversionRate);
  if (rate == 0.0) rate = 1.0;
  const double a = numericValue(args[0].view());
  const double result = toEuro ? a / rate : a * rate;
  if (!std::isfinite(result)) return 0;
  writeReal(out, result, 2);
  return 1;
}

}  // namespace

int formulaAdd(FormulaArgs& args, Value& out) {
  return arithmetic(args, out, Operation::add);
}
int formulaSub(FormulaArgs& args, Value& out) {
  return arithmetic(args, out, Operation::sub);
}
int formulaMult(FormulaArgs& args, Value& out) {
  return arithmetic(args, out, Operation::mult);
}
int formulaDiv(FormulaArgs& args, Value& out) {
  return arithmetic(args, out, Operation::div);
}

int formulaNegate(FormulaArgs& args, Value& out) {
  // Widened before the sign changes, because negating -2147483648 in 32 bits would overflow.
  writeInteger(out, -static_cast<int64_t>(integerValue(args[0].view())));
  return 1;
}

int formulaInt(FormulaArgs& args, Value& out) {
  if (!requireNumeric(args, 0, 1)) return 0;
  // The floor goes towards minus infinity, so -2.5 gives -3.
  writeInteger(out, toInt32(std::floor(numericValue(args[0].view()))));
  return 1;
}

int formulaTrunc(FormulaArgs& args, Value& out) {
  if (!requireNumeric(args, 0, 1)) return 0;
  writeInteger(out, integerValue(args[0].view()));
  return 1;
}

int formulaValue(FormulaArgs& args, Value& out) {
  // The same conversion as in formulaTrunc but without the numeric check, so this function cannot
  // fail.
  writeInteger(out, integerValue(args[0].view()));
  return 1;
}

int formulaQuotient(FormulaArgs& args, Value& out) {
  if (!requireNumeric(args, 0, 1) || !requireNumeric(args, 1, 2)) return 0;
  const int32_t a = integerValue(args[0].view());
  int32_t b = integerValue(args[1].view());
  // A divisor of zero or below counts as 1, so 7 and -2 give 7. This also rules out dividing by
  // zero and the overflow of -2147483648 / -1.
  if (b <= 0) b = 1;
  writeInteger(out, a / b);
  return 1;
}

int formulaMod(FormulaArgs& args, Value& out) {
  if (!requireInteger(args, 0, 1) || !requireInteger(args, 1, 2)) return 0;
  // Both taken as unsigned 32-bit numbers, as the terminal's library divides them.
  const auto a = static_cast<uint32_t>(integerValue(args[0].view()));
  // A negative argument wraps: -7 becomes 4294967289, and its remainder by 10 is 9.
  const auto b = static_cast<uint32_t>(integerValue(args[1].view()));
  // Unlike formulaDiv, a zero divisor fails here instead of giving 0.
  if (b == 0) return 0;
  writeInteger(out, a % b);
  return 1;
}

int formulaPow(FormulaArgs& args, Value& out) {
  const double result = std::pow(numericValue(args[0].view()), numericValue(args[1].view()));
  // A negative base with a fractional exponent, or a result past the largest double.
  if (!std::isfinite(result)) return 0;
  writeReal(out, result, 4);
  return 1;
}

int formulaDollar(FormulaArgs& args, Value& out) {
  if (!requireNumeric(args, 0, 1)) return 0;
  Value amount;
  writeReal(amount, numericValue(args[0].view()), 2);
  // The sign belongs to the amount, so a minus sign comes after the "$".
  out = "$";
  out.append(amount.view());
  return 1;
}

int formulaZtrim(FormulaArgs& args, Value& out) {
  if (!requireNumeric(args, 0, 1)) return 0;
  writeReal(out, numericValue(args[0].view()), decimalsOf(args[0].view()));
  return 1;
}

int formulaHex(FormulaArgs& args, Value& out) {
  if (!requireDigits(args, 0, 1)) return 0;
  if (!args[1].empty() && !requireDigits(args, 1, 2)) return 0;
  // Read in 64 bits so that values above the signed 32-bit range survive; anything larger than
  // FFFFFFFF is held at that value.
  const int64_t v =
      std::min<int64_t>(integerValue64(args[0].view()), std::numeric_limits<uint32_t>::max());
  char digits[16];
  int n = 0;
  uint32_t rest = static_cast<uint32_t>(v);
  // Digits come out lowest first and are reversed below. Testing at the end gives zero its single
  // "0", and 32 bits need at most 8 digits.
  do {
    digits[n++] = "0123456789ABCDEF"[rest % 16];
    rest /= 16;
  } while (rest != 0);
  // The width only pads and never cuts: 255 gives 00FF with width 4 and FF with width 1. The limit
  // of 179 is the capacity of a field value.
  const int width = args[1].empty() ? 0 : std::min<int32_t>(integerValue(args[1].view()), 179);
  out.clear();
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(digits[--n]);
  return 1;
}

int formulaRound(FormulaArgs& args, Value& out) {
  if (!requireNumeric(args, 0, 1) || !requireInteger(args, 1, 2)) return 0;
  const int n = placeCount(args[1]);
  // Rounding comes first, so that 1.005 with 2 places reaches writeReal already as 1.01.
  writeReal(out, roundPlaces(numericValue(args[0].view()), n), n);
  return 1;
}

int formulaFixed(FormulaArgs& args, Value& out) {
  // The place count's check reports argument 1, as it always has.
  if (!requireNumeric(args, 0, 1) || !requireInteger(args, 1, 1)) return 0;
  const int n = placeCount(args[1]);
  writeReal(out, roundPlaces(numericValue(args[0].view()), n), n);
  // Only the exact text "1" suppresses the commas; an empty argument or "1.0" leaves them in.
  if (args[2].view() != "1") insertThousandsSeparators(out);
  return 1;
}

int formulaCurrencyToEuro(FormulaArgs& args, Value& out) {
  return currency(args, out, true);
}
int formulaEuroToCurrency(FormulaArgs& args, Value& out) {
  return currency(args, out, false);
}

int formulaLess(FormulaArgs& args, Value& out) {
  return truth(out, numericValue(args[0].view()) < numericValue(args[1].view()));
}
int formulaGreater(FormulaArgs& args, Value& out) {
  return truth(out, numericValue(args[0].view()) > numericValue(args[1].view()));
}
int formulaEqual(FormulaArgs& args, Value& out) {
  // Compared as doubles without tolerance, so "1.0" equals "1" here but differs in formulaExact,
  // which compares the bytes.
  return truth(out, numericValue(args[0].view()) == numericValue(args[1].view()));
}
int formulaLessEqual(FormulaArgs& args, Value& out) {
  return truth(out, numericValue(args[0].view()) <= numericValue(args[1].view()));
}
int formulaGreaterEqual(FormulaArgs& args, Value& out) {
  return truth(out, numericValue(args[0].view()) >= numericValue(args[1].view()));
}
int formulaNotEqual(FormulaArgs& args, Value& out) {
  return truth(out, numericValue(args[0].view()) != numericValue(args[1].view()));
}
int formulaExact(FormulaArgs& args, Value& out) {
  return truth(out, args[0].view() == args[1].view());
}

int formulaAnd(FormulaArgs& args, Value& out) {
  // Only values above zero count as true; a negative number is false, here as in formulaOr,
  // formulaNot and formulaIf2.
  return truth(out, integerValue(args[0].view()) > 0 && integerValue(args[1].view()) > 0);
}
int formulaOr(FormulaArgs& args, Value& out) {
  return truth(out, integerValue(args[0].view()) > 0 || integerValue(args[1].view()) > 0);
}
int formulaNot(FormulaArgs& args, Value& out) {
  return truth(out, integerValue(args[0].view()) <= 0);
}

int formulaIf(FormulaArgs& args, Value& out) {
  Value& left = args[0];
  const std::string_view op = args[1].view();
  Value& right = args[2];
  int order = 0;
  const bool leftNumeric = isNumericText(left);
  const bool rightNumeric = isNumericText(right);
  // Numbers are compared by value only when both sides are numeric: 10 is above 9, but "10" sorts
  // before "9a" because the bytes decide.
  if (leftNumeric && rightNumeric) {
    const double a = numericValue(left.view());
    const double b = numericValue(right.view());
    order = a < b ? -1 : (a > b ? 1 : 0);
  } else {
    order = text::compareBytes(left.view(), right.view());
  }
  // An operator that matches none of the six leaves this false, so the result is args[4].
  bool holds = false;
  if (op == "=") {
    holds = order == 0;
  } else if (op == "<>") {
    holds = order != 0;
  } else if (op == "<") {
    holds = order < 0;
  } else if (op == "<=") {
    holds = order <= 0;
  } else if (op == ">") {
    holds = order > 0;
  } else if (op == ">=") {
    holds = order >= 0;
  }
  out = holds ? args[3] : args[4];
  return 1;
}

int formulaIf2(FormulaArgs& args, Value& out) {
  out = integerValue(args[0].view()) > 0 ? args[1] : args[2];
  return 1;
}

}  // namespace formula
