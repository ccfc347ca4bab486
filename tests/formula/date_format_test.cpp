/*
 * Checks how date and time codes become label text, how an offset moves the clock reading first,
 * and how all date and time fields of a label are filled in one call. Each test freezes the clock
 * with at() and then calls date() or time(), which build a new evaluator on the loaded label and
 * return whatever the output holds afterwards. Fiscal starts and field lists are written straight
 * into that shared label, so SetUp resets it before each test.
 */
#include "formula/date_format.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "console/console.h"
#include "label/label_model.h"

namespace {

using formula::FormatText;

// Dates and times are read at a frozen clock, in UTC.
class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // tzset makes the C library take up the new TZ. midnight() depends on it, because mktime reads
    // its fields as local time.
    setenv("TZ", "UTC", 1);
    tzset();
    console::resetConsole();
    label::resetLabel();
  }
  void TearDown() override { unsetenv("QUILLBOX_CLOCK"); }

  // The last argument overwrites an earlier value, so one test can move the clock several times
  // between calls.
  static void at(const char* clock) { setenv("QUILLBOX_CLOCK", clock, 1); }

  static std::string date(int code, const char* offset = "", int units = 0) {
    // The starting text shows whether a code wrote anything: for codes 25 and -1 the tests expect
    // to read it back.
    FormatText out("unchanged");
    formula::Evaluator evaluator(label::current(), console::displaySink());
    formula::formatDate(evaluator, out, code, offset, "Field", units);
    return out.str();
  }
  static std::string time(int code, const char* offset = nullptr, int units = 0) {
    FormatText out("unchanged");
    // A null offset means formatting without a field. An empty string is a different case: it
    // still goes through a field, one whose Offset is empty.
    if (offset == nullptr) {
      formula::Evaluator evaluator(label::current(), console::displaySink());
      formula::formatTime(evaluator, out, code, nullptr);
    } else {
      // formatTime takes offset and units from a field, where formatDate takes them as arguments,
      // so this field exists only to carry them and is never added to the label.
      label::LabelField field;
      field.Name = "Clock";
      field.Offset = offset;
      field.OffsetUnits = static_cast<int16_t>(units);
      formula::Evaluator evaluator(label::current(), console::displaySink());
      formula::formatTime(evaluator, out, code, &field);
    }
    return out.str();
  }
  // Local midnight of a date, as the header's FiscalStart gives it.
  static int32_t midnight(int year, int month, int day) {
    // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_isdst = -1;
    // Seconds since 1970 fit 32 bits only up to January 2038, which limits the dates a test can
    // pass.
    return static_cast<int32_t>(std::mktime(&t));
  }
};

