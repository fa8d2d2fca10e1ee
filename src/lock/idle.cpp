// The idle gauge counts passes, not seconds: 3,000 passes without a match
// hand the screen to the screen saver idle.exe, and the lock starts afresh
// when it returns. All arithmetic is single precision, step by step.
#include <algorithm>
#include <cmath>

#include "console/child_programs.h"
#include "console/console.h"
#include "console/frame.h"
#include "lock/layout.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "shared/lock_files.h"
#include "toolkit/probes.h"

namespace vormak::lock {

float GaugePercentage(float idle_counter) {
  const float q = idle_counter / kIdleLimit;
  const float p = q * 100.0f;
  return std::nearbyint(p);
}

void ShowTimeoutGauge(Lock& lock) {
  LockState& s = lock.state;
  s.percentage = GaugePercentage(s.idle_counter);
  SetTextColors(lock.console, kGaugeColours.foreground, kGaugeColours.background);
  MoveCursor(lock.console, kGaugePercent.row, kGaugePercent.column);
  PrintSingle(lock.console, s.percentage, false);
  PrintText(lock.console, "%", true);

  float b = s.percentage / 100.0f;
  b = b * static_cast<float>(kGaugeCells);
  const int cells = static_cast<int>(std::nearbyint(b));
  MoveCursor(lock.console, kGaugeTrack.row, kGaugeTrack.column);
  PrintText(lock.console, " ", false);
  PrintText(lock.console, RepeatChar(cells, 8), true);
}

void WipeGauge(Lock& lock) {
  SetTextColors(lock.console, kGaugeColours.foreground, kGaugeColours.background);
  MoveCursor(lock.console, kGaugeTrack.row, kGaugeTrack.column + 1);
  PrintText(lock.console, RepeatChar(kGaugeWipeCells, ' '), true);
}

void HandOffToScreenSaver(Lock& lock) {
  if (LockFileExists(lock, Text(shared::kSaverFile))) {
    // A saver that cannot start (no right to run it, not a program, no
    // room for one more process) is as good as none: the interpreter's
    // words on it, printed over the lock's screen, go with that screen,
    // and the status line tells it as it tells a missing one.
    const platform::Grid screen = lock.host.screen().grid();
    if (RunCommand(lock.console, Text(shared::kSaverCommand))) {
      ResetProgramState(lock.console);
      throw RestartLock{};
    }
    lock.host.screen().grid() = screen;
  }
  ShowNotice(lock, " IDLE.EXE cannot be found! Screen Saver Disabled.");
  lock.state.idle_counter = 0;
  WipeGauge(lock);
}

void CountIdlePass(Lock& lock, int64_t slots) {
  LockState& s = lock.state;
  ShowClockLine(lock);
  // Whole numbers up to the limit are exact in single precision, so adding
  // the slots at once counts as adding one a slot.
  s.idle_counter = s.idle_counter + static_cast<float>(slots);
  if (s.idle_counter >= kIdleLimit) HandOffToScreenSaver(lock);
  ShowTimeoutGauge(lock);
}

int64_t GaugeStepSlot(Lock& lock, const PassGrid&, int64_t before) {
  const LockState& s = lock.state;
  // A count of nought: the gauge was wiped at the start of a phase, or shows
  // the nought it was set back to; the next pass draws it (and a phase's
  // first pass tests the empty buffer, which an empty name or code matches).
  if (s.idle_counter == 0.0f) return 0;
  float count = s.idle_counter;
  for (int64_t slot = 0; slot < before; ++slot) {
    count = count + 1.0f;
    if (GaugePercentage(count) != s.percentage) return slot;
  }
  return before;
}

int64_t IdleLimitSlot(Lock& lock) {
  const auto left = static_cast<int64_t>(kIdleLimit - lock.state.idle_counter);
  return std::max<int64_t>(left - 1, 0);
}

}  // namespace vormak::lock
