// Where the lock's lines stand on the 25x80 screen and the limits it counts
// to, each named once: the lock draws and counts with them, `--check` words
// its findings with them, and the tests and benchmarks look there.
#pragma once

#include <cstdint>

#include "shared/access_list.h"

namespace vormak::lock {

// --- Limits -------------------------------------------------------------
// The list's limits are the list's own, which the gate reads by as well.
inline constexpr int kListLimit = shared::kListLimit;    // slots 1..50
inline constexpr int kEntryLimit = shared::kEntryLimit;  // the entries read at most
// The access list's lines: the site line, the log switch, then one entry a
// line from here to the last line read.
inline constexpr int kFirstEntryLine = shared::kFirstEntryLine;
inline constexpr int kLastEntryLine = shared::kLastEntryLine;
inline constexpr int kKeyLimit = shared::kKeyLimit;    // longest key buffer
inline constexpr int kSiteLimit = shared::kSiteLimit;  // the site line's characters shown
inline constexpr float kIdleLimit = 3000.0f;
// The slot of a pass unless VORMAK_PASS_MS says otherwise: about what a
// pass took on the PCs the lock was made for.
inline constexpr int64_t kDefaultPassMs = shared::kDefaultPassMs;

// --- Windows ------------------------------------------------------------
// Each window by its interior, as the window routine takes it: the border
// lies one cell outside. The lines below stand in them.
struct Box {
  int16_t left = 0, top = 0, right = 0, bottom = 0;
};
inline constexpr Box kTitleFrame{2, 2, 78, 23};
inline constexpr Box kBannerWindow{5, 3, 45, 6};
inline constexpr Box kStatisticsWindow{50, 3, 77, 20};
// A window one row high, its border and title the colour of its interior.
inline constexpr Box kClockBar{5, 10, 45, 10};
inline constexpr Box kAccessWindow{5, 15, 45, 17};

// --- Places and colours -------------------------------------------------
struct Place {
  int row = 0, column = 0;
};
struct Colours {
  int foreground = 0, background = 0;
};

// The banner's three lines of block letters from the banner window's
// corner, and its motto on the window's last row.
inline constexpr Place kBannerLetters{kBannerWindow.top, kBannerWindow.left};
inline constexpr Place kBannerMotto{kBannerWindow.bottom, kBannerWindow.left + 1};
// The statistics: a line every other row from the window's second row on,
// in its second column; the free pages on the row under the total pages,
// under the word "Total" after "LIMM: ".
inline constexpr int kStatisticsColumn = kStatisticsWindow.left + 1;
constexpr int StatisticsRow(int line) { return kStatisticsWindow.top + 1 + 2 * line; }
inline constexpr Place kFreePages{StatisticsRow(6) + 1, kStatisticsColumn + 6};
// The clock line in its bar.
inline constexpr Place kClockLine{kClockBar.top, kClockBar.left + 1};
inline constexpr Colours kClockColours{1, 15};
// The prompt on the access window's middle row.
inline constexpr Place kPrompt{kAccessWindow.top + 1, kAccessWindow.left + 1};
inline constexpr Colours kPromptColours{0, 3};
// The gauge, on the statistics window's last row but one: a track of
// kGaugeCells + 1 shaded cells from kGaugeTrack on, over which a blank and
// up to kGaugeCells full cells show the bar, and the percentage after a
// blank past the track, at kGaugePercent.
inline constexpr int kGaugeCells = 20;
inline constexpr Place kGaugeTrack{kStatisticsWindow.bottom - 1, kStatisticsWindow.left};
inline constexpr Place kGaugePercent{kGaugeTrack.row, kGaugeTrack.column + kGaugeCells + 2};
// What a wipe blanks: the bar after its leading blank, and the percentage.
inline constexpr int kGaugeWipeCells = 27;
inline constexpr Colours kGaugeColours{7, 1};
// The status line: notices and the grant line, after a small square, on the
// title frame's last row.
inline constexpr Place kStatusLine{kTitleFrame.bottom, kTitleFrame.left + 1};
inline constexpr Colours kStatusColours{6, 7};
// The site line, two rows over the status line, centred on the access
// window's width from its left border on.
inline constexpr int kSiteRow = kStatusLine.row - 2;
inline constexpr int kSiteColumn = kAccessWindow.left - 1;
inline constexpr int kSiteWidth = kAccessWindow.right - kAccessWindow.left;
inline constexpr Colours kSiteColours{1, 7};

}  // namespace vormak::lock
