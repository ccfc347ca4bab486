// The program's clocks: the calendar clock that every reading of the current date
// and time goes through (frozen by QUILLBOX_CLOCK=YYYY-MM-DDTHH:MM:SS, a local time
// under the usual TZ rules), and the millisecond clock of the timers, which always
// runs. Owns only a test hook for the millisecond clock.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

namespace console {

// The current calendar time in seconds: QUILLBOX_CLOCK's local time when that is set
// and valid, otherwise the system time.
std::time_t currentCalendarTime();
// The local time of currentCalendarTime() (localtime, TZ applies).
std::tm currentLocalTime();
// Parses "YYYY-MM-DDTHH:MM:SS" as a local time. Returns 1 and fills seconds, or 0.
int parseClockSetting(std::string_view text, std::time_t& seconds);

// Milliseconds of a monotonic clock, 32 bits: it wraps after about 49 days, and a
// difference taken as uint32_t (now - then) is right across the wrap.
uint32_t clockMilliseconds();
// clockMilliseconds() - since, as unsigned 32-bit difference.
uint32_t millisecondsSince(uint32_t since);

// Tests replace the millisecond clock with their own (nullptr: the real one).
void setMillisecondSource(uint32_t (*source)());

}  // namespace console
