#include "shared/clock_texts.h"

namespace vormak::shared {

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

std::string TwoDigitGroups(int a, char sep1, int b, char sep2, int c, int c_width) {
  char text[48];
  char* end = PutDigits(text, a, 2);
  *end++ = sep1;
  end = PutDigits(end, b, 2);
  *end++ = sep2;
  end = PutDigits(end, c, c_width);
  return std::string(text, end);
}

}  // namespace

RoundedTime RoundToSecond(int hour, int minute, int second, int hundredths) {
  RoundedTime t{hour, minute, second};
  if (hundredths >= 50) ++t.second;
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

std::string TimeText(const RoundedTime& time) {
  return TwoDigitGroups(time.hour, ':', time.minute, ':', time.second, 2);
}

std::string DateText(int month, int day, int year) {
  return TwoDigitGroups(month, '-', day, '-', year, 4);
}

std::string GrantLineOf(std::string_view name, std::string_view time, std::string_view date,
                        std::string_view percentage) {
  std::string line = "\xFE Access granted to ";
  line.append(name).append(" at ").append(time).append(" on ").append(date).append(" ~");
  return line.append(percentage).append("% timeout.");
}

}  // namespace vormak::shared
