/*
 * Checks the calendar clock that QUILLBOX_CLOCK can freeze and the millisecond counter whose
 * source a test can replace. ScopedEnv sets a variable and puts it back at the end of its scope,
 * so nested changes to TZ are undone in reverse order.
 */
#include "console/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // The text is copied because setenv may invalidate the pointer that getenv returned.
    if (had_) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
    // The C library keeps the zone it has parsed; tzset makes it take up a changed TZ.
    tzset();
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
    tzset();
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(Clock, FrozenLocalTimeUnderTz) {
  ScopedEnv tz("TZ", "UTC");
  ScopedEnv clock("QUILLBOX_CLOCK", "2024-02-01T09:15:30");
  EXPECT_EQ(console::currentCalendarTime(), 1706778930);
  const std::tm t = console::currentLocalTime();
  EXPECT_EQ(t.tm_year, 124);
  EXPECT_EQ(t.tm_mon, 1);
  EXPECT_EQ(t.tm_mday, 1);
  EXPECT_EQ(t.tm_hour, 9);
  EXPECT_EQ(t.tm_min, 15);
  EXPECT_EQ(t.tm_sec, 30);
  {
    ScopedEnv berlin("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // The setting is local time: in February this zone is one hour ahead of UTC, so 09:15:30 is
    // 08:15:30 UTC, 3600 seconds earlier, while the local hour still reads 9.
    EXPECT_EQ(console::currentCalendarTime(), 1706778930 - 3600);
    EXPECT_EQ(console::currentLocalTime().tm_hour, 9);
  }
}

TEST(Clock, InvalidSettingFallsBackToTheSystemClock) {
  const char* bad[] = {"2024-02-01 09:15:30", "2024-13-01T09:15:30", "2024-02-01T9:15:30", "now"};
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    ScopedEnv clock("QUILLBOX_CLOCK", b);
    const std::time_t before = std::time(nullptr);
    const std::time_t got = console::currentCalendarTime();
    EXPECT_GE(got, before);
    EXPECT_LE(got, std::time(nullptr));
  }
}

uint32_t nearWrap() {
  return 0xFFFFFF00u;
}

TEST(Clock, MillisecondsRunOnAndDifferencesSurviveTheWrap) {
  ScopedEnv clock("QUILLBOX_CLOCK", "2024-02-01T09:15:30");
  const uint32_t a = console::clockMilliseconds();
  // sleep_for sleeps on after a signal, where a single nanosleep could return early.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The milliseconds advance although the calendar clock is frozen.
  EXPECT_GE(console::millisecondsSince(a), 15u);
  console::setMillisecondSource(nearWrap);
  // 0xFFFFFF00 less 0xFFFFFE00 is 0x100, with both readings above the signed 32-bit range.
  EXPECT_EQ(console::millisecondsSince(0xFFFFFE00u), 0x100u);
  console::setMillisecondSource(nullptr);
}

}  // namespace