TEST_F(FormatTest, DateCodes) {
  at("2024-03-05T10:20:30");
  const struct {
    int code;
    const char* want;
  } cases[] = {
      {0, "24.03.05"},     {1, "03/05/24"},   {2, "05/03/24"},   {3, "05.03.24"}, {4, "05-03-24"},
      {5, "Mar 05, 2024"}, {6, "24-Mar-05"},  {7, "24065"},      {8, "2024"},     {9, "24"},
      {10, "03"},          {11, "Mar"},       {12, "05"},        {13, "065"},     {14, "10"},
      {15, "05 Mar 2024"}, {25, "unchanged"}, {-1, "unchanged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(date(c.code), c.want);
  }
}

// Code 14 counts plain blocks of seven days from 1 January, whatever the weekday: 7 January is
// still week 1, 8 January starts week 2, and day 366 gives 365 / 7 + 1 = 53.
TEST_F(FormatTest, DayOfYearAndWeek) {
  at("2024-02-01T08:00:00");
  EXPECT_EQ(date(7), "24032");
  at("2024-01-07T08:00:00");
  EXPECT_EQ(date(14), "01");
  at("2024-01-08T08:00:00");
  EXPECT_EQ(date(14), "02");
  at("2024-12-31T08:00:00");
  EXPECT_EQ(date(13), "366");
  EXPECT_EQ(date(14), "53");
  at("2009-01-01T00:00:00");
  EXPECT_EQ(date(0), "09.01.01");
}

// Units are 0 days, 1 weeks, 2 months, 3 years, 4 hours and 5 minutes; 9 acts as months. Hours and
// minutes change the date only when they cross midnight, so 49 hours from 22:30 end at 23:30 two
// days later. Month and year steps stop at the last day of a shorter month: 31 January plus one
// month is 29 February in 2024.
TEST_F(FormatTest, DateOffsets) {
  const struct {
    const char* name;
    const char* clock;
    const char* offset;
    int units;
    const char* want;  // code 0: yy.mm.dd
  } cases[] = {
      {"10 days", "2024-03-05T10:00:00", "10", 0, "24.03.15"},
      {"-5 days across a month", "2024-03-05T10:00:00", "-5", 0, "24.02.29"},
      {"2 weeks", "2024-03-05T10:00:00", "2", 1, "24.03.19"},
      {"1 hour at 23:30", "2024-03-05T23:30:00", "1", 4, "24.03.06"},
      {"1 hour at 22:30", "2024-03-05T22:30:00", "1", 4, "24.03.05"},
      {"49 hours at 22:30", "2024-03-05T22:30:00", "49", 4, "24.03.07"},
      {"-1 hour at 00:30", "2024-03-05T00:30:00", "-1", 4, "24.03.04"},
      {"-1 hour at 01:30", "2024-03-05T01:30:00", "-1", 4, "24.03.05"},
      {"30 minutes at 23:30", "2024-03-05T23:30:00", "30", 5, "24.03.06"},
      {"29 minutes at 23:30", "2024-03-05T23:30:00", "29", 5, "24.03.05"},
      {"2880 minutes", "2024-03-05T10:00:00", "2880", 5, "24.03.07"},
      {"1 month from 31 January, leap year", "2024-01-31T10:00:00", "1", 2, "24.02.29"},
      {"1 month from 31 January", "2023-01-31T10:00:00", "1", 2, "23.02.28"},
      {"-2 months from 15 March", "2024-03-15T10:00:00", "-2", 2, "24.01.15"},
      {"3 months across the year", "2024-11-30T10:00:00", "3", 2, "25.02.28"},
      {"-3 months across the year", "2024-02-10T10:00:00", "-3", 2, "23.11.10"},
      {"units 9 count months", "2024-01-31T10:00:00", "2", 9, "24.03.31"},
      {"1 year from 29 February", "2024-02-29T10:00:00", "1", 3, "25.02.28"},
      {"-1 year", "2024-03-05T10:00:00", "-1", 3, "23.03.05"},
      {"blanks around the number", "2024-03-05T10:00:00", " 3 ", 0, "24.03.08"},
      {"empty offset", "2024-03-05T10:00:00", "", 4, "24.03.05"},
      {"a formula offset", "2024-03-05T10:00:00", "add(2,3)", 0, "24.03.10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    at(c.clock);
    EXPECT_EQ(date(0, c.offset, c.units), c.want);
  }
}

TEST_F(FormatTest, HugeOffsetsStayDates) {
  at("2024-03-05T10:00:00");
  for (int units = 0; units <= 5; ++units) {
    SCOPED_TRACE(units);
    // Code 7 is a two-digit year and a three-digit day, so five characters show that the extreme
    // offset still gave a well-formed date. Which date it is stays open.
    EXPECT_EQ(date(7, "2147483647", units).size(), 5u);
    EXPECT_EQ(date(7, "-2147483648", units).size(), 5u);
  }
}

// A fiscal year here is 52 weeks of 7 days, so 364 days after 31 March 2024 the next one starts on
// 30 March 2025. Dates before the start count back in the same steps: 24 March 2024 is day 358,
// and 357 / 7 + 1 gives week 52.
TEST_F(FormatTest, FiscalCalendar) {
  label::current().fiscalStart = midnight(2024, 3, 31);
  const struct {
    const char* clock;
    const char* want;  // fyy fyyyy fww fjjj
  } cases[] = {
      {"2024-03-31T00:00:00", "24 2024 01 001"},  // the first day
      {"2024-04-06T23:59:59", "24 2024 01 007"},
      {"2024-04-07T00:00:00", "24 2024 02 008"},
      {"2025-03-29T12:00:00", "24 2024 52 364"},  // the last of 364 days
      {"2025-03-30T12:00:00", "25 2025 01 001"},
      {"2024-03-30T12:00:00", "23 2023 52 364"},  // the day before
      {"2024-03-24T12:00:00", "23 2023 52 358"},
      {"2024-03-23T12:00:00", "23 2023 51 357"},
      {"2023-04-02T12:00:00", "23 2023 01 001"},  // 364 days before: that year's first
      {"2023-04-01T12:00:00", "22 2022 52 364"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clock);
    at(c.clock);
    EXPECT_EQ(date(16) + " " + date(17) + " " + date(18) + " " + date(19), c.want);
  }
}

// A year starting on 31 December 2023 is reported as 2024. The start itself is day 1, which makes
// 10 January day 11 and puts it in week 2.
TEST_F(FormatTest, FiscalYearStartingInDecember) {
  label::current().fiscalStart = midnight(2023, 12, 31);
  at("2024-01-10T09:00:00");
  EXPECT_EQ(date(17), "2024");
  EXPECT_EQ(date(19), "011");
  EXPECT_EQ(date(18), "02");
}

TEST_F(FormatTest, TimeCodes) {
  at("2024-03-05T14:05:09");
  EXPECT_EQ(time(0), "14:05");
  EXPECT_EQ(time(1), "14");
  EXPECT_EQ(time(2), "05");
  EXPECT_EQ(time(3), "09");
  EXPECT_EQ(time(4), " 2:05 pm");
  // Unknown time codes empty the output, unlike unknown date codes, which leave it alone.
  EXPECT_EQ(time(5), "");
  EXPECT_EQ(time(-1), "");
}

TEST_F(FormatTest, TwelveHourClock) {
  const struct {
    const char* clock;
    const char* want;
  } cases[] = {
      {"2024-03-05T00:30:00", "12:30 am"}, {"2024-03-05T09:15:00", " 9:15 am"},
      {"2024-03-05T10:45:00", "10:45 am"}, {"2024-03-05T11:59:00", "11:59 am"},
      {"2024-03-05T12:00:00", "12:00 pm"}, {"2024-03-05T13:01:00", " 1:01 pm"},
      {"2024-03-05T22:10:00", "10:10 pm"}, {"2024-03-05T23:59:00", "11:59 pm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clock);
    at(c.clock);
    EXPECT_EQ(time(4), c.want);
  }
}

// Time offsets have their own units, 0 for hours and 1 for minutes. 90 hours are 3 days and 18
// hours, so 10:20 becomes 04:20 and the days are dropped.
TEST_F(FormatTest, TimeOffsets) {
  at("2024-03-05T10:20:30");
  EXPECT_EQ(time(0, "90", 1), "11:50");
  EXPECT_EQ(time(0, "90", 0), "04:20");  // 90 hours ahead
  EXPECT_EQ(time(0, "-30", 1), "09:50");
  EXPECT_EQ(time(0, "", 1), "10:20");
  EXPECT_EQ(time(0, "add(1,1)", 0), "12:20");
}

TEST_F(FormatTest, FormatAllDatesAndTimes) {
  at("2024-03-05T14:05:09");
  label::LabelDefinition& def = label::current();
  def.fields.resize(4);
  // The count is one less than the vector's size, so the last field tests that the walk stops at
  // fieldCount.
  def.fieldCount = 3;
  def.fields[0].SourceType = label::SourceDate;
  def.fields[0].dateFormat = 8;
  def.fields[0].Offset = "1";
  def.fields[0].OffsetUnits = 3;
  def.fields[1].SourceType = label::SourceTime;
  def.fields[1].timeFormat = 0;
  def.fields[1].Offset = "2";
  def.fields[2].SourceType = label::SourceFixed;
  def.fields[2].Value = "keep";
  def.fields[3].SourceType = label::SourceDate;  // past the count
  def.fields[3].Value = "not in use";
  formula::formatAllDatesAndTimes(def, {}, console::displaySink());
  EXPECT_EQ(def.fields[0].Value, "2025");
  EXPECT_EQ(def.fields[1].Value, "16:05");
  EXPECT_EQ(def.fields[2].Value, "keep");
  EXPECT_EQ(def.fields[3].Value, "not in use");

  // An unknown date format keeps the field's value.
  def.fields[0].dateFormat = 25;
  // The first call left 2025 here; a new text shows that the second call did not write at all.
  def.fields[0].Value = "before";
  formula::formatAllDatesAndTimes(def, {}, console::displaySink());
  EXPECT_EQ(def.fields[0].Value, "before");
}

}  // namespace
