/*
 * Checks the calendar functions and the date and time fields against a clock frozen by setClock(),
 * so the results do not depend on the day of the run. A table pairs clocks and formulas with the
 * expected text; the later tests take missing arguments and fields whose offset is itself a
 * formula, evaluated inside the outer one. The clock has to be set before evaluate() is called,
 * and the fixture's resetAll() removes it around each test.
 */
#include "formula/date_time.h"

#include <gtest/gtest.h>

#include "formula_test_support.h"
#include "label/label_model.h"

namespace {

using formulatest::evaluate;
using formulatest::FormulaTest;
using formulatest::setClock;

struct ClockCase {
  const char* clock;
  const char* formula;
  const char* want;
};

// The argument of year(0) only has to be present: year("x") gives 2004 too. sys_julian() counts
// from 1 January, so 7 March in the leap year 2004 is 31 + 29 + 7 = 67. hour(0) turns 14 into 2
// but leaves midnight at 0.
const ClockCase kClockCases[] = {
    // Sunday 7 March 2004, 14:05:09.
    {"2004-03-07T14:05:09", "today()", "03/07/04"},
    {"2004-03-07T14:05:09", "sys_date()", "03/07/04"},
    {"2004-03-07T14:05:09", "now()", "03/07/04 02:05 pm"},
    {"2004-03-07T14:05:09", "sys_time()", "02:05 pm"},
    {"2004-03-07T14:05:09", "year(0)", "2004"},
    {"2004-03-07T14:05:09", "year(\"x\")", "2004"},
    {"2004-03-07T14:05:09", "sys_yearl()", "2004"},
    {"2004-03-07T14:05:09", "sys_year()", "04"},
    {"2004-03-07T14:05:09", "month(0)", "3"},
    {"2004-03-07T14:05:09", "sys_month()", "03"},
    {"2004-03-07T14:05:09", "sys_monthl()", "March"},
    {"2004-03-07T14:05:09", "sys_months()", "Mar"},
    {"2004-03-07T14:05:09", "day(0)", "7"},
    {"2004-03-07T14:05:09", "sys_day()", "07"},
    {"2004-03-07T14:05:09", "weekday(0)", "1"},
    {"2004-03-07T14:05:09", "sys_dayl()", "Sunday"},
    {"2004-03-07T14:05:09", "sys_days()", "Sun"},
    {"2004-03-07T14:05:09", "sys_julian()", "67"},
    {"2004-03-07T14:05:09", "hour(0)", "2"},
    {"2004-03-07T14:05:09", "sys_hour()", "14"},
    {"2004-03-07T14:05:09", "minute(0)", "5"},
    {"2004-03-07T14:05:09", "sys_minute()", "05"},
    {"2004-03-07T14:05:09", "sys_second()", "09"},
    // The 12-hour clock around midnight and noon.
    {"2004-03-07T00:30:00", "now()", "03/07/04 00:30 am"},
    {"2004-03-07T00:30:00", "hour(0)", "0"},
    {"2004-03-07T12:30:00", "now()", "03/07/04 12:30 pm"},
    {"2004-03-07T12:30:00", "hour(0)", "12"},
    {"2004-03-07T13:05:00", "hour(0)", "1"},
    {"2004-03-07T13:05:00", "sys_hour()", "13"},
    {"2004-03-07T11:59:00", "sys_time()", "11:59 am"},
    // Days of the year, the year 2000 and the names at the ends of the tables.
    {"2024-01-01T08:00:00", "sys_julian()", "1"},
    {"2024-12-31T08:00:00", "sys_julian()", "366"},
    {"2023-12-31T08:00:00", "sys_julian()", "365"},
    {"2000-06-15T08:00:00", "sys_year()", "00"},
    {"2000-06-15T08:00:00", "year(0)", "2000"},
    {"1999-12-31T08:00:00", "sys_year()", "99"},
    {"2023-12-30T08:00:00", "sys_dayl()", "Saturday"},
    {"2023-12-30T08:00:00", "weekday(0)", "7"},
    {"2023-12-30T08:00:00", "sys_monthl()", "December"},
    {"2024-01-01T08:00:00", "sys_months()", "Jan"},
};

TEST_F(FormulaTest, DateAndTimeAtAFixedClock) {
  for (const ClockCase& c : kClockCases) {
    SCOPED_TRACE(std::string(c.clock) + " " + c.formula);
    setClock(c.clock);
    const formulatest::Outcome o = evaluate(c.formula);
    EXPECT_EQ(o.value, c.want);
    EXPECT_EQ(o.messages, "");
    // A date alone must not force label-by-label rendering; the loop does not reset the label
    // between rows.
    EXPECT_EQ(label::current().renderEachLabel, 0);
  }
}

TEST_F(FormulaTest, DateFunctionArguments) {
  setClock("2004-03-07T14:05:09");
  // An empty argument yields an empty value silently, while a missing parenthesis shows 307, even
  // for today(), which takes no argument.
  formulatest::Outcome o = evaluate("month()");
  EXPECT_EQ(o.value, "");
  EXPECT_EQ(o.messages, "");
  o = evaluate("month");
  EXPECT_EQ(o.value, "");
  EXPECT_EQ(o.messages, "\n307: Error");
  o = evaluate("today");
  EXPECT_EQ(o.value, "");
  EXPECT_EQ(o.messages, "\n307: Error");
}

TEST_F(FormulaTest, DateAndTimeFieldsAreFormattedWhenReferred) {
  setClock("2024-03-05T14:05:00");
  formulatest::addField({"DAYS", "10"});
  label::LabelField& date = formulatest::addField({"SHIP", "", label::SourceDate});
  date.dateFormat = 1;
  // The offset is a formula too: DAYS yields 10, which moves 5 March to 15 March.
  date.Offset = "DAYS";
  label::LabelField& time = formulatest::addField({"AT", "", label::SourceTime});
  time.timeFormat = 0;
  // The offset formula is evaluated inside the evaluation that refers to the field.
  EXPECT_EQ(evaluate("\"Ship \" SHIP \" at \" AT").value, "Ship 03/15/24 at 14:05");
  // Zero means that the nested evaluation of the offset gave back the level it had saved.
  EXPECT_EQ(formulatest::evaluator().state().savedCount, 0);
}

TEST_F(FormulaTest, DateFieldsWhoseOffsetsReferToEachOtherEnd) {
  setClock("2024-03-05T14:05:00");
  label::LabelField& a = formulatest::addField({"D1", "", label::SourceDate});
  a.dateFormat = 1;
  // The number of levels does not affect the result: 5 March plus 3 days is 03/08/24, which starts
  // with 03 again and so passes on the same offset.
  a.Offset = "D2";
  label::LabelField& b = formulatest::addField({"D2", "", label::SourceDate});
  b.dateFormat = 1;
  b.Offset = "D1";
  // The nesting stops at the saved levels: the innermost offset is empty (today),
  // and every level above takes the 3 of "03/..." as its offset in days.
  EXPECT_EQ(evaluate("D1").value, "03/08/24");
  EXPECT_EQ(formulatest::evaluator().state().savedCount, 0);
}

}  // namespace
