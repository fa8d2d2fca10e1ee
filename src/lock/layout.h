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

// --- Places and colours -------------------------------------------------
struct Place {
  int row = 0, column = 0;
};
struct Colours {
  int foreground = 0, background = 0;
};

// The clock line in its bar.
inline constexpr Place kClockLine{10, 6};
inline constexpr Colours kClockColours{1, 15};
// The prompt in the access window.
inline constexpr Place kPrompt{16, 6};
inline constexpr Colours kPromptColours{0, 3};
// The gauge: a track of kGaugeCells + 1 shaded cells from kGaugeTrack on,
// over which a blank and up to kGaugeCells full cells show the bar, and the
// percentage at kGaugePercent.
inline constexpr Place kGaugeTrack{19, 50};
inline constexpr int kGaugeCells = 20;
inline constexpr Place kGaugePercent{19, 72};
// What a wipe blanks: the bar after its leading blank, and the percentage.
inline constexpr int kGaugeWipeCells = 27;
inline constexpr Colours kGaugeColours{7, 1};
// The site line, centred on this many columns from kSiteColumn on.
inline constexpr int kSiteRow = 21;
inline constexpr int kSiteColumn = 4;
inline constexpr int kSiteWidth = 40;
inline constexpr Colours kSiteColours{1, 7};
// The status line: notices and the grant line, after a small square.
inline constexpr Place kStatusLine{23, 3};
inline constexpr Colours kStatusColours{6, 7};

}  // namespace vormak::lock
