#include "lock/pacing.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "console/machine.h"
#include "lock/parts.h"
#include "lock/state.h"

namespace vormak::lock {

namespace {

// A pass that changes nothing that is seen: it takes no key, its tail tests
// fail as the last pass's did, the clock line and the gauge print what they
// show already. Only the counter moves, and the percentage is computed anew.
void CountQuietPasses(int64_t passes) {
  LockState& s = State();
  for (int64_t i = 0; i < passes; ++i) {
    s.idle_counter = s.idle_counter + 1.0f;
    s.percentage = GaugePercentage(s.idle_counter);
  }
}

}  // namespace

int64_t PassIntervalNs() {
  return Machine().settings().pass_ms.value_or(kDefaultPassMs) * 1'000'000;
}

bool LazyPassesWanted() { return Machine().settings().lazy; }

PassPacer::PassPacer(int64_t interval_ns)
    : interval_ns_(interval_ns),
      slot_start_ns_(Machine().MonotonicNs()),
      lazy_(interval_ns > 0 && Machine().InputIsConsole() && LazyPassesWanted()) {}

int64_t PassPacer::QuietPasses() {
  const LockState& s = State();
  // The first pass of a phase tests an empty buffer (an empty name or code
  // matches there), and after a reset the gauge shows nothing yet.
  if (s.idle_counter == 0.0f) return 0;
  // The gauge: the next pass brings the counter to one more, and so on; the
  // pass that reaches the limit hands over to the screen saver.
  int64_t quiet = 0;
  for (float count = s.idle_counter;; ++quiet) {
    const float next = count + 1.0f;
    if (next >= kIdleLimit || GaugePercentage(next) != s.percentage) break;
    count = next;
  }
  // The clock line: the first of those passes at whose moment the texts read
  // otherwise. Time runs forward, so once they differ they stay different
  // over the minute at most that this looks ahead.
  auto& host = Machine();
  const auto differs = [&](int64_t k) {
    const platform::CivilTime at = host.LocalTimeAt(slot_start_ns_ + (k + 1) * interval_ns_);
    return TimeTextOf(at) != shown_time_ || DateTextOf(at) != shown_date_;
  };
  if (quiet == 0 || !differs(quiet - 1)) return quiet;
  int64_t same = -1, other = quiet - 1;
  while (other - same > 1) {
    const int64_t mid = same + (other - same) / 2;
    (differs(mid) ? other : same) = mid;
  }
  return other;
}

void PassPacer::AwaitPass() {
  auto& host = Machine();
  if (interval_ns_ == 0) {
    // Unpaced: still let the screen be shown and a key be noticed.
    host.WaitForKey(host.MonotonicNs());
    return;
  }
  // One pass per slot: a pass that ran early waits for its slot to begin.
  if (host.MonotonicNs() < slot_start_ns_) host.SleepUntil(slot_start_ns_);
  int64_t quiet = lazy_ ? QuietPasses() : 0;
  int64_t slept_through = 0;
  int64_t now = 0;
  for (;;) {
    // The pass after the quiet ones runs when its slot ends, or earlier in
    // its slot for a key; so does each quiet pass a key comes in.
    const int64_t due_end = slot_start_ns_ + (quiet + 1) * interval_ns_;
    const bool key = host.WaitForKey(due_end);
    now = host.MonotonicNs();
    if (now >= due_end) {
      slept_through = quiet;
      break;
    }
    // A key takes the first pass whose slot had not ended when it came.
    const int64_t ended = (now - slot_start_ns_ + interval_ns_ - 1) / interval_ns_ - 1;
    if (key) {
      slept_through = std::clamp<int64_t>(ended, 0, quiet);
      break;
    }
    // The system time was set: the passes before now showed the old time;
    // look again from here.
    const int64_t before = std::clamp<int64_t>(ended, 0, quiet);
    CountQuietPasses(before);
    slot_start_ns_ += before * interval_ns_;
    quiet = lazy_ ? QuietPasses() : 0;
  }
  CountQuietPasses(slept_through);
  slot_start_ns_ += (slept_through + 1) * interval_ns_;
  // Far behind (the machine was suspended, the terminal stalled): count from
  // now instead of running a burst of passes to catch up.
  if (now > slot_start_ns_ + interval_ns_) slot_start_ns_ = now;
  if (lazy_) {
    const platform::CivilTime civil = host.LocalTime();
    shown_time_ = TimeTextOf(civil);
    shown_date_ = DateTextOf(civil);
  }
}

}  // namespace vormak::lock
