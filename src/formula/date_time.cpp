/*
 * Each formula function here takes a reading of the local clock, derives one value or a short text
 * from it, leaves that in out and returns 1, which the evaluator takes as a call that succeeded.
 * The arguments are not looked at. The append helpers add to what out already holds, so a function
 * that builds a longer text from them clears out first. Nothing is kept between calls, so two
 * functions in one formula may read the clock on either side of a minute or of midnight.
 */
#include "formula/date_time.h"

#include <ctime>
#include <string_view>

#include "console/clock.h"
#include "formula/values.h"

namespace formula {

namespace {

// Indexed by tm_mon, which counts from 0, so January must stay first.
constexpr std::string_view kMonthLong[12] = {"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
constexpr std::string_view kMonthShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by tm_wday, where 0 is Sunday, so the week must start there.
constexpr std::string_view kWeekdayLong[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};
constexpr std::string_view kWeekdayShort[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::tm now() {
  return console::currentLocalTime();
}

// Appends v with a leading "0" below 10 ("padded").
void appendPadded(Value& out, int v) {
  // A negative number gets no zero: 7 gives "07", 12 gives "12".
  if (v >= 0 && v < 10) out.push_back('0');
  Value digits;
  writeInteger(digits, v);
  out.append(digits.view());
}

int padded(Value& out, int v) {
  out.clear();
  appendPadded(out, v);
  return 1;
}

int plain(Value& out, int v) {
  writeInteger(out, v);
  return 1;
}

int named(Value& out, std::string_view name) {
  out = name;
  return 1;
}

// The year since 1900 less 100 from 2000 on (2003 gives 3).
int twoDigitYear(const std::tm& t) {
  return t.tm_year >= 100 ? t.tm_year - 100 : t.tm_year;
}

// The 12-hour clock: 13 to 23 less 12, otherwise as it is (midnight 0, noon 12).
int twelveHour(const std::tm& t) {
  return t.tm_hour > 12 ? t.tm_hour - 12 : t.tm_hour;
}

void appendDate(Value& out, const std::tm& t) {
  // tm_mon is 0 for January, hence the 1 added: 5 March 2003 gives "03/05/03".
  appendPadded(out, t.tm_mon + 1);
  out.push_back('/');
  appendPadded(out, t.tm_mday);
  out.push_back('/');
  appendPadded(out, twoDigitYear(t));
}

void appendTime(Value& out, const std::tm& t) {
  appendPadded(out, twelveHour(t));
  out.push_back(':');
  appendPadded(out, t.tm_min);
  // The suffix comes from the 24-hour value, because the 12-hour one no longer tells 3 from 15:
  // 15:05 gives "03:05 pm".
  out.append(t.tm_hour > 11 ? " pm" : " am");
}

// Table indexes held within the tables whatever the calendar gives.
int index(int v, int size) {
  // For size 12, -1 gives 0 and 12 gives 11.
  return v < 0 ? 0 : (v >= size ? size - 1 : v);
}

}  // namespace

int formulaToday(FormulaArgs&, Value& out) {
  out.clear();
  appendDate(out, now());
  return 1;
}

int formulaNow(FormulaArgs&, Value& out) {
  // One reading serves both halves, so the date and the time cannot disagree when midnight passes
  // between them.
  const std::tm t = now();
  out.clear();
  appendDate(out, t);
  out.push_back(' ');
  appendTime(out, t);
  return 1;
}

int formulaSysTime(FormulaArgs&, Value& out) {
  out.clear();
  appendTime(out, now());
  return 1;
}

int formulaYear(FormulaArgs&, Value& out) {
  return plain(out, now().tm_year + 1900);
}
int formulaSysYear(FormulaArgs&, Value& out) {
  return padded(out, twoDigitYear(now()));
}
int formulaMonth(FormulaArgs&, Value& out) {
  return plain(out, now().tm_mon + 1);
}
int formulaSysMonth(FormulaArgs&, Value& out) {
  return padded(out, now().tm_mon + 1);
}
int formulaSysMonthl(FormulaArgs&, Value& out) {
  return named(out, kMonthLong[index(now().tm_mon, 12)]);
}
int formulaSysMonths(FormulaArgs&, Value& out) {
  return named(out, kMonthShort[index(now().tm_mon, 12)]);
}
int formulaDay(FormulaArgs&, Value& out) {
  return plain(out, now().tm_mday);
}
int formulaSysDay(FormulaArgs&, Value& out) {
  return padded(out, now().tm_mday);
}
int formulaWeekday(FormulaArgs&, Value& out) {
  // Runs from 1 for Sunday to 7 for Saturday.
  return plain(out, now().tm_wday + 1);
}
int formulaSysDayl(FormulaArgs&, Value& out) {
  return named(out, kWeekdayLong[index(now().tm_wday, 7)]);
}
int formulaSysDays(FormulaArgs&, Value& out) {
  return named(out, kWeekdayShort[index(now().tm_wday, 7)]);
}
int formulaSysJulian(FormulaArgs&, Value& out) {
  // tm_yday is 0 on 1 January, so 1 February, with 31, gives "32", unpadded.
  return plain(out, now().tm_yday + 1);
}
int formulaHour(FormulaArgs&, Value& out) {
  return plain(out, twelveHour(now()));
}
int formulaSysHour(FormulaArgs&, Value& out) {
  // Keeps the 24-hour value, unlike formulaHour: at 15:00 this gives "15", that one "3".
  return padded(out, now().tm_hour);
}
int formulaMinute(FormulaArgs&, Value& out) {
  return plain(out, now().tm_min);
}
int formulaSysMinute(FormulaArgs&, Value& out) {
  return padded(out, now().tm_min);
}
int formulaSysSecond(FormulaArgs&, Value& out) {
  return padded(out, now().tm_sec);
}

}  // namespace formula
