#include "platform/sound/square_wave.h"

#include <algorithm>

namespace vormak::platform {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// Moments further than this from the sample clock are only ever compared
// with, never rendered up to, so they are clamped to keep the products in
// 64 bits.
constexpr int64_t kFarNs = 1'000'000'000'000;
constexpr uint32_t kMaxRateHz = 1'000'000;

// ceil(a / b) for b > 0.
int64_t CeilDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && a > 0) ++q;
  return q;
}

}  // namespace

SquareWave::SquareWave(uint32_t rate_hz, int16_t amplitude)
    : rate_hz_(std::clamp<uint32_t>(rate_hz, 1, kMaxRateHz)), amplitude_(amplitude) {}

void SquareWave::Add(const ScheduledTone& tone) {
  if (tone.end_ns <= tone.start_ns) return;
  tones_.push_back(tone);
  last_end_ns_ = std::max(last_end_ns_, tone.end_ns);
}

void SquareWave::Clear() {
  tones_.clear();
  last_end_ns_ = INT64_MIN;
  started_ = false;
}

void SquareWave::SetClock(int64_t next_sample_ns) {
  clock_ns_ = next_sample_ns;
  index_ = 0;
  started_ = false;
}

int64_t SquareWave::SampleNs(int64_t index) const {
  return clock_ns_ + index * kNsPerSecond / rate_hz_;
}

int64_t SquareWave::IndexOn(int64_t clock_ns, int64_t ns) const {
  int64_t delta = 0;
  if (__builtin_sub_overflow(ns, clock_ns, &delta)) delta = ns < 0 ? -kFarNs : kFarNs;
  delta = std::clamp(delta, -kFarNs, kFarNs);
  return CeilDiv(delta * rate_hz_, kNsPerSecond);
}

int64_t SquareWave::ClockFor(int64_t index, int64_t ns) const {
  return ns - index * kNsPerSecond / rate_hz_;
}

int64_t SquareWave::FramesBefore(int64_t ns) const {
  return std::max<int64_t>(IndexAt(ns) - index_, 0);
}

int64_t SquareWave::FramesToLastEnd() const {
  int64_t clock_ns = clock_ns_;
  int64_t at = index_;  // where the next tone can begin
  for (size_t i = 0; i < tones_.size(); ++i) {
    const ScheduledTone& tone = tones_[i];
    const bool sounding = i == 0 && started_;
    if (!sounding && IndexOn(clock_ns, tone.start_ns) < at) {
      clock_ns = ClockFor(at, tone.start_ns);
    }
    at = std::max(at, IndexOn(clock_ns, tone.end_ns));
  }
  return at - index_;
}

void SquareWave::Advance(int64_t frames) {
  index_ += frames;
  if (index_ >= rate_hz_) {
    const int64_t seconds = index_ / rate_hz_;
    clock_ns_ += seconds * kNsPerSecond;
    index_ -= seconds * rate_hz_;
  }
}

// A tone leaves the queue only once it has sounded to its end; one not yet
// started stays, however late it is.
void SquareWave::DropEndedTones() {
  while (started_ && !tones_.empty() && IndexAt(tones_.front().end_ns) <= index_) {
    tones_.pop_front();
    started_ = false;
  }
}

void SquareWave::Render(int16_t* out, size_t frames) {
  int64_t left = static_cast<int64_t>(frames);
  while (left > 0) {
    DropEndedTones();
    if (tones_.empty()) {
      std::fill_n(out, left, int16_t{0});
      Advance(left);
      return;
    }
    const ScheduledTone& tone = tones_.front();
    if (!started_) {
      const int64_t start = IndexAt(tone.start_ns);
      // Passed already: the tone starts now, and the clock moves with it.
      if (start < index_) clock_ns_ = ClockFor(index_, tone.start_ns);
      if (start > index_) {
        const int64_t n = std::min(left, start - index_);
        std::fill_n(out, n, int16_t{0});
        out += n;
        left -= n;
        Advance(n);
        continue;
      }
      started_ = true;
      high_ = true;
      phase_ = 0;
    }
    // A started tone ends after the next sample, or DropEndedTones() would
    // have taken it.
    const int64_t n = std::min(left, IndexAt(tone.end_ns) - index_);
    const int64_t half_period = int64_t{tone.divisor} * rate_hz_;
    constexpr int64_t kStep = 2 * kPitTimerHz;
    // A pitch at or above half the sample rate cannot be sampled at all.
    if (!SpeakerCanFollow(tone.divisor) || half_period <= kStep) {
      std::fill_n(out, n, int16_t{0});
    } else {
      const int16_t high = amplitude_;
      const auto low = static_cast<int16_t>(-amplitude_);
      for (int64_t i = 0; i < n; ++i) {
        out[i] = high_ ? high : low;
        phase_ += kStep;
        if (phase_ >= half_period) {
          phase_ -= half_period;
          high_ = !high_;
        }
      }
    }
    out += n;
    left -= n;
    Advance(n);
  }
}

void SquareWave::SkipTo(int64_t ns) {
  const int64_t frames = FramesBefore(ns);
  if (frames == 0) return;
  Advance(frames);
  // What ended before ns is gone; the tone sounding at ns is joined there.
  const int64_t now = NextSampleNs();
  while (!tones_.empty() && tones_.front().end_ns <= now) {
    tones_.pop_front();
    started_ = false;
  }
  if (!tones_.empty() && tones_.front().start_ns < now) {
    started_ = true;
    high_ = true;
    phase_ = 0;
  }
}

}  // namespace vormak::platform
