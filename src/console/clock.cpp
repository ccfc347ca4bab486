/*
 * Gives calendar time and timer time from two independent sources. Each calendar reading looks at
 * the environment again, and a frozen setting that fails to parse silently yields the system time.
 * Timer readings ignore that setting and go through the replaceable source in gClock, the only
 * state kept here.
 */
#include "console/clock.h"

#include <chrono>
#include <cstdlib>

namespace console {

namespace {

struct ClockState {
  uint32_t (*millisecondSource)() = nullptr;
};
ClockState gClock;

// Reads n digits at s[at..]; -1 when one is not a digit.
int digits(std::string_view s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

int parseClockSetting(std::string_view s, std::time_t& seconds) {
  // The length test comes first, since it keeps the fixed indexes here and in digits() within the
  // text.
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') ||
      s[13] != ':' || s[16] != ':') {
    return 0;
  }
  const int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  const int hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  // A -1 from digits() fails these lower bounds too. Second 60 passes, and mktime carries it over:
  // 10:59:60 becomes 11:00:00.
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60) {
    return 0;
  }
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // Lets mktime decide whether daylight saving applies on that date; 0 would declare it standard
  // time.
  t.tm_isdst = -1;
  const std::time_t made = std::mktime(&t);
  if (made == static_cast<std::time_t>(-1)) return 0;
  seconds = made;
  return 1;
}

std::time_t currentCalendarTime() {
  const char* frozen = std::getenv("QUILLBOX_CLOCK");
  std::time_t seconds = 0;
  if (frozen != nullptr && parseClockSetting(frozen, seconds)) return seconds;
  return std::time(nullptr);
}

std::tm currentLocalTime() {
  const std::time_t now = currentCalendarTime();
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

uint32_t clockMilliseconds() {
  if (gClock.millisecondSource != nullptr) return gClock.millisecondSource();
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

uint32_t millisecondsSince(uint32_t since) {
  // With since 4294967290 and a clock wrapped round to 10, this gives 16.
  return clockMilliseconds() - since;
}

void setMillisecondSource(uint32_t (*source)()) {
  gClock.millisecondSource = source;
}

}  // namespace console
