// The clock texts and memory bytes. The date and the time are read afresh
// from the host's local clock on every call; nothing is kept. The texts of a
// given time are their own functions, and so is whether two times read
// alike, so that the clock line can say when it next reads differently.

#include "console/console.h"
#include "shared/clock_texts.h"

namespace vormak {

namespace {

shared::RoundedTime Rounded(const platform::CivilTime& now) {
  return shared::RoundToSecond(now.hour, now.minute, now.second, now.hundredths);
}

}  // namespace

// MM-DD-YYYY.
Text DateText(platform::Clock& clock) { return DateTextOf(clock.LocalTime()); }

Text DateTextOf(const platform::CivilTime& now) {
  return shared::DateText(now.month, now.day, now.year);
}

Text TimeText(platform::Clock& clock) { return TimeTextOf(clock.LocalTime()); }

Text TimeTextOf(const platform::CivilTime& now) { return shared::TimeText(Rounded(now)); }

bool ClockTextsAlike(const platform::CivilTime& a, const platform::CivilTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && Rounded(a) == Rounded(b);
}

uint8_t ReadMemoryByte(platform::Facts& facts, uint16_t segment, uint16_t offset) {
  return facts.ReadMemoryByte(segment, offset);
}

}  // namespace vormak
