#include "lock/pacing.h"

#include <algorithm>

#include "console/frame.h"
#include "lock/state.h"
#include "lock/steps.h"

namespace vormak::lock {

// The clock line first: bounded by the idle limit alone it finds its turn,
// which stands until the line turns (clock_turn_ns), and the gauge's search
// is then bounded by that turn, a second away at the most.
const std::array<ChangeSource, 2> kChangeSources = {ClockLineTurnSlot, GaugeStepSlot};

int64_t PassIntervalNs(const platform::Host& host) {
  return host.settings().pass_ms.value_or(kDefaultPassMs) * 1'000'000;
}

bool LazyPassesWanted(const platform::Host& host) { return host.settings().lazy; }

PassPacer::PassPacer(Lock& lock, int64_t interval_ns)
    : lock_(lock),
      interval_ns_(interval_ns),
      slot_start_ns_(lock.host.clock().MonotonicNs()),
      lazy_(interval_ns > 0 && lock.host.screen().InputIsConsole() && LazyPassesWanted(lock.host)) {
}

int64_t PassGrid::FirstEndingFrom(int64_t moment_ns) const {
  if (moment_ns <= first_end_ns) return 0;
  return (moment_ns - first_end_ns + interval_ns - 1) / interval_ns;
}

int64_t QuietSlots(Lock& lock, const PassGrid& grid, std::span<const ChangeSource> sources) {
  // The horizon comes first and from the count alone: every source looks no
  // further than it, so none searches an endless future (a clock that stands
  // still never turns the clock line), in whichever order they are asked.
  int64_t earliest = IdleLimitSlot(lock);
  for (const ChangeSource source : sources) earliest = source(lock, grid, earliest);
  return earliest;
}

void PassPacer::BudgetKeys() { budget_ = lock_.host.gate(); }

bool PassPacer::KeyTurnCame() {
  if (budget_ == nullptr) return true;
  if (!key_turn_ns_) {
    key_turn_ns_ = budget_->ReserveTurn();
    // A budget that fails open is no budget: the login ends.
    if (!key_turn_ns_) EndProgram(lock_.console, kExitRefused);
  }
  return lock_.host.clock().MonotonicNs() >= *key_turn_ns_;
}

PassTurn PassPacer::AwaitPass() {
  auto& host = lock_.host;
  if (interval_ns_ == 0) {
    // Unpaced: still let the screen be shown and a key be noticed.
    if (host.screen().WaitForKey(host.clock().MonotonicNs()) && !KeyTurnCame())
      host.clock().SleepUntil(*key_turn_ns_);
    key_turn_ns_.reset();
    return {};
  }
  // One pass per slot: a pass that ran early waits for its slot to begin.
  if (host.clock().MonotonicNs() < slot_start_ns_) host.clock().SleepUntil(slot_start_ns_);
  const PassGrid grid{slot_start_ns_ + interval_ns_, interval_ns_};
  int64_t quiet = lazy_ ? QuietSlots(lock_, grid, kChangeSources) : 0;
  // The first slot whose pass found the key waiting for its turn; the slots
  // from it on do not count.
  std::optional<int64_t> waiting_from;
  if (key_turn_ns_) waiting_from = 0;
  int64_t slept_through = 0;
  int64_t now = 0;
  bool key = false;
  for (;;) {
    // The pass after the quiet ones runs when its slot ends, or earlier in
    // its slot for a key; so does each quiet pass a key comes in.
    const int64_t due_end = grid.EndOf(quiet);
    if (key_turn_ns_) {
      // A key is waiting already: it comes, for the passes, at its turn.
      // Nothing else is waited for meanwhile.
      host.clock().SleepUntil(std::min(due_end, *key_turn_ns_));
      now = host.clock().MonotonicNs();
      key = now >= *key_turn_ns_;
    } else {
      key = host.screen().WaitForKey(due_end);
      now = host.clock().MonotonicNs();
      if (key && !KeyTurnCame()) {
        key = false;
        waiting_from = std::clamp<int64_t>(grid.FirstEndingFrom(now), 0, quiet);
        if (now < due_end) continue;
      }
    }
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
    // look again from the slot running now, the clock line's turn too.
    lock_.state.clock_turn_ns.reset();
    quiet = lazy_ ? std::max(ended, QuietSlots(lock_, grid, kChangeSources)) : 0;
  }
  slot_start_ns_ += (slept_through + 1) * interval_ns_;
  // Far behind (the machine was suspended, the terminal stalled): count from
  // now instead of running a burst of passes to catch up.
  if (now > slot_start_ns_ + interval_ns_) slot_start_ns_ = now;
  PassTurn turn;
  turn.take_key = !key_turn_ns_ || key;
  // A key taken at its turn: its pass counts, the passes that waited do not.
  turn.idle_slots = waiting_from ? *waiting_from + (turn.take_key ? 1 : 0) : slept_through + 1;
  if (turn.take_key) key_turn_ns_.reset();
  return turn;
}

}  // namespace vormak::lock
