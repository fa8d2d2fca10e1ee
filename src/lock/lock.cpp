// The lock's driver: the start-up screen, the list load, the gauge track and
// the site line, then the name and code phases as loops of passes. After the
// screen saver the whole run starts again from the top, as a plain loop, so
// that no restart ever nests inside another.
#include "lock/lock.h"

#include "console/frame.h"
#include "lock/pacing.h"
#include "lock/state.h"
#include "lock/steps.h"

namespace vormak {

namespace lock {

namespace {

[[noreturn]] void RunOnce(Lock& lock) {
  DrawStartScreen(lock);
  LoadAccessList(lock);
  DrawGaugeTrack(lock);
  ShowSiteLine(lock);

  PassPacer pacer(lock, PassIntervalNs(lock.host));
  while (!NamePass(lock, pacer.AwaitPass().idle_slots)) {
  }
  BeginCodePhase(lock);
  pacer.BudgetKeys();
  for (;;) {
    const PassTurn turn = pacer.AwaitPass();
    if (CodePass(lock, turn.idle_slots, turn.take_key)) break;
  }
  GrantAccess(lock, lock.state.matched_entry);
}

}  // namespace

}  // namespace lock

void ResetLock(lock::Lock& lock) { lock.state = lock::LockState{}; }

void RunLock(lock::Lock& lock) {
  for (;;) {
    try {
      lock::RunOnce(lock);
    } catch (const lock::RestartLock&) {
      // The screen saver ran and the state is reset: draw everything anew.
    }
  }
}

}  // namespace vormak
