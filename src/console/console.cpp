// The text console: the current colours and attribute, the cursor, and the
// placement rules every printed character goes through.
//
// The cursor column runs from 1 to 81. Column 81 is the pending wrap: the
// previous glyph went into column 80, and the row is only left when the next
// glyph arrives (or a line end is asked for), so that a full row followed by
// a line end moves down one row, not two. The text viewport is rows 1 to 24;
// row 25 is reached only by moving there and never scrolls. Every row change
// that can scroll goes through MoveDownOneRow, and every scroll through
// ScrollViewportUp.
//
// With standard output redirected, nothing is written to the grid: glyphs go
// out as bytes and every line end as CR LF, while the cursor is tracked just
// as on the screen so that the fit rule and the tab make the same decisions.
#include "console/console.h"

#include <string>

#include "console/context.h"
#include "console/errors.h"
#include "console/tones.h"

namespace vormak {

namespace {

using platform::kCols;
using platform::kRows;

constexpr int kViewportRows = 24;
constexpr int kPendingWrap = kCols + 1;
constexpr int kTabWidth = 8;
constexpr uint8_t kBlank = ' ';

bool ToScreen(Console& console) { return console.host.screen().OutputIsConsole(); }

// A background of 8 to 15 loses its bright bit; blinking comes only from a
// foreground of 16 to 31.
uint8_t AttributeOf(int fg, int bg) {
  return static_cast<uint8_t>((fg & 15) + 16 * (bg & 7) + (fg >= 16 ? 128 : 0));
}

void BlankRow(Console& console, int row) {
  for (int col = 1; col <= kCols; ++col)
    console.host.screen().grid().at(row, col) = platform::Cell{kBlank, console.print.attribute};
}

// Rows 1 to 24 move up one row; row 24 comes in blank, row 25 is untouched.
void ScrollViewportUp(Console& console) {
  platform::Grid& grid = console.host.screen().grid();
  for (int row = 1; row < kViewportRows; ++row)
    for (int col = 1; col <= kCols; ++col) grid.at(row, col) = grid.at(row + 1, col);
  BlankRow(console, kViewportRows);
}

// Down one row inside the viewport; from row 24, and from row 25 below it,
// the viewport scrolls and the cursor lands on row 24.
void MoveDownOneRow(Console& console) {
  if (console.print.cursor_row < kViewportRows) {
    ++console.print.cursor_row;
    return;
  }
  if (ToScreen(console)) ScrollViewportUp(console);
  console.print.cursor_row = kViewportRows;
}

// The line end, and the wrap before a glyph in the pending-wrap column.
void EndLine(Console& console) {
  console.print.cursor_col = 1;
  MoveDownOneRow(console);
  if (!ToScreen(console)) console.host.screen().WriteOutput("\r\n");
}

void PutGlyph(Console& console, uint8_t ch) {
  if (console.print.cursor_col == kPendingWrap) EndLine(console);
  if (ToScreen(console)) {
    console.host.screen().grid().at(console.print.cursor_row, console.print.cursor_col) =
        platform::Cell{ch, console.print.attribute};
  } else {
    const char byte = static_cast<char>(ch);
    console.host.screen().WriteOutput(std::string_view(&byte, 1));
  }
  ++console.print.cursor_col;
}

// At least one blank, then on to the next tab stop (9, 17, ..., 81).
void PutTab(Console& console) {
  do {
    PutGlyph(console, kBlank);
  } while ((console.print.cursor_col - 1) % kTabWidth != 0);
}

void ClearViewport(Console& console) {
  if (ToScreen(console))
    for (int row = 1; row <= kViewportRows; ++row) BlankRow(console, row);
  console.print.cursor_row = 1;
  console.print.cursor_col = 1;
}

// From column 80 (or the pending wrap after it) right means the start of the
// next row, but never past row 24: this code does not scroll.
void CursorRight(Console& console) {
  if (console.print.cursor_col < kCols) {
    ++console.print.cursor_col;
  } else if (console.print.cursor_row < kViewportRows) {
    ++console.print.cursor_row;
    console.print.cursor_col = 1;
  }
}

void CursorLeft(Console& console) {
  if (console.print.cursor_col > 1) {
    --console.print.cursor_col;
  } else if (console.print.cursor_row >= 2 && console.print.cursor_row <= kViewportRows) {
    --console.print.cursor_row;
    console.print.cursor_col = kCols;
  }
}

void CursorUp(Console& console) {
  if (console.print.cursor_row >= 2 && console.print.cursor_row <= kViewportRows)
    --console.print.cursor_row;
}

void CursorDown(Console& console) {
  if (console.print.cursor_row < kViewportRows) ++console.print.cursor_row;
}

// Ten codes act; every other code, 8 among them, is shown as its glyph.
void PutChar(Console& console, uint8_t ch) {
  switch (ch) {
    case 7: SoundBell(console); return;
    case 9: PutTab(console); return;
    case 10:
    case 13: EndLine(console); return;
    case 11:
      console.print.cursor_row = 1;
      console.print.cursor_col = 1;
      return;
    case 12: ClearViewport(console); return;
    case 28: CursorRight(console); return;
    case 29: CursorLeft(console); return;
    case 30: CursorUp(console); return;
    case 31: CursorDown(console); return;
    default: PutGlyph(console, ch); return;
  }
}

// An item that does not fit into the rest of a row that already holds
// something starts on the next row; one longer than a row simply wraps.
void PrintItem(Console& console, const Text& item, bool line_end) {
  const auto length = static_cast<int64_t>(item.size());
  if (console.print.cursor_col > 1 && length > kPendingWrap - console.print.cursor_col)
    EndLine(console);
  for (char ch : item) PutChar(console, static_cast<uint8_t>(ch));
  if (line_end) EndLine(console);
}

bool InRange(std::optional<int> value, int low, int high) {
  return !value || (*value >= low && *value <= high);
}

}  // namespace

void SetTextColors(Console& console, std::optional<int> fg, std::optional<int> bg, Where where) {
  if (!fg && !bg) RaiseError(kIllegalFunctionCall, where);
  if (!InRange(fg, 0, 31) || !InRange(bg, 0, 15)) RaiseError(kIllegalFunctionCall, where);
  if (fg) console.print.foreground = *fg;
  if (bg) console.print.background = *bg;
  console.print.attribute = AttributeOf(console.print.foreground, console.print.background);
}

// An omitted column keeps the cursor's own column, the pending wrap
// included: only a column that is actually given has to lie on the row.
void MoveCursor(Console& console, std::optional<int> row, std::optional<int> column, Where where) {
  // An omitted column at the pending wrap is column 81, out of range.
  const int r = row.value_or(console.print.cursor_row);
  const int c = column.value_or(console.print.cursor_col);
  if (r < 1 || r > kRows || c < 1 || c > kCols) RaiseError(kIllegalFunctionCall, where);
  console.print.cursor_row = r;
  console.print.cursor_col = c;
}

void ClearScreen(Console& console) {
  ClearViewport(console);
  if (ToScreen(console)) BlankRow(console, kRows);
}

void PrintText(Console& console, const Text& text, bool line_end) {
  PrintItem(console, text, line_end);
}

void PrintInteger(Console& console, int16_t value, bool line_end) {
  PrintItem(console, FormatInteger(value) + ' ', line_end);
}

void PrintSingle(Console& console, float value, bool line_end) {
  PrintItem(console, FormatSingle(value) + ' ', line_end);
}

// The target column is taken modulo the row; a cursor already past it goes
// to the next row first.
void TabToColumn(Console& console, int16_t column) {
  int target = column - 1;
  if (target < 0) target = 0;
  target %= kCols;
  if (console.print.cursor_col - 1 > target) {
    EndLine(console);
    for (int k = 0; k < target; ++k) PutGlyph(console, kBlank);
    return;
  }
  while (console.print.cursor_col - 1 < target) PutGlyph(console, kBlank);
}

// The bell waits for the tones: the speaker is one device.
// The bell goes out through the console output: on the terminal as its
// bell, into a redirected output as the byte 07h.
void SoundBell(Console& console) {
  if (TonePlaying(console)) console.host.clock().SleepUntil(TonesEndNs(console));
  if (ToScreen(console))
    console.host.screen().Bell();
  else
    console.host.screen().WriteOutput("\a");
}

int CursorRow(const Console& console) { return console.print.cursor_row; }
int CursorColumn(const Console& console) { return console.print.cursor_col; }
uint8_t CurrentAttribute(const Console& console) { return console.print.attribute; }

// The error report's path. A line feed keeps the column; a redirected output
// gets the very bytes, so the report reads the same in a file.
void TeletypeOutput(Console& console, uint8_t ch) {
  const bool to_screen = ToScreen(console);
  if (!to_screen) {
    const char byte = static_cast<char>(ch);
    console.host.screen().WriteOutput(std::string_view(&byte, 1));
  }
  switch (ch) {
    case 13: console.print.cursor_col = 1; return;
    case 10: MoveDownOneRow(console); return;
    case 7:
      if (to_screen) SoundBell(console);
      return;
    default: break;
  }
  if (console.print.cursor_col == kPendingWrap) {
    console.print.cursor_col = 1;
    MoveDownOneRow(console);
  }
  if (to_screen)
    console.host.screen().grid().at(console.print.cursor_row, console.print.cursor_col) =
        platform::Cell{ch, console.print.attribute};
  ++console.print.cursor_col;
}

void ResetConsole(Console& console) { console.print = PrintState{}; }

}  // namespace vormak
