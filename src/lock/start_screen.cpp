// The start-up screen: the title frame, the banner, the statistics, clock and
// access windows, the clock line, the name prompt, the gauge track and the
// site line, drawn in a fixed order on top of a cleared screen.
#include <cmath>

#include "console/console.h"
#include "console/tones.h"
#include "lock/parts.h"
#include "lock/state.h"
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

void Window(int16_t left, int16_t top, int16_t right, int16_t bottom, const Text& title,
            int16_t style, int16_t effects, int16_t foreground, int16_t background) {
  // The window values are set right before each call and passed by
  // reference, as the window routine expects.
  WindowValues& w = State().window;
  w = WindowValues{left, top, right, bottom, title, style, effects, foreground, background, 0};
  DrawWindow(w.left, w.top, w.right, w.bottom, w.title, w.borderStyle, w.effects, w.foreground,
             w.background, w.page);
}

void PrintAt(int row, int column, const Text& text) {
  MoveCursor(row, column);
  PrintText(text, true);
}

}  // namespace

void DrawStartScreen() {
  SetTextColors(7, 0);
  ClearScreen();

  // The rising sweep; each tone waits for the one before it, so the screen
  // stays black until the ninth is queued.
  for (int hz = 4000; hz <= 20000; hz += 2000) PlayTone(hz, 1);

  Window(2, 2, 78, 23, kTitleText, 1, 0, 0, 7);
  Window(5, 3, 45, 6, kBannerTitle, 4, 3, 0, 3);
  SetTextColors(0, 3);
  PrintAt(3, 5, kBanner1);
  PrintAt(4, 5, kBanner2);
  PrintAt(5, 5, kBanner3);
  PrintAt(6, 6, "Advanced Security Module for IBM comp.");

  Window(50, 3, 77, 20, "System Statistics Window", 4, 3, 7, 1);
  FillStatisticsWindow();

  // Foreground 7 on background 15: border, title and interior all come out
  // light grey on light grey, a plain bar with a shadow.
  Window(5, 10, 45, 10, "3", 4, 3, 7, 15);
  ShowClockLine();

  Window(5, 15, 45, 17, "Access Window : Enter Data", 1, 3, 0, 3);
  SetTextColors(0, 3);
  PrintAt(16, 6, "     || Please Enter Your Name ||   ");
}

void ShowClockLine() {
  SetTextColors(1, 15);
  MoveCursor(10, 6);
  PrintText("  It's now ", false);
  PrintText(TimeText(), false);
  PrintText(" on ", false);
  PrintText(DateText(), false);
  PrintText(".", true);
}

void DrawGaugeTrack() {
  SetTextColors(7, 1);
  MoveCursor(19, 50);
  for (int i = 0; i < 21; ++i) PrintText("\xB0", false);
}

void ShowSiteLine() {
  SetTextColors(1, 7);
  MoveCursor(21, 4);
  // Centred under the access window; odd lengths round to the even column.
  const float length = static_cast<float>(TextLength(State().site_line));
  const float column = (40.0f - length) / 2.0f + 4.0f;
  TabToColumn(static_cast<int16_t>(std::nearbyint(column)));
  PrintText("", false);
  PrintText(State().site_line, true);
}

void ShowNotice(const Text& text) {
  SetTextColors(6, 7);
  MoveCursor(23, 3);
  PrintText("\xFE", false);
  PrintText(text, true);
}

}  // namespace vormak::lock
