#include "platform/posix/local_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

namespace vormak::platform {
namespace {

bool SameCivil(const tm& a, const tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec &&
         a.tm_isdst == b.tm_isdst;
}

// Seconds asked for again, and more of them than are kept, across a change
// to summer time: every answer is the library's own for that second.
TEST(LocalSeconds, EverySecondIsTheLibrarysOwnHoweverOftenAsked) {
  const char* before = getenv("TZ");
  const std::string kept_tz = before ? before : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // 31 March 2024, 01:59:58 CET; two seconds later it is 03:00:00 CEST.
  const time_t turn = 1711846798;
  const std::vector<time_t> asked = {turn,     turn + 1, turn,      turn + 2, turn + 3,
                                     turn + 4, turn + 5, turn,      turn + 1, turn + 2,
                                     turn + 9, turn + 2, turn - 60, turn + 2, turn};
  LocalSeconds seconds;
  for (const time_t s : asked) {
    tm expected{};
    localtime_r(&s, &expected);
    EXPECT_TRUE(SameCivil(seconds.Of(s), expected)) << s;
  }
  if (before)
    setenv("TZ", kept_tz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace vormak::platform
