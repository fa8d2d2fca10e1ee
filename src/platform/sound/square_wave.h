// The PC speaker as PCM samples. The speaker is a square wave at
// 1,193,180 / divisor Hz that is either on or off; here it becomes a stream
// of signed 16-bit mono samples on a sample clock that is pinned to the
// monotonic clock, so that sample k stands for the moment
//   clock_ns + floor(k * 1e9 / rate_hz)
// and a tone covers exactly the samples whose moments lie in [start, end).
// A tone whose start the stream has already passed (it came late, or the
// tone before it overran its moment) is not cut: it starts at the next
// sample and keeps its length, and the clock moves back by the same amount,
// so the tones behind it keep their distance to it. The wave restarts on
// its high half at the first sample of every tone; between tones and after
// Clear() the samples are 0.
//
// Not thread-safe: one writer owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/pc_timer.h"

namespace vormak::platform {

struct ScheduledTone {
  uint16_t divisor = 0;
  int64_t start_ns = 0;
  int64_t end_ns = 0;
};

// True when a speaker can follow the divisor: the PC timer divides down to
// pitches far above hearing (divisor 18 is the player's silent tone), and
// those are heard as silence.
constexpr bool SpeakerCanFollow(uint16_t divisor) {
  return divisor != 0 && kPitTimerHz / divisor <= 32'767;
}

class SquareWave {
 public:
  // About a quarter of full scale: a square wave is loud for its level.
  static constexpr int16_t kDefaultAmplitude = 8'000;

  explicit SquareWave(uint32_t rate_hz, int16_t amplitude = kDefaultAmplitude);

  uint32_t rate_hz() const { return rate_hz_; }

  // Tones come in time order; one that overlaps the one before it waits for
  // that one's end and then sounds whole. Empty spans are ignored.
  void Add(const ScheduledTone& tone);
  // Silence from the next sample on: every tone is dropped.
  void Clear();

  // Pins the next sample to the moment next_sample_ns.
  void SetClock(int64_t next_sample_ns);
  int64_t NextSampleNs() const { return SampleNs(index_); }
  // How many samples lie before the moment ns (0 when it is not ahead).
  int64_t FramesBefore(int64_t ns) const;

  // How many samples lie before the end of the last tone, counting the
  // moves of the clock that the tones not yet started will make (0 when
  // no tone is left).
  int64_t FramesToLastEnd() const;

  void Render(int16_t* out, size_t frames);
  // Moves the next sample to the first one at or after ns, producing nothing
  // for the samples passed over: only after a stall, for what could no
  // longer sound in time. The tone sounding at ns goes on from there to its
  // own end.
  void SkipTo(int64_t ns);

  // No tone is left to sound from the next sample on.
  bool Empty() const { return tones_.empty(); }
  // Start of the earliest tone left; only when !Empty().
  int64_t FirstStartNs() const { return tones_.front().start_ns; }
  // End of the latest tone added since the last Clear(), or INT64_MIN.
  int64_t LastEndNs() const { return last_end_ns_; }

 private:
  int64_t SampleNs(int64_t index) const;
  // The first sample index whose moment is at or after ns, on the clock
  // pinned at clock_ns.
  int64_t IndexOn(int64_t clock_ns, int64_t ns) const;
  int64_t IndexAt(int64_t ns) const { return IndexOn(clock_ns_, ns); }
  // The clock on which sample index has the moment ns.
  int64_t ClockFor(int64_t index, int64_t ns) const;
  void Advance(int64_t frames);
  void DropEndedTones();

  uint32_t rate_hz_;
  int16_t amplitude_;
  std::deque<ScheduledTone> tones_;
  int64_t last_end_ns_ = INT64_MIN;

  // The sample clock. index_ is kept below rate_hz_ by moving whole seconds
  // into clock_ns_, so the products stay small on a clock that runs for days.
  int64_t clock_ns_ = 0;
  int64_t index_ = 0;

  // The front tone has sounded its first sample (or was joined by SkipTo).
  bool started_ = false;
  // Its wave: progress through its half period, counted in units where one
  // sample adds 2 * kPitTimerHz and a half period is divisor * rate_hz, so
  // pitch and sample rate never round.
  bool high_ = true;
  int64_t phase_ = 0;
};

}  // namespace vormak::platform
