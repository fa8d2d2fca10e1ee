#include "lock/pacing.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "console/machine.h"
#include "lock/parts.h"

namespace vormak::lock {

namespace {

// Each names the first coming slot whose pass changes something that is
// seen, looking no further than a given slot. Between them the passes
// change nothing: they take no key, their tail tests fail as the last
// pass's did, and the clock line and the gauge print what they show
// already. A source that wants a pass in a slot of its own for another
// reason (a key that must wait for its turn) joins this list.
using ChangeSource = int64_t (*)(const PassGrid& grid, int64_t before);
constexpr ChangeSource kChangeSources[] = {IdleLimitSlot, GaugeStepSlot, ClockLineTurnSlot};

}  // namespace

int64_t PassIntervalNs() {
  return Machine().settings().pass_ms.value_or(kDefaultPassMs) * 1'000'000;
}

bool LazyPassesWanted() { return Machine().settings().lazy; }

PassPacer::PassPacer(int64_t interval_ns)
    : interval_ns_(interval_ns),
      slot_start_ns_(Machine().MonotonicNs()),
      lazy_(interval_ns > 0 && Machine().InputIsConsole() && LazyPassesWanted()) {}

int64_t PassGrid::FirstEndingFrom(int64_t moment_ns) const {
  if (moment_ns <= first_end_ns) return 0;
  return (moment_ns - first_end_ns + interval_ns - 1) / interval_ns;
}

int64_t PassPacer::QuietSlots(const PassGrid& grid) {
  int64_t earliest = INT64_MAX;
  for (const ChangeSource source : kChangeSources) earliest = source(grid, earliest);
  return earliest;
}

int64_t PassPacer::AwaitPass() {
  auto& host = Machine();
  if (interval_ns_ == 0) {
    // Unpaced: still let the screen be shown and a key be noticed.
    host.WaitForKey(host.MonotonicNs());
    return 1;
  }
  // One pass per slot: a pass that ran early waits for its slot to begin.
  if (host.MonotonicNs() < slot_start_ns_) host.SleepUntil(slot_start_ns_);
  const PassGrid grid{slot_start_ns_ + interval_ns_, interval_ns_};
  int64_t quiet = lazy_ ? QuietSlots(grid) : 0;
  int64_t slept_through = 0;
  int64_t now = 0;
  for (;;) {
    // The pass after the quiet ones runs when its slot ends, or earlier in
    // its slot for a key; so does each quiet pass a key comes in.
    const int64_t due_end = grid.EndOf(quiet);
    const bool key = host.WaitForKey(due_end);
    now = host.MonotonicNs();
    if (now >= due_end) {
      slept_through = quiet;
      break;
    }
    // A key takes the first pass whose slot had not ended when it came.
    const int64_t ended = std::clamp<int64_t>(grid.FirstEndingFrom(now), 0, quiet);
    if (key) {
      slept_through = ended;
      break;
    }
    // The system time was set: the slots that ended showed the old time;
    // look again from the slot running now.
    quiet = lazy_ ? std::max(ended, QuietSlots(grid)) : 0;
  }
  slot_start_ns_ += (slept_through + 1) * interval_ns_;
  // Far behind (the machine was suspended, the terminal stalled): count from
  // now instead of running a burst of passes to catch up.
  if (now > slot_start_ns_ + interval_ns_) slot_start_ns_ = now;
  return slept_through + 1;
}

}  // namespace vormak::lock
