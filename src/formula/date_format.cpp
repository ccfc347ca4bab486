#include "formula/date_format.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string>

#include "console/clock.h"
#include "formula/evaluate.h"
#include "label/label_model.h"

namespace formula {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// n in decimal, filled on the left with "0" to digits characters.
std::string padded(int64_t n, int digits) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*" PRId64, digits, n);
  return buffer;
}

std::tm localTime(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

// Days from 1 January 1970 to the date (proleptic Gregorian calendar).
int64_t civilDays(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t civilDays(const std::tm& t) {
  return civilDays(t.tm_year + 1900LL, t.tm_mon + 1, t.tm_mday);
}

// Month lengths as the label designer counts them: every fourth year is a leap year.
int monthLength(int64_t year, int month) {
  switch (month) {
    case 2:
      return year % 4 == 0 ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

// The 32-bit integer value of a text: leading blanks, a sign, digits; 0 for none.
int32_t leadingLong(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (n <= INT32_MAX) n = n * 10 + (s[i] - '0');
  }
  if (negative) n = -n;
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

// True when the text is nothing but a whole number (blanks around it allowed):
// such an offset needs no evaluator.
bool isPlainNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t digitsFrom = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == digitsFrom || i - digitsFrom > 9) return false;
  while (i < s.size() && s[i] == ' ') ++i;
  return i == s.size();
}

// The whole number an offset formula gives.
int32_t offsetAmount(Evaluator& evaluator, std::string_view offset, std::string_view fieldName) {
  if (offset.empty()) return 0;
  if (isPlainNumber(offset)) return leadingLong(offset);
  Value result;
  evaluator.evaluateNestedFormula(result, offset, fieldName);
  return leadingLong(result.view());
}

// Calendar days from today to the day n months on (same day of the month, held to
// the length of the target month).
int64_t monthOffsetDays(const std::tm& today, int64_t months) {
  const int64_t year = today.tm_year + 1900LL;
  const int64_t monthIndex = today.tm_mon + months;  // months since January of year
  int64_t targetYear = year + monthIndex / 12;
  int64_t targetMonth0 = monthIndex % 12;
  if (targetMonth0 < 0) {
    targetMonth0 += 12;
    targetYear -= 1;
  }
  const int targetMonth = static_cast<int>(targetMonth0) + 1;
  const int day = std::min(today.tm_mday, monthLength(targetYear, targetMonth));
  return civilDays(targetYear, targetMonth, day) - civilDays(today);
}

// Days that an offset of n units moves the date.
int64_t offsetDays(const std::tm& today, int64_t n, int units) {
  switch (units) {
    case 0:
      return n;
    case 1:
      return n * 7;
    case 4: {
      // Hours: whole days, and one more when the rest passes midnight. A negative
      // rest that reaches back before midnight is the day before.
      const int64_t rest = today.tm_hour + n % 24;
      return n / 24 + (rest > 23 ? 1 : 0) - (rest < 0 ? 1 : 0);
    }
    case 5: {
      const int64_t rest = today.tm_hour * 60 + today.tm_min + n % 1440;
      return n / 1440 + (rest > 1439 ? 1 : 0) - (rest < 0 ? 1 : 0);
    }
    case 3:
      return monthOffsetDays(today, n * 12);
    default:
      return monthOffsetDays(today, n);
  }
}

// The moment days calendar days after t, at the same local time of day. Counted on
// the calendar rather than in 86400-second steps, so that a daylight saving change
// in between cannot move the date.
std::time_t addDays(std::time_t t, int64_t days) {
  if (days == 0) return t;
  // Offsets of more than some nineteen centuries are no dates a label can
  // print (years of four digits); they are held there.
  constexpr int64_t kDayLimit = 700000;
  days = std::clamp(days, -kDayLimit, kDayLimit);
  std::tm local = localTime(t);
  local.tm_mday += static_cast<int>(days);
  local.tm_isdst = -1;
  const std::time_t moved = std::mktime(&local);
  return moved == static_cast<std::time_t>(-1) ? t + days * kSecondsPerDay : moved;
}

struct FiscalPieces {
  int64_t year = 0;
  int64_t week = 0;
  int64_t day = 0;
};

// The fiscal calendar: years of 364 days (52 weeks) counted from the label's
// `fiscalStart`, forward and backward.
FiscalPieces fiscalPieces(const std::tm& now, std::time_t fiscalStart) {
  const std::tm start = localTime(fiscalStart);
  // Whole calendar days between the two local dates; the fiscal start is a
  // midnight, so this is the count of midnights passed.
  const int64_t d = civilDays(now) - civilDays(start);
  const int64_t a = d < 0 ? -d : d;
  FiscalPieces f;
  int64_t years;
  if (d >= 0) {
    years = a / 364;
    f.week = (a / 7) % 52 + 1;
    f.day = a % 364 + 1;
  } else {
    // Day -1 is the last day (364) of the year before; day -364 its first.
    years = -1 - (a - 1) / 364;
    f.week = 51 - ((a - 1) / 7) % 52 + 1;
    f.day = 364 - (a - 1) % 364;
  }
  f.year = start.tm_year + 1900LL + years + (start.tm_mon == 11 ? 1 : 0);
  return f;
}

// The two-character hour of the twelve-hour clock: a blank and the digit, or two
// digits.
std::string twelveHour(int hour) {
  if (hour < 10) return std::string(" ") + static_cast<char>('0' + hour);
  return padded(hour, 2);
}

}  // namespace

void formatDate(Evaluator& evaluator, FormatText& out, int code, std::string_view offsetFormula,
                std::string_view fieldName, int offsetUnits) {
  std::time_t now = console::currentCalendarTime();
  if (!offsetFormula.empty()) {
    const int32_t n = offsetAmount(evaluator, offsetFormula, fieldName);
    now = addDays(now, offsetDays(localTime(now), n, offsetUnits));
  }
  const std::tm t = localTime(now);
  const int64_t year = t.tm_year + 1900LL;
  const std::string yy = padded(year % 100, 2);
  const std::string mm = padded(t.tm_mon + 1, 2);
  const std::string dd = padded(t.tm_mday, 2);
  const std::string yyyy = padded(year, 4);
  const std::string mon = kMonths[t.tm_mon];
  const std::string jjj = padded(t.tm_yday + 1, 3);
  const std::string ww = padded(t.tm_yday / 7 + 1, 2);
  FiscalPieces fiscal;
  if (code > 15) fiscal = fiscalPieces(t, evaluator.label().fiscalStart);

  std::string result;
  switch (code) {
    case 0:
      result = yy + "." + mm + "." + dd;
      break;
    case 1:
      result = mm + "/" + dd + "/" + yy;
      break;
    case 2:
      result = dd + "/" + mm + "/" + yy;
      break;
    case 3:
      result = dd + "." + mm + "." + yy;
      break;
    case 4:
      result = dd + "-" + mm + "-" + yy;
      break;
    case 5:
      result = mon + " " + dd + ", " + yyyy;
      break;
    case 6:
      result = yy + "-" + mon + "-" + dd;
      break;
    case 7:
      result = yy + jjj;
      break;
    case 8:
      result = yyyy;
      break;
    case 9:
      result = yy;
      break;
    case 10:
      result = mm;
      break;
    case 11:
      result = mon;
      break;
    case 12:
      result = dd;
      break;
    case 13:
      result = jjj;
      break;
    case 14:
      result = ww;
      break;
    case 15:
      result = dd + " " + mon + " " + yyyy;
      break;
    case 16:
      result = padded(fiscal.year % 100, 2);
      break;
    case 17:
      result = padded(fiscal.year, 4);
      break;
    case 18:
      result = padded(fiscal.week, 2);
      break;
    case 19:
      result = padded(fiscal.day, 3);
      break;
    default:
      return;  // an unknown format keeps the value it had
  }
  out = result;
}

void formatTime(Evaluator& evaluator, FormatText& out, int code, const label::LabelField* field) {
  std::time_t now = console::currentCalendarTime();
  if (field != nullptr) {
    const int64_t n = offsetAmount(evaluator, field->Offset.view(), field->Name.view());
    now += field->OffsetUnits != 0 ? n * 60 : n * 3600;
  }
  const std::tm t = localTime(now);
  const std::string hh = padded(t.tm_hour, 2);
  const std::string mi = padded(t.tm_min, 2);
  switch (code) {
    case 0:
      out = hh + ":" + mi;
      break;
    case 1:
      out = hh;
      break;
    case 2:
      out = mi;
      break;
    case 3:
      out = padded(t.tm_sec, 2);
      break;
    case 4:
      if (t.tm_hour == 0) {
        out = "12:" + mi + " am";
      } else if (t.tm_hour < 12) {
        out = twelveHour(t.tm_hour) + ":" + mi + " am";
      } else if (t.tm_hour == 12) {
        out = "12:" + mi + " pm";
      } else {
        out = twelveHour(t.tm_hour - 12) + ":" + mi + " pm";
      }
      break;
    default:
      out.clear();
      break;
  }
}

namespace {

static_assert(label::SourceTime == label::SourceDate + 1, "one range of sources");

// The first date or time field of the label; count when there is none.
std::size_t firstDateOrTime(const label::LabelDefinition& def, std::size_t count) {
  const label::LabelField* const begin = def.fields.data();
  const label::LabelField* const end = begin + count;
  const label::LabelField* field = begin;
  while (field != end && static_cast<unsigned>(field->SourceType - label::SourceDate) > 1) {
    ++field;
  }
  return static_cast<std::size_t>(field - begin);
}

// formatAllDatesAndTimes from the label's first date or time field on.
[[gnu::noinline]] Findings formatFrom(label::LabelDefinition& def, std::size_t first,
                                      std::size_t count, const JobCounters& job,
                                      console::MessageSink& messages) {
  Evaluator evaluator(def, messages, job);
  for (std::size_t i = first; i < count; ++i) {
    label::LabelField& field = def.fields[i];
    if (field.SourceType == label::SourceDate) {
      // The offset may be a formula over other fields: work on copies.
      const FixedText<60> offset = field.Offset;
      const FixedText<20> name = field.Name;
      FormatText value = field.Value;
      formatDate(evaluator, value, field.dateFormat, offset.view(), name.view(), field.OffsetUnits);
      def.fields[i].Value = value.view();
    } else if (field.SourceType == label::SourceTime) {
      const label::LabelField copy = field;
      FormatText value = field.Value;
      formatTime(evaluator, value, field.timeFormat, &copy);
      def.fields[i].Value = value.view();
    }
  }
  return evaluator.findings();
}

}  // namespace

Findings formatAllDatesAndTimes(label::LabelDefinition& def, const JobCounters& job,
                                console::MessageSink& messages) {
  const std::size_t count = std::min<std::size_t>(def.fields.size(), std::max(def.fieldCount, 0));
  // A label without dates and times (most labels) needs no evaluator for offsets.
  const std::size_t first = firstDateOrTime(def, count);
  if (first < count) return formatFrom(def, first, count, job, messages);
  return {};
}

}  // namespace formula
