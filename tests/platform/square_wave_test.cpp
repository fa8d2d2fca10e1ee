// The square wave behind the audio speaker, checked on the samples it
// renders at 48 kHz: pitch from zero crossings, tone lengths and starts to
// the sample, silence between runs and after Clear().
#include "platform/sound/square_wave.h"

#include <gtest/gtest.h>

#include "support/sample_analysis.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vormak::platform {
namespace {

using vormak::testing::MeasuredHz;
using vormak::testing::SoundingRuns;
using vormak::testing::SoundRun;

constexpr uint32_t kRate = 48'000;
constexpr int64_t kNs = 1'000'000'000;

// Tone-clock periods (1,193,180 / 2,048 Hz) in nanoseconds.
constexpr int64_t PeriodsNs(int64_t periods) { return periods * 2048 * kNs / kPitTimerHz; }
// The first sample at or after ns, for a clock pinned at clock_ns.
int64_t SampleAt(int64_t ns, int64_t clock_ns = 0) {
  const int64_t delta = ns - clock_ns;
  return (delta * kRate + kNs - 1) / kNs;
}
double PitchHz(uint16_t divisor) { return double(kPitTimerHz) / divisor; }

std::vector<int16_t> Render(SquareWave& wave, size_t frames, size_t chunk = 4096) {
  std::vector<int16_t> out(frames);
  for (size_t at = 0; at < frames; at += chunk) {
    wave.Render(out.data() + at, std::min(chunk, frames - at));
  }
  return out;
}

const uint16_t kSweepDivisors[] = {298, 198, 149, 119, 99, 85, 74, 66, 59};
constexpr uint16_t kRecognitionDivisor = 170;  // 7000 Hz

TEST(SquareWaveTest, EachToneHasItsPitchStartAndLength) {
  std::vector<uint16_t> divisors(std::begin(kSweepDivisors), std::end(kSweepDivisors));
  divisors.push_back(kRecognitionDivisor);
  divisors.push_back(37);  // the highest pitch a speaker follows, 32,248 Hz: above 24 kHz
  for (const uint16_t divisor : divisors) {
    SCOPED_TRACE(divisor);
    SquareWave wave(kRate);
    wave.SetClock(0);
    const int64_t start = 3'300'000;  // between two samples
    const int64_t end = start + PeriodsNs(33);
    wave.Add({divisor, start, end});
    const auto samples = Render(wave, kRate / 5);
    const auto runs = SoundingRuns(samples);
    if (PitchHz(divisor) >= kRate / 2) {
      EXPECT_TRUE(runs.empty()) << "a pitch the sample rate cannot carry is silence";
      continue;
    }
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].begin, SampleAt(start));
    EXPECT_NEAR(double(runs[0].end - runs[0].begin) / kRate, double(end - start) / kNs,
                1.0 / kRate);
    EXPECT_NEAR(MeasuredHz(samples, runs[0].begin, runs[0].end, kRate), PitchHz(divisor),
                PitchHz(divisor) / 100);
  }
}

TEST(SquareWaveTest, BackToBackToneRunsAreSeparatedBySilence) {
  SquareWave wave(kRate);
  const int64_t clock = 5'000'000;
  wave.SetClock(clock);
  std::vector<ScheduledTone> sweep;
  int64_t at = clock + 1'000'000;
  for (const uint16_t divisor : kSweepDivisors) {
    sweep.push_back({divisor, at, at + PeriodsNs(33)});
    at += PeriodsNs(33);
  }
  const ScheduledTone recognition{kRecognitionDivisor, at + 80'000'000,
                                  at + 80'000'000 + PeriodsNs(33)};
  for (const auto& tone : sweep) wave.Add(tone);
  wave.Add(recognition);

  const auto samples = Render(wave, kRate, 240);
  const auto runs = SoundingRuns(samples);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].begin, SampleAt(sweep.front().start_ns, clock));
  EXPECT_EQ(runs[0].end, SampleAt(sweep.back().end_ns, clock));
  EXPECT_EQ(runs[1].begin, SampleAt(recognition.start_ns, clock));
  EXPECT_EQ(runs[1].end, SampleAt(recognition.end_ns, clock));
  for (const auto& tone : sweep) {
    SCOPED_TRACE(tone.divisor);
    EXPECT_NEAR(
        MeasuredHz(samples, SampleAt(tone.start_ns, clock), SampleAt(tone.end_ns, clock), kRate),
        PitchHz(tone.divisor), PitchHz(tone.divisor) / 100);
  }
}

// The writer renders a few milliseconds at a time; the stream must not
// depend on where the blocks are cut.
TEST(SquareWaveTest, BlockSizeDoesNotChangeTheStream) {
  auto schedule = [](SquareWave& wave) {
    wave.SetClock(0);
    wave.Add({298, 1'234'567, 1'234'567 + PeriodsNs(33)});
    wave.Add({59, 1'234'567 + PeriodsNs(33), 1'234'567 + PeriodsNs(66)});
    wave.Add({170, 150'000'000, 150'000'000 + PeriodsNs(66)});
  };
  SquareWave whole(kRate);
  schedule(whole);
  const auto expected = Render(whole, kRate / 2, kRate / 2);
  for (const size_t chunk : {size_t{1}, size_t{7}, size_t{240}, size_t{1023}}) {
    SCOPED_TRACE(chunk);
    SquareWave cut(kRate);
    schedule(cut);
    EXPECT_EQ(Render(cut, kRate / 2, chunk), expected);
  }
}

