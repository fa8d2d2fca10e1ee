// The tone player: a queue of tones played back to back on the tone clock
// (1,193,180 / 2,048 Hz), beside the program. A request returns while its
// tone still sounds; it waits only for the tone before it.
#pragma once

#include <cstdint>

#include "console/texts.h"
#include "platform/pc_timer.h"

namespace vormak {

struct Console;

inline constexpr int64_t kToneClockNumerator = 2048LL * 1'000'000'000;

// Nanoseconds from the start of the tone clock to its period k. The whole
// product would pass 64 bits after some 4.5 million periods, which a player
// kept busy for two hours reaches; taken apart at whole seconds of the
// timer, each part fits, and the sum is the exact quotient for any run.
constexpr int64_t TonePeriodsToNs(int64_t periods) {
  const int64_t whole = periods / platform::kPitTimerHz;
  const int64_t rest = periods % platform::kPitTimerHz;
  return whole * kToneClockNumerator + rest * kToneClockNumerator / platform::kPitTimerHz;
}

// frequency_hz 37-32,767 (0 is silence); duration in clock ticks (18.2/s).
void PlayTone(Console& console, int frequency_hz, float duration_ticks,
              Where where = Where::current());
void StopTones(Console& console);
// True while a tone sounds or waits.
bool TonePlaying(Console& console);
// The monotonic time at which the last queued tone ends (now when idle).
int64_t TonesEndNs(Console& console);

// Program start: the player idle, the queue empty.
void ResetTones(Console& console);

}  // namespace vormak
