// The clock texts and memory bytes. The date and the time are read afresh
// from the host's local clock on every call; nothing is kept. The texts of a
// given time are their own functions, and so is whether two times read
// alike, so that the clock line can say when it next reads differently.

#include "console/console.h"
#include "console/machine.h"

namespace vormak {

namespace {

// The digits of value, at least width of them with leading zeros, at to.
// The clock texts are made several times a pass, when the pacing asks when
// the line will next read differently: no formatting by the C library.
char* PutDigits(char* to, int value, int width) {
  char digits[12];
  int n = 0;
  const bool negative = value < 0;
  unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (negative) *to++ = '-';
  for (int pad = n + (negative ? 1 : 0); pad < width; ++pad) *to++ = '0';
  while (n > 0) *to++ = digits[--n];
  return to;
}

Text TwoDigitGroups(int a, char sep1, int b, char sep2, int c, int c_width) {
  char text[48];
  char* end = PutDigits(text, a, 2);
  *end++ = sep1;
  end = PutDigits(end, b, 2);
  *end++ = sep2;
  end = PutDigits(end, c, c_width);
  return Text(text, end);
}

struct RoundedTime {
  int hour, minute, second;
  bool operator==(const RoundedTime&) const = default;
};

// HH:MM:SS rounded to the nearest second. The hour is not wrapped, so the
// last half second of the day reads 24:00:00 rather than the next day's
// midnight under today's date.
RoundedTime Rounded(const platform::CivilTime& now) {
  RoundedTime t{now.hour, now.minute, now.second};
  if (now.hundredths >= 50) ++t.second;
  if (t.second >= 60) {
    t.second -= 60;
    ++t.minute;
  }
  if (t.minute >= 60) {
    t.minute -= 60;
    ++t.hour;
  }
  return t;
}

}  // namespace

// MM-DD-YYYY.
Text DateText() { return DateTextOf(Machine().LocalTime()); }

Text DateTextOf(const platform::CivilTime& now) {
  return TwoDigitGroups(now.month, '-', now.day, '-', now.year, 4);
}

Text TimeText() { return TimeTextOf(Machine().LocalTime()); }

Text TimeTextOf(const platform::CivilTime& now) {
  const RoundedTime t = Rounded(now);
  return TwoDigitGroups(t.hour, ':', t.minute, ':', t.second, 2);
}

bool ClockTextsAlike(const platform::CivilTime& a, const platform::CivilTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && Rounded(a) == Rounded(b);
}

uint8_t ReadMemoryByte(uint16_t segment, uint16_t offset) {
  return Machine().ReadMemoryByte(segment, offset);
}

}  // namespace vormak