TEST(SquareWaveTest, ClearSilencesAtOnceAndDropsWhatWaits) {
  SquareWave wave(kRate);
  wave.SetClock(0);
  wave.Add({170, 0, PeriodsNs(66)});
  wave.Add({298, PeriodsNs(66), PeriodsNs(99)});
  const auto before = Render(wave, 960);
  EXPECT_EQ(SoundingRuns(before).size(), 1u);
  wave.Clear();
  const auto after = Render(wave, kRate / 4);
  EXPECT_TRUE(SoundingRuns(after).empty());
  EXPECT_TRUE(wave.Empty());

  // The wave plays again for tones given after the silence.
  const int64_t again = wave.NextSampleNs() + 10'000'000;
  wave.Add({170, again, again + PeriodsNs(33)});
  EXPECT_EQ(SoundingRuns(Render(wave, kRate / 4)).size(), 1u);
}

// Divisor 18 (the tone player's silent tone) and 0 sound nothing, yet the
// tone behind them still starts on time.
TEST(SquareWaveTest, UnfollowableDivisorsKeepTheirTime) {
  for (const uint16_t silent : {uint16_t{18}, uint16_t{0}}) {
    SCOPED_TRACE(silent);
    SquareWave wave(kRate);
    wave.SetClock(0);
    wave.Add({silent, 1'000'000, 1'000'000 + PeriodsNs(33)});
    wave.Add({170, 1'000'000 + PeriodsNs(33), 1'000'000 + PeriodsNs(66)});
    const auto runs = SoundingRuns(Render(wave, kRate / 5));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].begin, SampleAt(1'000'000 + PeriodsNs(33)));
  }
}

// A clock days into the run, and tones seconds after the clock was pinned:
// the sample moments neither overflow nor drift.
TEST(SquareWaveTest, TimingHoldsFarAlongTheClock) {
  const int64_t clock = 3 * 86'400 * kNs + 123'456'789;
  SquareWave wave(kRate);
  wave.SetClock(clock);
  const int64_t start = clock + 2'500'000'000 + 7'777;
  wave.Add({170, start, start + PeriodsNs(33)});
  const auto samples = Render(wave, 3 * kRate, 240);
  const auto runs = SoundingRuns(samples);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].begin, SampleAt(start, clock));
  EXPECT_EQ(runs[0].end, SampleAt(start + PeriodsNs(33), clock));
}

// A tone whose moment the stream has passed starts at the next sample and
// sounds whole, and so does one that overlaps the tone before it; the clock
// moves with each, so the rest after them keeps its length. The samples to
// the end of the last tone are known before any is rendered.
TEST(SquareWaveTest, LateTonesSoundWholeAndTheTimelineMovesWithThem) {
  SquareWave wave(kRate);
  wave.SetClock(0);
  const auto silence = Render(wave, 480);  // 10 ms, the writer ahead of the schedule
  ASSERT_TRUE(SoundingRuns(silence).empty());
  const int64_t tone_ns = PeriodsNs(33);
  const ScheduledTone late{170, 2'000'000, 2'000'000 + tone_ns};
  const ScheduledTone overlapping{298, late.start_ns + 10'000'000, late.end_ns + 10'000'000};
  const ScheduledTone after_rest{99, overlapping.end_ns + 5'000'000,
                                 overlapping.end_ns + 5'000'000 + tone_ns};
  for (const auto& tone : {late, overlapping, after_rest}) wave.Add(tone);
  const int64_t tone = SampleAt(tone_ns);
  const int64_t rest = SampleAt(5'000'000);
  EXPECT_NEAR(double(wave.FramesToLastEnd()), double(3 * tone + rest), 2.0);

  const auto samples = Render(wave, kRate / 2, 240);
  const auto runs = SoundingRuns(samples);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].begin, 0);
  EXPECT_NEAR(double(runs[0].end), double(2 * tone), 1.0);
  EXPECT_NEAR(double(runs[1].begin - runs[0].end), double(rest), 1.0);
  EXPECT_NEAR(double(runs[1].end - runs[1].begin), double(tone), 1.0);
  EXPECT_NEAR(MeasuredHz(samples, 0, tone, kRate), PitchHz(170), PitchHz(170) / 100);
  EXPECT_NEAR(MeasuredHz(samples, tone, 2 * tone, kRate), PitchHz(298), PitchHz(298) / 100);
  EXPECT_EQ(wave.FramesToLastEnd(), 0);
}

// After a stall the writer skips what can no longer sound in time; the tone
// under way goes on to its own end.
TEST(SquareWaveTest, SkipKeepsTheScheduleAhead) {
  SquareWave wave(kRate);
  wave.SetClock(0);
  const int64_t end = PeriodsNs(66);
  wave.Add({170, 0, end});
  wave.SkipTo(end / 2);
  EXPECT_GE(wave.NextSampleNs(), end / 2);
  const auto runs = SoundingRuns(Render(wave, kRate / 5));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].begin, 0);
  EXPECT_EQ(runs[0].end, SampleAt(end) - SampleAt(end / 2));
}

}  // namespace
}  // namespace vormak::platform
