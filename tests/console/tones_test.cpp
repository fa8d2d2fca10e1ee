#include "console/tones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "console/context.h"
#include "console/frame.h"
#include "platform/fake/fake_host.h"

namespace vormak {
namespace {

using platform::ToneRecord;

int64_t Periods(int64_t k) { return TonePeriodsToNs(k); }

class TonesTest : public ::testing::Test {
 protected:
  void SetUp() override { StartProgram(console_); }
  // Plays the tone and tells when the call returned.
  int64_t Play(int frequency_hz, float duration_ticks) {
    PlayTone(console_, frequency_hz, duration_ticks);
    return fake_.MonotonicNs();
  }
  platform::FakeHost fake_;
  Console console_{fake_};
};

TEST_F(TonesTest, SecondToneWaitsForTheFirstAndFollowsItExactly) {
  EXPECT_EQ(Play(7000, 1), 0);
  EXPECT_EQ(Play(7000, 1), Periods(32));
  EXPECT_EQ(fake_.tones,
            (std::vector<ToneRecord>{{170, 0, Periods(33)}, {170, Periods(33), Periods(66)}}));
  EXPECT_TRUE(TonePlaying(console_));
  EXPECT_EQ(TonesEndNs(console_), Periods(66));
}

// The start-up sweep: each call waits for the tone before its own, so the
// ninth returns while the ninth tone sounds, eight tones after the first.
TEST_F(TonesTest, SweepOfNineTonesRunsBackToBackWithoutDrift) {
  std::vector<int64_t> returned;
  for (int f = 4000; f <= 20000; f += 2000) returned.push_back(Play(f, 1));
  ASSERT_EQ(returned.size(), 9u);
  ASSERT_EQ(fake_.tones.size(), 9u);
  EXPECT_EQ(returned[0], 0);
  for (int k = 1; k < 9; ++k) {
    EXPECT_EQ(returned[k], Periods(33 * k - 1)) << "call " << k + 1;
    const int frequency_hz = 4000 + 2000 * k;
    EXPECT_EQ(fake_.tones[k],
              (ToneRecord{static_cast<uint16_t>(platform::kPitTimerHz / frequency_hz),
                          Periods(33 * k), Periods(33 * (k + 1))}));
  }
  EXPECT_EQ(returned[8], Periods(263));
  EXPECT_EQ(fake_.tones[0].divisor, 298);
  EXPECT_TRUE(TonePlaying(console_));
}

TEST_F(TonesTest, ACallNearTheEndQueuesAtOnceAndAnIdlePlayerStartsNow) {
  Play(1000, 1);
  fake_.Advance(Periods(32) + 1);  // one period left
  const int64_t before = fake_.MonotonicNs();
  EXPECT_EQ(Play(2000, 1), before);
  EXPECT_EQ(fake_.tones.back(), (ToneRecord{596, Periods(33), Periods(66)}));

  fake_.Advance(Periods(66) - fake_.MonotonicNs() + 12345);  // all over
  EXPECT_FALSE(TonePlaying(console_));
  EXPECT_EQ(TonesEndNs(console_), fake_.MonotonicNs());
  const int64_t start = fake_.MonotonicNs();
  EXPECT_EQ(Play(4000, 2), start);
  EXPECT_EQ(fake_.tones.back(), (ToneRecord{298, start, start + Periods(66)}));
}

TEST_F(TonesTest, DurationBecomesPeriods) {
  const struct {
    float ticks;
    int64_t periods;  // 0: nothing plays
  } cases[] = {
      {1, 33},    {2, 66},     {0.5f, 16},        {1.0f / 22, 1}, {0.02f, 0},
      {0.25f, 9}, {0.75f, 24}, {2978.75f, 65535}, {65535, 65535}, {65535.4f, 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ticks << " ticks");
    platform::FakeHost fake;
    Console console(fake);
    StartProgram(console);
    PlayTone(console, 1000, c.ticks);
    if (c.periods == 0) {
      EXPECT_TRUE(fake.tones.empty());
      EXPECT_FALSE(TonePlaying(console));
    } else {
      ASSERT_EQ(fake.tones.size(), 1u);
      EXPECT_EQ(fake.tones[0].end_ns - fake.tones[0].start_ns, Periods(c.periods));
    }
  }
}

// The tone clock against the exact quotient, worked out in 128 bits: from
// 4,503,600 periods on the 64-bit product of periods and 2,048e9 overflows.
TEST(ToneClockTest, PeriodsBecomeNanosecondsExactlyForAnyRunLength) {
  __extension__ typedef __int128 Wide;
  const int64_t cases[] = {0,         1,          33,         platform::kPitTimerHz, 4'503'599,
                           4'503'600, 13'107'000, 99'999'989, 1'000'000'000'000};
  for (int64_t periods : cases) {
    const auto exact =
        static_cast<int64_t>(Wide{periods} * 2'048'000'000'000 / platform::kPitTimerHz);
    EXPECT_EQ(TonePeriodsToNs(periods), exact) << periods << " periods";
  }
}

// A player kept busy for hours: 200 of the longest tones queued back to
// back, 13,107,000 periods, each tone starting where the one before ended.
TEST_F(TonesTest, ALongRunStaysBackToBackPastSixtyFourBitProducts) {
  constexpr int kTones = 200;
  for (int k = 0; k < kTones; ++k) PlayTone(console_, 1000 + k, 2978.75f);
  ASSERT_EQ(fake_.tones.size(), size_t{kTones});
  int64_t previous_end = 0;
  for (int k = 0; k < kTones; ++k) {
    const ToneRecord& tone = fake_.tones[static_cast<size_t>(k)];
    ASSERT_EQ(tone.start_ns, previous_end) << "tone " << k;
    // 65,535 periods: 112,485,693,692 ns and a fraction.
    ASSERT_GE(tone.end_ns - tone.start_ns, 112'485'693'692) << "tone " << k;
    ASSERT_LE(tone.end_ns - tone.start_ns, 112'485'693'693) << "tone " << k;
    previous_end = tone.end_ns;
  }
  // 13,107,000 periods of 2,048 / 1,193,180 s.
  EXPECT_EQ(previous_end, 22'497'138'738'497);
  EXPECT_EQ(TonesEndNs(console_), 22'497'138'738'497);
  EXPECT_TRUE(TonePlaying(console_));
}

TEST_F(TonesTest, FrequencyBecomesTheTimerDivisor) {
  const struct {
    int frequency_hz;
    uint16_t divisor;
  } cases[] = {{7000, 170}, {4000, 298}, {37, 32248}, {32767, 36}, {1000, 1193}};
  for (const auto& c : cases) {
    platform::FakeHost fake;
    Console console(fake);
    StartProgram(console);
    PlayTone(console, c.frequency_hz, 1);
    ASSERT_EQ(fake.tones.size(), 1u);
    EXPECT_EQ(fake.tones[0].divisor, c.divisor) << c.frequency_hz << " Hz";
  }
}

TEST_F(TonesTest, SilentToneSoundsNothingButKeepsItsLength) {
  EXPECT_EQ(Play(0, 1), 0);
  EXPECT_TRUE(fake_.tones.empty());
  EXPECT_TRUE(TonePlaying(console_));
  EXPECT_EQ(Play(1000, 1), Periods(32));
  EXPECT_EQ(fake_.tones, (std::vector<ToneRecord>{{1193, Periods(33), Periods(66)}}));
}

TEST_F(TonesTest, ZeroDurationAndStopSilenceAtOnce) {
  Play(1000, 1);
  EXPECT_EQ(Play(2000, 1), Periods(32));  // the second tone still waits
  EXPECT_EQ(Play(3000, 0), Periods(32));
  EXPECT_FALSE(TonePlaying(console_));
  EXPECT_EQ(TonesEndNs(console_), Periods(32));
  EXPECT_EQ(fake_.tones, (std::vector<ToneRecord>{{1193, 0, Periods(32)}}));

  // The next tone starts from the call, not behind the cut ones.
  fake_.Advance(Periods(1));
  const int64_t now = fake_.MonotonicNs();
  EXPECT_EQ(Play(1000, 2), now);
  EXPECT_EQ(fake_.tones.back(), (ToneRecord{1193, now, now + Periods(66)}));
  fake_.Advance(Periods(5));
  StopTones(console_);
  EXPECT_FALSE(TonePlaying(console_));
  EXPECT_EQ(fake_.tones.back().end_ns, now + Periods(5));
  EXPECT_EQ(Play(1000, 1), now + Periods(5));
}

// An illegal request ends the program with error 5; a bad frequency is only
// found once the tone before has (almost) ended.
TEST(TonesErrorTest, IllegalRequestsFail) {
  const struct {
    const char* name;
    int frequency_hz;
    float ticks;
    int64_t raised_at;
  } cases[] = {
      {"negative duration", 1000, -1, 0},
      {"NaN duration", 1000, std::nanf(""), 0},
      {"duration rounding to 65,536", 1000, 65535.5f, 0},
      {"duration of 65,536", 1000, 65536, 0},
      {"infinite duration", 1000, INFINITY, 0},
      {"20 Hz", 20, 1, Periods(32)},
      {"36 Hz", 36, 1, Periods(32)},
      {"1 Hz", 1, 1, Periods(32)},
      {"negative frequency", -440, 1, Periods(32)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeHost fake;
    Console console(fake);
    fake.output_is_console = false;  // the report needs no key
    StartProgram(console);
    PlayTone(console, 1000, 1);
    try {
      PlayTone(console, c.frequency_hz, c.ticks);
      ADD_FAILURE() << "no error";
    } catch (const platform::ProgramExit&) {
    }
    EXPECT_EQ(RecordedErrorCode(console), 5);
    EXPECT_EQ(fake.MonotonicNs(), c.raised_at);
  }
}

TEST_F(TonesTest, TooShortToSoundIsNoErrorWhateverTheFrequency) {
  PlayTone(console_, 20, 0.02f);
  EXPECT_EQ(RecordedErrorCode(console_), 0);
  EXPECT_TRUE(fake_.tones.empty());
}

}  // namespace
}  // namespace vormak
