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

#include "console/errors.h"
#include "console/machine.h"
#include "console/tones.h"

namespace vormak {

namespace {

using platform::kCols;
using platform::kRows;

constexpr int kViewportRows = 24;
constexpr int kPendingWrap = kCols + 1;
constexpr int kTabWidth = 8;
constexpr uint8_t kBlank = ' ';

// Colours 7/0, the cursor at row 1, column 1.
struct ConsoleState {
  int foreground = 7;
  int background = 0;
  uint8_t attribute = 0x07;  // AttributeOf(7, 0)
  int cursor_row = 1;
  int cursor_col = 1;
};

ConsoleState console;

bool ToScreen() { return Machine().screen().OutputIsConsole(); }

// A background of 8 to 15 loses its bright bit; blinking comes only from a
// foreground of 16 to 31.
uint8_t AttributeOf(int fg, int bg) {
  return static_cast<uint8_t>((fg & 15) + 16 * (bg & 7) + (fg >= 16 ? 128 : 0));
}

void BlankRow(int row) {
  for (int col = 1; col <= kCols; ++col)
    Machine().screen().grid().at(row, col) = platform::Cell{kBlank, console.attribute};
}

// Rows 1 to 24 move up one row; row 24 comes in blank, row 25 is untouched.
void ScrollViewportUp() {
  platform::Grid& grid = Machine().screen().grid();
  for (int row = 1; row < kViewportRows; ++row)
    for (int col = 1; col <= kCols; ++col) grid.at(row, col) = grid.at(row + 1, col);
  BlankRow(kViewportRows);
}

// Down one row inside the viewport; from row 24, and from row 25 below it,
// the viewport scrolls and the cursor lands on row 24.
void MoveDownOneRow() {
  if (console.cursor_row < kViewportRows) {
    ++console.cursor_row;
    return;
  }
  if (ToScreen()) ScrollViewportUp();
  console.cursor_row = kViewportRows;
}

// The line end, and the wrap before a glyph in the pending-wrap column.
void EndLine() {
  console.cursor_col = 1;
  MoveDownOneRow();
  if (!ToScreen()) Machine().screen().WriteOutput("\r\n");
}

void PutGlyph(uint8_t ch) {
  if (console.cursor_col == kPendingWrap) EndLine();
  if (ToScreen()) {
    Machine().screen().grid().at(console.cursor_row, console.cursor_col) =
        platform::Cell{ch, console.attribute};
  } else {
    const char byte = static_cast<char>(ch);
    Machine().screen().WriteOutput(std::string_view(&byte, 1));
  }
  ++console.cursor_col;
}

// At least one blank, then on to the next tab stop (9, 17, ..., 81).
void PutTab() {
  do {
    PutGlyph(kBlank);
  } while ((console.cursor_col - 1) % kTabWidth != 0);
}

void ClearViewport() {
  if (ToScreen())
    for (int row = 1; row <= kViewportRows; ++row) BlankRow(row);
  console.cursor_row = 1;
  console.cursor_col = 1;
}

// From column 80 (or the pending wrap after it) right means the start of the
// next row, but never past row 24: this code does not scroll.
void CursorRight() {
  if (console.cursor_col < kCols) {
    ++console.cursor_col;
  } else if (console.cursor_row < kViewportRows) {
    ++console.cursor_row;
    console.cursor_col = 1;
  }
}

void CursorLeft() {
  if (console.cursor_col > 1) {
    --console.cursor_col;
  } else if (console.cursor_row >= 2 && console.cursor_row <= kViewportRows) {
    --console.cursor_row;
    console.cursor_col = kCols;
  }
}

void CursorUp() {
  if (console.cursor_row >= 2 && console.cursor_row <= kViewportRows) --console.cursor_row;
}

void CursorDown() {
  if (console.cursor_row < kViewportRows) ++console.cursor_row;
}

// Ten codes act; every other code, 8 among them, is shown as its glyph.
void PutChar(uint8_t ch) {
  switch (ch) {
    case 7: SoundBell(); return;
    case 9: PutTab(); return;
    case 10:
    case 13: EndLine(); return;
    case 11:
      console.cursor_row = 1;
      console.cursor_col = 1;
      return;
    case 12: ClearViewport(); return;
    case 28: CursorRight(); return;
    case 29: CursorLeft(); return;
    case 30: CursorUp(); return;
    case 31: CursorDown(); return;
    default: PutGlyph(ch); return;
  }
}

// An item that does not fit into the rest of a row that already holds
// something starts on the next row; one longer than a row simply wraps.
void PrintItem(const Text& item, bool line_end) {
  const auto length = static_cast<int64_t>(item.size());
  if (console.cursor_col > 1 && length > kPendingWrap - console.cursor_col) EndLine();
  for (char ch : item) PutChar(static_cast<uint8_t>(ch));
  if (line_end) EndLine();
}

bool InRange(std::optional<int> value, int low, int high) {
  return !value || (*value >= low && *value <= high);
}

}  // namespace

void SetTextColors(std::optional<int> fg, std::optional<int> bg, Where where) {
  if (!fg && !bg) RaiseError(kIllegalFunctionCall, where);
  if (!InRange(fg, 0, 31) || !InRange(bg, 0, 15)) RaiseError(kIllegalFunctionCall, where);
  if (fg) console.foreground = *fg;
  if (bg) console.background = *bg;
  console.attribute = AttributeOf(console.foreground, console.background);
}

// An omitted column keeps the cursor's own column, the pending wrap
// included: only a column that is actually given has to lie on the row.
void MoveCursor(std::optional<int> row, std::optional<int> column, Where where) {
  // An omitted column at the pending wrap is column 81, out of range.
  const int r = row.value_or(console.cursor_row);
  const int c = column.value_or(console.cursor_col);
  if (r < 1 || r > kRows || c < 1 || c > kCols) RaiseError(kIllegalFunctionCall, where);
  console.cursor_row = r;
  console.cursor_col = c;
}

void ClearScreen() {
  ClearViewport();
  if (ToScreen()) BlankRow(kRows);
}

void PrintText(const Text& text, bool line_end) { PrintItem(text, line_end); }

void PrintInteger(int16_t value, bool line_end) { PrintItem(FormatInteger(value) + ' ', line_end); }

void PrintSingle(float value, bool line_end) { PrintItem(FormatSingle(value) + ' ', line_end); }

// The target column is taken modulo the row; a cursor already past it goes
// to the next row first.
void TabToColumn(int16_t column) {
  int target = column - 1;
  if (target < 0) target = 0;
  target %= kCols;
  if (console.cursor_col - 1 > target) {
    EndLine();
    for (int k = 0; k < target; ++k) PutGlyph(kBlank);
    return;
  }
  while (console.cursor_col - 1 < target) PutGlyph(kBlank);
}

// The bell waits for the tones: the speaker is one device.
// The bell goes out through the console output: on the terminal as its
// bell, into a redirected output as the byte 07h.
void SoundBell() {
  if (TonePlaying()) Machine().clock().SleepUntil(TonesEndNs());
  if (ToScreen())
    Machine().screen().Bell();
  else
    Machine().screen().WriteOutput("\a");
}

int CursorRow() { return console.cursor_row; }
int CursorColumn() { return console.cursor_col; }
uint8_t CurrentAttribute() { return console.attribute; }

// The error report's path. A line feed keeps the column; a redirected output
// gets the very bytes, so the report reads the same in a file.
void TeletypeOutput(uint8_t ch) {
  const bool to_screen = ToScreen();
  if (!to_screen) {
    const char byte = static_cast<char>(ch);
    Machine().screen().WriteOutput(std::string_view(&byte, 1));
  }
  switch (ch) {
    case 13: console.cursor_col = 1; return;
    case 10: MoveDownOneRow(); return;
    case 7:
      if (to_screen) SoundBell();
      return;
    default: break;
  }
  if (console.cursor_col == kPendingWrap) {
    console.cursor_col = 1;
    MoveDownOneRow();
  }
  if (to_screen)
    Machine().screen().grid().at(console.cursor_row, console.cursor_col) =
        platform::Cell{ch, console.attribute};
  ++console.cursor_col;
}

void ResetConsole() { console = ConsoleState{}; }

}  // namespace vormak
