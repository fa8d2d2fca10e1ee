// The clock texts and memory bytes. The date and the time are read afresh
// from the host's local clock on every call; nothing is kept. The texts of a
// given time are their own functions, so that the pacing of the passes can
// ask when the clock line will next read differently.
#include <cstdio>

#include "console/console.h"
#include "console/machine.h"

namespace vormak {

namespace {

Text TwoDigitGroups(int a, char sep1, int b, char sep2, int c, int c_width) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02d%c%02d%c%0*d", a, sep1, b, sep2, c_width, c);
  return buffer;
}

}  // namespace

// MM-DD-YYYY.
Text DateText() { return DateTextOf(Machine().LocalTime()); }

Text DateTextOf(const platform::CivilTime& now) {
  return TwoDigitGroups(now.month, '-', now.day, '-', now.year, 4);
}

// HH:MM:SS rounded to the nearest second. The hour is not wrapped, so the
// last half second of the day reads 24:00:00 rather than the next day's
// midnight under today's date.
Text TimeText() { return TimeTextOf(Machine().LocalTime()); }

Text TimeTextOf(const platform::CivilTime& now) {
  int hour = now.hour, minute = now.minute, second = now.second;
  if (now.hundredths >= 50) ++second;
  if (second >= 60) {
    second -= 60;
    ++minute;
  }
  if (minute >= 60) {
    minute -= 60;
    ++hour;
  }
  return TwoDigitGroups(hour, ':', minute, ':', second, 2);
}

uint8_t ReadMemoryByte(uint16_t segment, uint16_t offset) {
  return Machine().ReadMemoryByte(segment, offset);
}

}  // namespace vormak
