// The start-up screen as the lock must show it, read from the golden screen
// of the fake machine, and a comparison of a terminal's cells against it.
// Rows that change while the lock waits (the clock line, the gauge, the
// status line) can be left out, and the statistics window's values are the
// machine's own; everything else must match in character, foreground and
// background.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "e2e/support/terminal_session.h"

namespace vormak::e2e {

// The golden start-up screen was drawn over this access list's site line.
inline constexpr std::string_view kGoldenSite = "Vormak Demo Site";

// Rows of the start-up screen that the passes rewrite.
inline const std::set<int> kLiveRows = {10, 19, 23};

// How the colours are compared: as the terminal's 16 ANSI palette numbers,
// or as the PC's own RGB values sent as direct colours.
enum class ShownColours { kAnsi, kPcRgb };

// Empty when the session's screen shows the start-up screen on every row
// not in skip (as far as the terminal has rows and columns); else the first
// differing cells, expected beside shown.
std::string StartScreenDifference(const TerminalSession& session,
                                  const std::set<int>& skip = kLiveRows,
                                  ShownColours colours = ShownColours::kAnsi);

// The first child of pid, from /proc/<pid>/task/<pid>/children: the lock
// when a session runs it under a shell. 0 when pid has none or is gone.
pid_t FirstChildOf(pid_t pid);
// The state letter of /proc/<pid>/stat ('R', 'S', 'T', 'Z'...), 0 when gone.
char ProcessState(pid_t pid);

}  // namespace vormak::e2e
