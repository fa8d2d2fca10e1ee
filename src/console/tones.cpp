// The tone player, as a timeline rather than a thread.
//
// The player counts on the tone clock (1,193,180 / 2,048 Hz). When an idle
// player starts, its period grid is anchored at that moment: period k falls
// at origin + TonePeriodsToNs(k), so tones laid back to back never drift
// against the monotonic clock. Every queued tone occupies the periods
// [start, end) of that grid and begins exactly where the one before it ends;
// which tone sounds and which still waits follows from the clock alone, so
// the player needs no tick of its own. The host hears of each tone when it is
// queued, as its start and end are known from then on.
//
// While a tone sounds, its periods left at time t are end - K, K being the
// last period boundary at or before t. A request may add its tone only once
// no tone waits behind the sounding one and that one has at most one period
// left: so a request returns while its own tone sounds, having waited only
// for the tone before it.
#include "console/tones.h"

#include <algorithm>
#include <cmath>

#include "console/context.h"
#include "console/errors.h"

namespace vormak {

namespace {

// A tick of duration is counted as 22, and a tone lasts that count and half
// of it again in periods: 33 periods per tick, a little over the 32 periods
// of one clock tick.
constexpr double kCountPerTick = 22;
constexpr int64_t kMaxCount = 65'535;
constexpr double kTickLimit = 65'536;
constexpr int kLowestFrequencyHz = 37;
constexpr int kHighestFrequencyHz = 32'767;
// No speaker follows this divisor; a silent tone only keeps its time.
constexpr uint16_t kSilentDivisor = 18;

int64_t PeriodNs(const ToneState& tones, int64_t period) {
  return tones.origin_ns + TonePeriodsToNs(period);
}

// The last tone has run out: the player has stopped by itself.
bool Idle(const ToneState& tones, int64_t now_ns) {
  return !tones.active || now_ns >= PeriodNs(tones, tones.last_end);
}

double RoundHalfEven(double x) {
  const double lower = std::floor(x);
  const double diff = x - lower;
  if (diff > 0.5) return lower + 1;
  if (diff < 0.5) return lower;
  return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

// The request's wait: until the last queued tone is the one sounding and it
// has one period left at most (or the player is idle).
void WaitForRoomInQueue(Console& console) {
  const ToneState& tones = console.tones;
  if (Idle(tones, console.host.clock().MonotonicNs())) return;
  const int64_t ready_ns = PeriodNs(tones, tones.last_end - 1);
  while (console.host.clock().MonotonicNs() < ready_ns) console.host.clock().SleepUntil(ready_ns);
}

void Enqueue(Console& console, uint16_t divisor, int64_t periods, bool silent) {
  ToneState& tones = console.tones;
  const int64_t now_ns = console.host.clock().MonotonicNs();
  if (Idle(tones, now_ns)) {
    // An idle player loads its first tone at once: it sounds from now.
    tones.active = true;
    tones.origin_ns = now_ns;
    tones.last_end = 0;
  }
  const int64_t start = tones.last_end;
  tones.last_end = start + periods;
  if (!silent)
    console.host.speaker().SpeakerTone(divisor, PeriodNs(tones, start),
                                       PeriodNs(tones, tones.last_end));
}

}  // namespace

void PlayTone(Console& console, int frequency_hz, float duration_ticks, Where where) {
  const double d = duration_ticks;
  if (!(d >= 0)) RaiseError(kIllegalFunctionCall, where);  // NaN fails like a negative
  if (d == 0) {
    StopTones(console);
    return;
  }
  if (RoundHalfEven(d) >= kTickLimit) RaiseError(kIllegalFunctionCall, where);
  const int64_t t = std::min(static_cast<int64_t>(RoundHalfEven(kCountPerTick * d)), kMaxCount);
  if (t == 0) return;
  const int64_t periods = std::min<int64_t>(t + t / 2, kMaxCount);

  WaitForRoomInQueue(console);

  const bool silent = frequency_hz == 0;
  if (!silent && (frequency_hz < kLowestFrequencyHz || frequency_hz > kHighestFrequencyHz))
    RaiseError(kIllegalFunctionCall, where);
  const auto divisor =
      silent ? kSilentDivisor : static_cast<uint16_t>(platform::kPitTimerHz / frequency_hz);
  Enqueue(console, divisor, periods, silent);
}

void StopTones(Console& console) {
  ToneState& tones = console.tones;
  console.host.speaker().SpeakerOff();
  tones.active = false;
  tones.last_end = 0;
}

bool TonePlaying(Console& console) {
  return !Idle(console.tones, console.host.clock().MonotonicNs());
}

int64_t TonesEndNs(Console& console) {
  const ToneState& tones = console.tones;
  const int64_t now_ns = console.host.clock().MonotonicNs();
  return Idle(tones, now_ns) ? now_ns : PeriodNs(tones, tones.last_end);
}

void ResetTones(Console& console) { console.tones = ToneState{}; }

}  // namespace vormak
