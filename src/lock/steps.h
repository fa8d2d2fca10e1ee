// The lock's steps, called by its driver in the order of its phases.
#pragma once

#include <cstdint>

#include "console/texts.h"
#include "platform/host.h"

namespace vormak::lock {

struct Lock;

// The pass slots ahead, as the lines the passes refresh see them: slot 0 is
// the next pass's, and a pass runs as its slot ends unless a key comes
// first. Each of those lines answers in which of these slots what it shows
// next changes, looking no further than a given slot (`before`, returned
// when nothing changes sooner); the pacer sleeps to the earliest answer.
struct PassGrid {
  int64_t first_end_ns = 0;  // the end of slot 0
  int64_t interval_ns = 0;
  int64_t EndOf(int64_t slot) const { return first_end_ns + slot * interval_ns; }
  // The first slot that ends at or after the moment (0 for one before).
  int64_t FirstEndingFrom(int64_t moment_ns) const;
};

// The start-up screen and the lines the passes refresh.
void DrawStartScreen(Lock& lock);
void ShowClockLine(Lock& lock);
// The clock line as a pass refreshes it over the line shown: the digits of
// the time that changed, the date only when it changed, nothing when the
// line reads as it does; the colours and the cursor end as the whole line
// leaves them.
void ShowClockLineChanges(Lock& lock);
// The first slot whose pass reads the clock line otherwise than it reads now.
int64_t ClockLineTurnSlot(Lock& lock, const PassGrid& grid, int64_t before);
void DrawGaugeTrack(Lock& lock);
void ShowSiteLine(Lock& lock);
// A notice on the status line, in its colours: the small square and the
// text, which begins with a blank.
void ShowNotice(Lock& lock, const Text& text);

// The access list. LoadAccessList tests for it (shared::kListFile), shows the
// notices and reads it; the test and the reading are also there on their
// own, for the check that reads a list without running the lock.
void LoadAccessList(Lock& lock);
// Whether the lock's file of that name is in its folder, as the lock finds
// its files: by DOS name, in any letter case.
bool LockFileExists(Lock& lock, const Text& name);
// Opens the named list as file 1 and reads it into the state; raises the
// reading's errors like every file operation.
void ReadAccessList(Lock& lock, const Text& name);
void SplitEntry(const Text& raw, Text& name, Text& code);

// Recognition and grant.
// The gate has no answer: the lock cannot go on on its own.
[[noreturn]] void GateEnded(Lock& lock);
void PollKey(Lock& lock);
bool TailMatches(Lock& lock, const Text& t);
// One pass of a phase, standing for the slots since the last pass (see
// CountIdlePass); true when the phase is over. A code pass takes no key
// while the key waiting waits for its turn in the guess budget.
bool NamePass(Lock& lock, int64_t slots = 1);
void BeginCodePhase(Lock& lock);
bool CodePass(Lock& lock, int64_t slots = 1, bool take_key = true);
[[noreturn]] void GrantAccess(Lock& lock, int entry);
Text GrantLine(Lock& lock, int entry);

// The idle gauge and the screen saver.
// The percentage the gauge shows for a count, in 32-bit steps.
float GaugePercentage(float idle_counter);
void ShowTimeoutGauge(Lock& lock);
// The gauge as a pass refreshes it over the one the last pass drew (see
// CountIdlePass): its cells that change with the percentage, none while the
// percentage stays; the colours and the cursor end as ShowTimeoutGauge
// leaves them.
void ShowGaugeChanges(Lock& lock);
// Blanks the gauge bar, its percentage and the track under them.
void WipeGauge(Lock& lock);
void HandOffToScreenSaver(Lock& lock);
// Counts a pass that did not end its phase, and the slots before it that
// passed without a pass of their own: slots is how many slots have passed
// since the last pass (one with a pass in every slot). Then it refreshes the
// clock line and the gauge, and at the idle limit hands over.
void CountIdlePass(Lock& lock, int64_t slots);
// The first slot whose pass shows another percentage on the gauge.
int64_t GaugeStepSlot(Lock& lock, const PassGrid& grid, int64_t before);
// The slot whose pass reaches the idle limit: that pass hands over (or
// wipes the gauge and counts from nought), so no slot after it is foreseen.
int64_t IdleLimitSlot(Lock& lock);

// The statistics window.
void FillStatisticsWindow(Lock& lock);
Text ReadBiosDate(platform::Facts& facts);

// Thrown after the screen saver ran and the state was reset: the driver
// starts again at the start-up screen, without nesting.
struct RestartLock {};

}  // namespace vormak::lock
