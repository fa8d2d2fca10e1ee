/*
 * Checks the clock texts and the memory byte that programs read, against a fake host whose clock
 * and memory the test sets. Tests that start a program build a Console on the fake, set the state,
 * call StartProgram and then compare what the reading functions return. The comparison of two
 * times needs no host and works on plain CivilTime values.
 */
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/context.h"
#include "console/frame.h"
#include "platform/fake/fake_host.h"

namespace vormak {
namespace {

// From 50 hundredths on the second is rounded up, and the carry runs into minutes and hours but
// not past the day: 23:59:59.50 reads 24:00:00.
TEST(ClockTextTest, TimeIsRoundedToTheSecondWithoutWrappingTheHour) {
  const struct {
    int hour, minute, second, hundredths;
    const char* text;
  } cases[] = {
      {14, 5, 9, 0, "14:05:09"},    {13, 7, 45, 49, "13:07:45"},  {13, 7, 45, 50, "13:07:46"},
      {10, 14, 59, 50, "10:15:00"}, {10, 59, 59, 99, "11:00:00"}, {23, 59, 59, 49, "23:59:59"},
      {23, 59, 59, 50, "24:00:00"}, {23, 59, 59, 70, "24:00:00"}, {0, 0, 0, 0, "00:00:00"},
  };
  for (const auto& c : cases) {
    platform::FakeHost fake;
    Console console(fake);
    fake.start_time = {2000, 1, 1, c.hour, c.minute, c.second, c.hundredths};
    StartProgram(console);
    EXPECT_EQ(TimeText(fake), c.text);
  }
}

// Alike exactly when both texts are the same, around every turn of either.
TEST(ClockTextTest, TimesAreAlikeWhenTheirTextsAre) {
  // The 16 times are compared in both orders and with themselves, 256 pairs. 10:14:59.50 and
  // 10:15:00.10 of one day are alike; 24:00:00 and the next day's 00:00:00 are not.
  const platform::CivilTime times[] = {
      {1999, 12, 31, 23, 59, 58, 49}, {1999, 12, 31, 23, 59, 58, 50},
      {1999, 12, 31, 23, 59, 59, 0},  {1999, 12, 31, 23, 59, 59, 49},
      {1999, 12, 31, 23, 59, 59, 50}, {1999, 12, 31, 23, 59, 59, 99},
      {2000, 1, 1, 0, 0, 0, 0},       {2000, 1, 1, 0, 0, 0, 49},
      {2000, 1, 1, 0, 0, 0, 50},      {2000, 1, 1, 10, 14, 59, 50},
      {2000, 1, 1, 10, 15, 0, 10},    {2000, 1, 2, 10, 15, 0, 10},
      {2000, 2, 1, 10, 15, 0, 10},    {2001, 1, 1, 10, 15, 0, 10},
      {2000, 1, 1, 10, 59, 59, 99},   {2000, 1, 1, 11, 0, 0, 0},
  };
  for (const auto& a : times)
    for (const auto& b : times)
      EXPECT_EQ(ClockTextsAlike(a, b),
                TimeTextOf(a) == TimeTextOf(b) && DateTextOf(a) == DateTextOf(b))
          << TimeTextOf(a) << " " << DateTextOf(a) << " / " << TimeTextOf(b) << " "
          << DateTextOf(b);
}

TEST(ClockTextTest, DateIsMonthDayYear) {
  // Years below 1000 are padded to four digits.
  const struct {
    int year, month, day;
    const char* text;
  } cases[] = {
      {2000, 1, 1, "01-01-2000"},
      {1992, 6, 10, "06-10-1992"},
      {1992, 12, 31, "12-31-1992"},
      {987, 3, 4, "03-04-0987"},
  };
  for (const auto& c : cases) {
    platform::FakeHost fake;
    Console console(fake);
    fake.start_time = {c.year, c.month, c.day, 12, 0, 0, 0};
    StartProgram(console);
    EXPECT_EQ(DateText(fake), c.text);
  }
}

TEST(ClockTextTest, ClockIsReadOnEveryCall) {
  platform::FakeHost fake;
  Console console(fake);
  fake.start_time = {1992, 12, 31, 23, 59, 59, 0};
  StartProgram(console);
  EXPECT_EQ(TimeText(fake), "23:59:59");
  EXPECT_EQ(DateText(fake), "12-31-1992");
  // One second in nanoseconds, enough to turn time, date and year together.
  fake.Advance(1'000'000'000);
  EXPECT_EQ(TimeText(fake), "00:00:00");
  EXPECT_EQ(DateText(fake), "01-01-1993");
}

TEST(MemoryByteTest, ReadsTheMachinesByte) {
  platform::FakeHost fake;
  Console console(fake);
  fake.SetMemoryByte(0x0040, 0x0096, 0x10);
  StartProgram(console);
  EXPECT_EQ(ReadMemoryByte(fake, 0x0040, 0x0096), 0x10);
  // Not set by this test, so the fake has to supply this byte itself.
  EXPECT_EQ(ReadMemoryByte(fake, 0xF000, 0xFFFE), 0xFC);
}

}  // namespace
}  // namespace vormak
