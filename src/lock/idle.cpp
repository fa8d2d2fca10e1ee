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

namespace {

// The bar's full cells for a percentage.
int GaugeBarCells(float percentage) {
  float b = percentage / 100.0f;
  b = b * static_cast<float>(kGaugeCells);
  return static_cast<int>(std::nearbyint(b));
}

}  // namespace

void ShowTimeoutGauge(Lock& lock) {
  LockState& s = lock.state;
  s.percentage = GaugePercentage(s.idle_counter);
  SetTextColors(lock.console, kGaugeColours.foreground, kGaugeColours.background);
  MoveCursor(lock.console, kGaugePercent.row, kGaugePercent.column);
  PrintSingle(lock.console, s.percentage, false);
  PrintText(lock.console, "%", true);

  MoveCursor(lock.console, kGaugeTrack.row, kGaugeTrack.column);
  PrintText(lock.console, " ", false);
  PrintText(lock.console, RepeatChar(GaugeBarCells(s.percentage), 8), true);
}

// The gauge as a pass refreshes it over the gauge it drew: the percentage
// and the bar only when the percentage steps, and then only their cells that
// change; the bar only grows while the count does. The colours and the
// cursor end as the whole gauge leaves them.
void ShowGaugeChanges(Lock& lock) {
  LockState& s = lock.state;
  platform::Screen& screen = lock.host.screen();
  const float percentage = GaugePercentage(s.idle_counter);
  if (!screen.OutputIsConsole()) {
    ShowTimeoutGauge(lock);
    return;
  }
  SetTextColors(lock.console, kGaugeColours.foreground, kGaugeColours.background);
  if (percentage != s.percentage) {
    s.percentage = percentage;
    // What the printing of the number, its blank and "%" put there; it fits
    // the row for every percentage up to 100.
    OverwriteCells(lock.console, kGaugePercent.row, kGaugePercent.column,
                   FormatSingle(percentage).append(" %"));
    OverwriteCells(lock.console, kGaugeTrack.row, kGaugeTrack.column + 1,
                   RepeatChar(GaugeBarCells(percentage), 8));
  }
  MoveCursor(lock.console, kGaugeTrack.row + 1, 1);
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
  ShowClockLineChanges(lock);
  // A count of nought: the gauge was wiped, or never drawn, since the last
  // pass; any other count was drawn by the last pass, with the percentage
  // kept.
  bool gauge_shown = s.idle_counter != 0.0f;
  // Whole numbers up to the limit are exact in single precision, so adding
  // the slots at once counts as adding one a slot.
  s.idle_counter = s.idle_counter + static_cast<float>(slots);
  if (s.idle_counter >= kIdleLimit) {
    HandOffToScreenSaver(lock);
    gauge_shown = false;
  }
  if (gauge_shown)
    ShowGaugeChanges(lock);
  else
    ShowTimeoutGauge(lock);
}

int64_t GaugeStepSlot(Lock& lock, const PassGrid&, int64_t before) {
  const LockState& s = lock.state;
  // A count of nought: the gauge was wiped at the start of a phase, or shows
  // the nought it was set back to; the next pass draws it (and a phase's
  // first pass tests the empty buffer, which an empty name or code matches).
  if (s.idle_counter == 0.0f) return 0;
  // The count a slot's pass reaches; whole numbers below the limit are
  // exact, so adding the slot at once is adding one a slot.
  const auto shows_other = [&](int64_t slot) {
    return GaugePercentage(s.idle_counter + static_cast<float>(slot + 1)) != s.percentage;
  };
  if (before <= 0) return before;
  if (shows_other(0)) return 0;
  // The percentage never falls as the count grows: the slots that show the
  // one shown run from slot 0 up to the step, which is found by halving.
  int64_t same = 0, other = before;
  while (other - same > 1) {
    const int64_t middle = same + (other - same) / 2;
    if (shows_other(middle))
      other = middle;
    else
      same = middle;
  }
  return other;
}

int64_t IdleLimitSlot(Lock& lock) {
  const auto left = static_cast<int64_t>(kIdleLimit - lock.state.idle_counter);
  return std::max<int64_t>(left - 1, 0);
}

}  // namespace vormak::lock
