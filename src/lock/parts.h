// The lock's steps, called by its driver in the order of its phases.
#pragma once

#include "console/texts.h"

namespace vormak::lock {

// The start-up screen and the lines the passes refresh.
void DrawStartScreen();
void ShowClockLine();
void DrawGaugeTrack();
void ShowSiteLine();
// A notice on the status line: row 23, colours 6/7, the small square and
// the text, which begins with a blank.
void ShowNotice(const Text& text);

// The access list. LoadAccessList tests for it ("nms.def"), shows the
// notices and reads it; the test and the reading are also there on their
// own, for the check that reads a list without running the lock.
void LoadAccessList();
bool AccessListExists(const Text& name);
// Opens the named list as file 1 and reads it into the state; raises the
// reading's errors like every file operation.
void ReadAccessList(const Text& name);
void SplitEntry(const Text& raw, Text& name, Text& code);

// Recognition and grant.
void PollKey();
bool TailMatches(const Text& t);
// One pass of a phase; true when the phase is over.
bool NamePass();
void BeginCodePhase();
bool CodePass();
[[noreturn]] void GrantAccess(int entry);
Text GrantLine(int entry);

// The idle gauge and the screen saver.
// The percentage the gauge shows for a count, in 32-bit steps.
float GaugePercentage(float idle_counter);
void ShowTimeoutGauge();
// Blanks the gauge bar, its percentage and the track under them.
void WipeGauge();
void HandOffToScreenSaver();
// Counts a pass that did not end its phase and refreshes the gauge.
void CountIdlePass();

// The statistics window.
void FillStatisticsWindow();
Text ReadBiosDate();

// Thrown after the screen saver ran and the state was reset: the driver
// starts again at the start-up screen, without nesting.
struct RestartLock {};

}  // namespace vormak::lock
