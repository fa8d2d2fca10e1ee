// The start-up screen: the title frame, the banner, the statistics, clock and
// access windows, the clock line, the name prompt, the gauge track and the
// site line, drawn in a fixed order on top of a cleared screen.
#include <algorithm>
#include <cmath>

#include "console/console.h"
#include "console/tones.h"
#include "lock/layout.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "toolkit/window.h"

namespace vormak::lock {

namespace {

// The title frame's text may hold at most 74 characters.
constexpr char kTitleText[] = "Vormak v0.03 - access lock for the text console";
static_assert(sizeof kTitleText - 1 <= 74);

constexpr char kBannerTitle[] = "Vormak";

// VORMAK in block letters of full blocks (DBh), upper halves (DFh) and
// blanks; 40 characters a line.
constexpr char kBanner1[] =
    "  \xDB   \xDB \xDB\xDF\xDF\xDF\xDB \xDB\xDF\xDF\xDF\xDB \xDB\xDF\xDB\xDF\xDB "
    "\xDB\xDF\xDF\xDF\xDB \xDB  \xDB\xDF   ";
constexpr char kBanner2[] =
    "  \xDB   \xDB \xDB   \xDB \xDB\xDF\xDF\xDB\xDF \xDB \xDF \xDB \xDB\xDF\xDF\xDF\xDB "
    "\xDB\xDF\xDB     ";
constexpr char kBanner3[] =
    "   \xDF\xDB\xDF  \xDF\xDF\xDF\xDF\xDF \xDF   \xDF \xDF   \xDF \xDF   \xDF \xDF  \xDF\xDF   ";
static_assert(sizeof kBanner1 - 1 == 40 && sizeof kBanner2 - 1 == 40 && sizeof kBanner3 - 1 == 40);

void Window(Lock& lock, const Box& box, const Text& title, int16_t style, int16_t effects,
            int16_t foreground, int16_t background) {
  // The window values are set right before each call and passed by
  // reference, as the window routine expects.
  WindowValues& w = lock.state.window;
  w = WindowValues{box.left, box.top, box.right,  box.bottom, title,
                   style,    effects, foreground, background, 0};
  DrawWindow(lock.console, w.left, w.top, w.right, w.bottom, w.title, w.borderStyle, w.effects,
             w.foreground, w.background, w.page);
}

void PrintAt(Console& console, int row, int column, const Text& text) {
  MoveCursor(console, row, column);
  PrintText(console, text, true);
}

constexpr int64_t kNsPerHundredth = 10'000'000;

// "  It's now HH:MM:SS on MM-DD-YYYY.": the time and the date stand at fixed
// places in the line while the year has four digits (the hour has two
// always, "24" included, which the rounding of 23:59:59.5 gives).
constexpr int kTimeOffset = 11;
constexpr int kDateOffset = kTimeOffset + 8 + 4;

bool FourDigitYear(const platform::CivilTime& t) { return t.year >= 0 && t.year <= 9999; }

// The whole line from a reading; the cursor ends at the start of the next
// row.
void PrintClockLine(Lock& lock, const platform::CivilTime& now) {
  lock.state.clock_shown = now;
  lock.state.clock_turn_ns.reset();
  SetTextColors(lock.console, kClockColours.foreground, kClockColours.background);
  MoveCursor(lock.console, kClockLine.row, kClockLine.column);
  PrintText(lock.console, "  It's now ", false);
  PrintText(lock.console, TimeTextOf(now), false);
  PrintText(lock.console, " on ", false);
  PrintText(lock.console, DateTextOf(now), false);
  PrintText(lock.console, ".", true);
}

int64_t HundredthsOfDay(const platform::CivilTime& t) {
  return ((t.hour * 60LL + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

}  // namespace

void DrawStartScreen(Lock& lock) {
  SetTextColors(lock.console, 7, 0);
  ClearScreen(lock.console);

  // The rising sweep; each tone waits for the one before it, so the screen
  // stays black until the ninth is queued.
  for (int hz = 4000; hz <= 20000; hz += 2000) PlayTone(lock.console, hz, 1);

  Window(lock, kTitleFrame, kTitleText, 1, 0, 0, 7);
  Window(lock, kBannerWindow, kBannerTitle, 4, 3, 0, 3);
  SetTextColors(lock.console, 0, 3);
  PrintAt(lock.console, kBannerLetters.row, kBannerLetters.column, kBanner1);
  PrintAt(lock.console, kBannerLetters.row + 1, kBannerLetters.column, kBanner2);
  PrintAt(lock.console, kBannerLetters.row + 2, kBannerLetters.column, kBanner3);
  PrintAt(lock.console, kBannerMotto.row, kBannerMotto.column,
          "Advanced Security Module for IBM comp.");

  Window(lock, kStatisticsWindow, "System Statistics Window", 4, 3, 7, 1);
  FillStatisticsWindow(lock);

  // Foreground 7 on background 15: border, title and interior all come out
  // light grey on light grey, a plain bar with a shadow.
  Window(lock, kClockBar, "3", 4, 3, 7, 15);
  ShowClockLine(lock);

  Window(lock, kAccessWindow, "Access Window : Enter Data", 1, 3, 0, 3);
  SetTextColors(lock.console, kPromptColours.foreground, kPromptColours.background);
  PrintAt(lock.console, kPrompt.row, kPrompt.column, "     || Please Enter Your Name ||   ");
}

// One reading for both texts, so the line never joins one moment's time to
// the next moment's date.
void ShowClockLine(Lock& lock) { PrintClockLine(lock, lock.host.clock().LocalTime()); }

void ShowClockLineChanges(Lock& lock) {
  platform::Screen& screen = lock.host.screen();
  const platform::CivilTime shown = lock.state.clock_shown;
  const platform::CivilTime now = lock.host.clock().LocalTime();
  // A redirected output gets the whole line every pass, as it always has;
  // so does a year of other than four digits, which moves the line's end.
  if (!screen.OutputIsConsole() || !FourDigitYear(shown) || !FourDigitYear(now)) {
    PrintClockLine(lock, now);
    return;
  }
  lock.state.clock_shown = now;
  SetTextColors(lock.console, kClockColours.foreground, kClockColours.background);
  if (!ClockTextsAlike(now, shown)) {
    lock.state.clock_turn_ns.reset();
    OverwriteCells(lock.console, kClockLine.row, kClockLine.column + kTimeOffset, TimeTextOf(now));
    if (now.day != shown.day || now.month != shown.month || now.year != shown.year)
      OverwriteCells(lock.console, kClockLine.row, kClockLine.column + kDateOffset,
                     DateTextOf(now));
  }
  // Where the line's own end leaves the cursor, for whatever prints next:
  // the idle limit's notice, the screen saver, an error report.
  MoveCursor(lock.console, kClockLine.row + 1, 1);
}

namespace {

// The first slot whose pass reads the clock line otherwise than it is
// shown, from the clock's readings.
int64_t FindClockLineTurn(Lock& lock, const PassGrid& grid, int64_t before) {
  auto& host = lock.host;
  const platform::CivilTime& shown = lock.state.clock_shown;
  const platform::CivilTime first = host.clock().LocalTimeAt(grid.EndOf(0));
  if (!ClockTextsAlike(first, shown)) return 0;
  // The clock reads in hundredths, and its texts can turn only at a half
  // second: the time, rounded to the nearest second, turns wherever a
  // second's latter half begins; the date, or the zone's offset, where a
  // second begins. The clock reaches a mark d hundredths after the reading
  // at the end of slot 0 less than a hundredth before that moment plus d
  // hundredths; the slots ending in that hundredth are read one by one.
  const int64_t read = HundredthsOfDay(first);
  for (int64_t mark = read - read % 50 + 50;; mark += 50) {
    const int64_t reached_ns = grid.EndOf(0) + (mark - read) * kNsPerHundredth;
    const int64_t surely = grid.FirstEndingFrom(reached_ns);
    for (int64_t slot = grid.FirstEndingFrom(reached_ns - kNsPerHundredth + 1); slot <= surely;
         ++slot) {
      if (slot >= before) return before;
      if (!ClockTextsAlike(host.clock().LocalTimeAt(grid.EndOf(slot)), shown)) return slot;
    }
  }
}

}  // namespace

int64_t ClockLineTurnSlot(Lock& lock, const PassGrid& grid, int64_t before) {
  // The turn found before stands while the line reads as it did and the
  // slots keep their grid (a stall starts a new one); one that has passed
  // with the line as it was (the time was set back) is looked for anew.
  std::optional<int64_t>& kept = lock.state.clock_turn_ns;
  if (kept && *kept >= grid.EndOf(0) && (*kept - grid.EndOf(0)) % grid.interval_ns == 0)
    return std::min(before, (*kept - grid.EndOf(0)) / grid.interval_ns);
  const int64_t slot = FindClockLineTurn(lock, grid, before);
  if (slot < before) kept = grid.EndOf(slot);
  return slot;
}

void DrawGaugeTrack(Lock& lock) {
  SetTextColors(lock.console, kGaugeColours.foreground, kGaugeColours.background);
  MoveCursor(lock.console, kGaugeTrack.row, kGaugeTrack.column);
  for (int i = 0; i < kGaugeCells + 1; ++i) PrintText(lock.console, "\xB0", false);
}

void ShowSiteLine(Lock& lock) {
  SetTextColors(lock.console, kSiteColours.foreground, kSiteColours.background);
  MoveCursor(lock.console, kSiteRow, kSiteColumn);
  // Centred under the access window; odd lengths round to the even column.
  const float length = static_cast<float>(TextLength(lock.state.site_line));
  const float column =
      (static_cast<float>(kSiteWidth) - length) / 2.0f + static_cast<float>(kSiteColumn);
  TabToColumn(lock.console, static_cast<int16_t>(std::nearbyint(column)));
  PrintText(lock.console, "", false);
  PrintText(lock.console, lock.state.site_line, true);
}

void ShowNotice(Lock& lock, const Text& text) {
  SetTextColors(lock.console, kStatusColours.foreground, kStatusColours.background);
  MoveCursor(lock.console, kStatusLine.row, kStatusLine.column);
  PrintText(lock.console, "\xFE", false);
  PrintText(lock.console, text, true);
}

}  // namespace vormak::lock
