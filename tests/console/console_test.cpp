/*
 * Checks how printed items, cursor moves, colours, scrolling and the bell act on a screen of 25
 * rows by 80 columns, and what reaches a redirected output instead. The fixture tests start a
 * console on a fake host, fill the grid with a known pattern, make calls and then compare cells
 * and cursor; tables that share one console restore the pattern before each case. Column 81 stands
 * throughout for a pending wrap: column 80 has been written and the next glyph starts a new row.
 * The error tests use a fresh console for each call, catch the exit that follows the report and
 * compare the state left behind. The redirected tests turn the console flag off before starting
 * the program and compare the bytes written.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/context.h"
#include "console/frame.h"
#include "console/tones.h"
#include "platform/fake/fake_host.h"
#include "support/lock_run.h"

namespace vormak {
namespace {

using platform::Cell;
using platform::Grid;

// Cells the console has not touched keep this mark.
constexpr Cell kMark{'.', 0x4F};

class ConsoleTest : public ::testing::Test {
 protected:
  // The marks go in after StartProgram, so that nothing the start leaves on the screen can be
  // taken for the work of a test.
  void SetUp() override {
    StartProgram(console_);
    fake_.grid().cells.fill(kMark);
  }
  // Row and column, where column 81 is reached by printing into column 80.
  void PlaceCursor(int row, int col) {
    // MoveCursor refuses column 81, so that state is made by printing one glyph into column 80.
    // This leaves a "#" in that cell, which a caller comparing the row must allow for.
    if (col <= 80) {
      MoveCursor(console_, row, col);
      return;
    }
    MoveCursor(console_, row, 80);
    PrintText(console_, "#", false);
  }
  // Reads count cells from col on. A count of 0 gives an empty range, which the TabToColumn test
  // relies on when the cursor is already at its target.
  std::string Row(int row, int col = 1, int count = 80) const {
    return testing::RowBytes(fake_.grid(), row, col, col + count - 1);
  }
  // Must be declared before console_, which is built on it: members are made in this order and
  // destroyed in the reverse one.
  platform::FakeHost fake_;
  Console console_{fake_};
};

// --- Placement of printed items --------------------------------------------

struct Shown {
  int row, col;
  std::string text;
};

// One print from a given position, with the cursor and the cells expected afterwards. An end_col
// of 81 means the wrap is still pending. A "." in a shown text is an untouched cell, so a trailing
// one proves that the item stopped where it should.
struct PlacementCase {
  const char* name;
  int row, col;
  std::function<void()> print;
  int end_row, end_col;
  std::vector<Shown> shown;
};

// An item that would run past column 80 starts on the next row, unless it already stands in column
// 1. Five glyphs from column 76 end at 76 + 5 - 1 = 80 and stay; from column 77 they would end at
// 81, so they land on row 11 and the cursor stops in column 6. Codes that only move the cursor
// count as well: two codes 28 and "ab" are four bytes, and 78 + 4 - 1 = 81 sends them on. That
// literal is written in two pieces because "\x1cab" would be read as one hex escape.
TEST_F(ConsoleTest, PrintedItemsLandByTheFitAndWrapRules) {
  // Exactly one full row, which leaves the wrap pending; a line end after it therefore goes down
  // one row, not two.
  const std::string row80(80, 'x');
  // Five glyphs more than a row. No row can hold it, so it wraps inside the item: from column 5 it
  // first moves to row 4, fills it and ends on row 5 with the cursor in column 6.
  const std::string row85 = row80 + "yyyyy";
  // clang-format off
  const std::vector<PlacementCase> cases = {
      {"fits into columns 76-80", 10, 76, [&] { PrintText(console_, "abcde", false); },
       10, 81, {{10, 76, "abcde"}, {11, 1, "."}}},
      {"too long for column 77: next row", 10, 77,
       [&] { PrintText(console_, "abcde", false); }, 11, 6,
       {{11, 1, "abcde"}, {10, 77, "...."}}},
      {"full row then line end: one row down", 5, 1,
       [&] { PrintText(console_, row80, true); }, 6, 1, {{5, 1, row80}, {6, 1, "."}}},
      {"wrap inside an item from column 1", 3, 1,
       [&] { PrintText(console_, row85, false); }, 4, 6,
       {{3, 1, row80}, {4, 1, "yyyyy."}}},
      {"long item from column 5: next row, then wraps", 3, 5,
       [&] { PrintText(console_, row85, false); }, 5, 6,
       {{3, 5, "."}, {4, 1, row80}, {5, 1, "yyyyy."}}},
      {"pending wrap: the next item starts a row", 7, 80,
       [&] { PrintText(console_, "a", false); PrintText(console_, "b", false); }, 8, 2,
       {{7, 80, "a"}, {8, 1, "b."}}},
      {"empty text keeps a pending wrap", 7, 80,
       [&] { PrintText(console_, "a", false); PrintText(console_, "", false); }, 7, 81,
       {{7, 80, "a"}, {8, 1, "."}}},
      {"empty text with line end only ends the line", 7, 5,
       [&] { PrintText(console_, "", true); }, 8, 1, {{7, 5, "."}}},
      {"action codes count for the fit", 4, 78,
       [&] { PrintText(console_, "\x1c\x1c" "ab", false); }, 5, 5,
       {{4, 78, "..."}, {5, 1, "..ab."}}},
      {"code 8 is a glyph", 2, 10, [&] { PrintText(console_, "a\bb", false); }, 2, 13,
       {{2, 10, "a\bb."}}},
      {"tab from column 1 puts 8 blanks", 6, 1,
       [&] { PrintText(console_, "\tz", false); }, 6, 10, {{6, 1, "        z."}}},
      {"tab from column 3 stops at 9", 6, 3, [&] { PrintText(console_, "\tz", false); },
       6, 10, {{6, 1, "..      z."}}},
      {"tab from column 80 puts one blank", 6, 80,
       [&] { PrintText(console_, "\t", false); }, 6, 81, {{6, 79, ". "}}},
      {"tab on a pending wrap wraps first", 6, 1,
       [&] { PrintText(console_, row80 + "\t", false); }, 7, 9,
       {{6, 1, row80}, {7, 1, "        ."}}},
      {"codes 13 and 10 end the line", 8, 5,
       [&] { PrintText(console_, "a\rb\nc", false); }, 10, 2,
       {{8, 5, "a."}, {9, 1, "b."}, {10, 1, "c."}}},
      {"code 11 goes home", 8, 5, [&] { PrintText(console_, "\x0bq", false); }, 1, 2,
       {{1, 1, "q."}, {8, 5, "."}}},
      {"code 7 writes no cell", 8, 5, [&] { PrintText(console_, "\a", false); }, 8, 5,
       {{8, 5, "."}}},
      {"integer: sign, digits, blank", 3, 1,
       [&] { PrintInteger(console_, 640, false); }, 3, 6, {{3, 1, " 640 ."}}},
      {"negative integer", 3, 1, [&] { PrintInteger(console_, -5, false); }, 3, 4,
       {{3, 1, "-5 ."}}},
      {"the trailing blank counts for the fit", 3, 77,
       [&] { PrintInteger(console_, 640, false); }, 4, 6, {{4, 1, " 640 ."}}},
      {"single with line end", 3, 1, [&] { PrintSingle(console_, 37, true); }, 4, 1,
       {{3, 1, " 37 ."}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one grid, so what the previous case printed has to be covered before this
    // one looks for untouched cells.
    fake_.grid().cells.fill(kMark);
    MoveCursor(console_, c.row, c.col);
    c.print();
    EXPECT_EQ(CursorRow(console_), c.end_row);
    EXPECT_EQ(CursorColumn(console_), c.end_col);
    for (const auto& s : c.shown)
      EXPECT_EQ(Row(s.row, s.col, static_cast<int>(s.text.size())), s.text)
          << "row " << s.row << ", column " << s.col;
  }
}

// The attribute is background times 16 plus foreground, here 1 * 16 + 14 = 0x1E. Code 8 must
// appear as a glyph and not step the cursor back, so the second glyph lands in column 41.
TEST_F(ConsoleTest, GlyphsTakeTheCurrentAttribute) {
  SetTextColors(console_, 14, 1);
  MoveCursor(console_, 12, 40);
  PrintText(console_, "\x08\xB0", false);
  EXPECT_EQ(fake_.grid().at(12, 40), (Cell{0x08, 0x1E}));
  EXPECT_EQ(fake_.grid().at(12, 41), (Cell{0xB0, 0x1E}));
  EXPECT_EQ(fake_.grid().at(12, 42), kMark);
}

// --- Cursor codes -----------------------------------------------------------

TEST_F(ConsoleTest, CursorCodesMoveWithinTheViewport) {
  struct Case {
    char code;
    int row, col, end_row, end_col;
  };
  // Codes 28 to 31 move right, left, up and down. Sideways moves run on between rows within rows 1
  // to 24: right from 5,80 gives 6,1 and left from 5,1 gives 4,80, while the corners 1,1 and 24,80
  // hold the cursor. Row 25 lies outside that area: there the cursor moves only sideways, stops at
  // both ends, and ignores up and down.
  const Case cases[] = {
      {28, 5, 10, 5, 11}, {28, 5, 80, 6, 1},    {28, 23, 80, 24, 1}, {28, 24, 80, 24, 80},
      {28, 25, 3, 25, 4}, {28, 25, 80, 25, 80}, {28, 5, 81, 6, 1},   {29, 5, 10, 5, 9},
      {29, 5, 1, 4, 80},  {29, 24, 1, 23, 80},  {29, 1, 1, 1, 1},    {29, 25, 1, 25, 1},
      {29, 25, 5, 25, 4}, {29, 5, 81, 5, 80},   {30, 2, 7, 1, 7},    {30, 24, 7, 23, 7},
      {30, 1, 7, 1, 7},   {30, 25, 7, 25, 7},   {31, 23, 7, 24, 7},  {31, 1, 7, 2, 7},
      {31, 24, 7, 24, 7}, {31, 25, 7, 25, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << int{c.code} << " at " << c.row << "," << c.col);
    fake_.grid().cells.fill(kMark);
    // A copy of the marked grid: a cursor code may move the cursor but must change no cell, not
    // even by scrolling at row 24.
    Grid expected = fake_.grid();
    std::string item(1, c.code);
    int col = c.col;
    if (col == 81) {
      // A lone code would be moved off column 81 by the fit rule: a full row
      // of glyphs in the same item makes the pending wrap.
      item = std::string(80, '#') + item;
      col = 1;
      // The glyphs that make the pending wrap do change the row, so they are entered in the
      // expected grid, which leaves the code itself to account for nothing. The item of 81 bytes
      // has to start in column 1, where the fit rule doesn't move it.
      for (int k = 1; k <= 80; ++k) expected.at(c.row, k) = Cell{'#', CurrentAttribute(console_)};
    }
    MoveCursor(console_, c.row, col);
    PrintText(console_, item, false);
    EXPECT_EQ(CursorRow(console_), c.end_row);
    EXPECT_EQ(CursorColumn(console_), c.end_col);
    EXPECT_EQ(testing::GridDifference(fake_.grid(), expected), "");
  }
}

// Code 12 blanks rows 1 to 24 in the current colours, 1 * 16 + 7 = 0x17, and homes the cursor.
// Starting from 20,30 shows that the place of the cursor doesn't limit what is blanked.
TEST_F(ConsoleTest, FormFeedBlanksTheViewportOnly) {
  SetTextColors(console_, 7, 1);
  MoveCursor(console_, 20, 30);
  PrintText(console_, "\x0c", false);
  EXPECT_EQ(CursorRow(console_), 1);
  EXPECT_EQ(CursorColumn(console_), 1);
  for (int row = 1; row <= 24; ++row)
    for (int col = 1; col <= 80; ++col)
      ASSERT_EQ(fake_.grid().at(row, col), (Cell{' ', 0x17})) << row << "," << col;
  EXPECT_EQ(Row(25), std::string(80, '.'));
}

// Unlike code 12 in a printed text, ClearScreen takes row 25 as well, so the loop goes over the
// whole grid.
TEST_F(ConsoleTest, ClearScreenBlanksAllRowsInTheCurrentAttribute) {
  SetTextColors(console_, 14, 1);
  MoveCursor(console_, 25, 80);
  ClearScreen(console_);
  EXPECT_EQ(CursorRow(console_), 1);
  EXPECT_EQ(CursorColumn(console_), 1);
  for (const Cell& cell : fake_.grid().cells) ASSERT_EQ(cell, (Cell{' ', 0x1E}));
}

// --- Line end and scrolling -------------------------------------------------

class ScrollTest : public ConsoleTest {
 protected:
  // Row r holds the letter 'A' + r - 1 in every column: row 24 'X', 25 'Y'.
  void SetUp() override {
    // The base SetUp starts the program again and refills the grid, which lets a test call SetUp
    // between its cases to get a fresh screen.
    ConsoleTest::SetUp();
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col)
        fake_.grid().at(row, col) = Cell{static_cast<uint8_t>('A' + row - 1), 0x07};
    // Differs from the 0x07 of the letters, so ExpectRows can tell that a row blanked by a scroll
    // took the current colours and not those of the row it replaced.
    SetTextColors(console_, 7, 1);
  }
  // One letter per row, ' ' for a row blanked by the scroll.
  void ExpectRows(const std::string& letters) const {
    // letters needs one character for each of the 25 rows, row 1 first. The attribute is checked
    // only on blank rows, and there only in column 1.
    for (int row = 1; row <= 25; ++row) {
      const char letter = letters[row - 1];
      EXPECT_EQ(Row(row), std::string(80, letter)) << "row " << row;
      if (letter == ' ') {
        EXPECT_EQ(fake_.grid().at(row, 1).attr, 0x17) << "row " << row;
      }
    }
  }
};

TEST_F(ScrollTest, LineEndScrollsRowsOneTo24FromRows24And25) {
  // From row 23 the cursor just goes down to 24. From row 24, rows 1 to 24 move up: A is lost, row
  // 24 becomes blank and Y stays on row 25. A line end on row 25 scrolls the same rows and brings
  // the cursor back to row 24.
  const struct {
    int row;
    const char* rows_after;
  } cases[] = {
      {23, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {24, "BCDEFGHIJKLMNOPQRSTUVWX Y"},
      {25, "BCDEFGHIJKLMNOPQRSTUVWX Y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "line end on row " << c.row);
    SetUp();
    MoveCursor(console_, c.row, 40);
    PrintText(console_, "", true);
    EXPECT_EQ(CursorRow(console_), 24);
    EXPECT_EQ(CursorColumn(console_), 1);
    ExpectRows(c.rows_after);
  }
}

// The first 80 glyphs fill row 24 without scrolling; only the 81st forces the wrap. The full row
// then moves up to row 23 and the last glyph stands alone on the blanked row 24. W on row 22 shows
// that there was one scroll and no more.
TEST_F(ScrollTest, WrapOnRow24ScrollsOnce) {
  MoveCursor(console_, 24, 1);
  PrintText(console_, std::string(81, 'z'), false);
  EXPECT_EQ(Row(22), std::string(80, 'W'));
  EXPECT_EQ(Row(23), std::string(80, 'z'));
  EXPECT_EQ(Row(24), "z" + std::string(79, ' '));
  EXPECT_EQ(Row(25), std::string(80, 'Y'));
  EXPECT_EQ(CursorRow(console_), 24);
  EXPECT_EQ(CursorColumn(console_), 2);
}

// A 79-character line at row 23, column 3 starts on row 24 and its line end
// scrolls it up to row 23, taking everything above along.
TEST_F(ScrollTest, LongLineFromRow23EndsUpOnRow23) {
  // From column 3 the line would end at 3 + 79 - 1 = 81, one column too far, so the fit rule moves
  // it to row 24 before anything is written.
  MoveCursor(console_, 23, 3);
  PrintText(console_, std::string(79, 'g'), true);
  EXPECT_EQ(Row(21), std::string(80, 'V'));
  EXPECT_EQ(Row(22), std::string(80, 'W'));
  // The closing X is row 24's own letter in column 80, which the 79 glyphs didn't reach, and which
  // then moved up with them.
  EXPECT_EQ(Row(23), std::string(79, 'g') + "X");
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(Row(25), std::string(80, 'Y'));
  EXPECT_EQ(CursorRow(console_), 24);
  EXPECT_EQ(CursorColumn(console_), 1);
}

// --- Tab to a column --------------------------------------------------------

TEST_F(ConsoleTest, TabToColumnPutsBlanksOrStartsANewRow) {
  // A column below 1 counts as 1, and one above 80 is brought into 1 to 80 in steps of 80: 85
  // gives 5, 81 gives 1, and 32767 gives 32766 mod 80 + 1 = 47. If the result lies left of the
  // cursor, the blanks start on the next row: from column 30, a tab to 10 ends at 11,10. A target
  // equal to the current column writes nothing.
  const struct {
    int col;
    int16_t n;
    bool next_row;
    int end_col;
  } cases[] = {
      {4, 4, false, 4}, {30, 10, true, 10},    {5, 0, true, 1},      {5, 1, true, 1},
      {1, 0, false, 1}, {1, 80, false, 80},    {3, 81, true, 1},     {3, 85, false, 5},
      {3, -7, true, 1}, {3, 32767, false, 47}, {3, -32768, true, 1}, {81, 80, true, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "TabToColumn(console_, " << c.n << ") from column " << c.col);
    fake_.grid().cells.fill(kMark);
    PlaceCursor(10, c.col);
    TabToColumn(console_, c.n);
    const int row = c.next_row ? 11 : 10;
    // On the same row the blanks begin where the cursor stood, on a new row in column 1. They end
    // one column before the target, so their number is end_col - first_blank.
    const int first_blank = c.next_row ? 1 : std::min(c.col, 80);
    EXPECT_EQ(CursorRow(console_), row);
    EXPECT_EQ(CursorColumn(console_), c.end_col);
    EXPECT_EQ(Row(row, first_blank, c.end_col - first_blank),
              std::string(c.end_col - first_blank, ' '));
    if (c.end_col <= 80) {
      // The cursor stops on the target column without blanking it.
      EXPECT_EQ(fake_.grid().at(row, c.end_col), kMark);
    }
  }
}

// --- Colours ----------------------------------------------------------------

TEST_F(ConsoleTest, AttributeFollowsTheColours) {
  // Foreground bit 16 becomes the top bit of the attribute, and only the low three bits of the
  // background count. So 31 on 15 gives 0x80 + 7 * 16 + 15 = 0xFF, 16 on 0 gives 0x80, and 0 on 8
  // is the same as 0 on 0.
  const struct {
    int fg, bg;
    uint8_t attr;
  } cases[] = {
      {1, 15, 0x71}, {16, 0, 0x80}, {15, 1, 0x1F},  {7, 1, 0x17}, {0, 3, 0x30},
      {6, 7, 0x76},  {7, 0, 0x07},  {31, 15, 0xFF}, {0, 8, 0x00},
  };
  for (const auto& c : cases) {
    SetTextColors(console_, c.fg, c.bg);
    EXPECT_EQ(CurrentAttribute(console_), c.attr) << c.fg << "/" << c.bg;
  }
  EXPECT_EQ(fake_.grid().cells[0], kMark) << "colours alone change no cell";
}

TEST_F(ConsoleTest, AnOmittedColourIsKept) {
  SetTextColors(console_, 14, 2);
  SetTextColors(console_, kKeep, 1);
  EXPECT_EQ(CurrentAttribute(console_), 0x1E);
  // 20 is 16 + 4, which gives 0x80 and 4; the background 1 kept from the call before adds 0x10,
  // hence 0x94.
  SetTextColors(console_, 20, kKeep);
  EXPECT_EQ(CurrentAttribute(console_), 0x94);
}

TEST_F(ConsoleTest, AnOmittedCursorArgumentIsKept) {
  // Both values are set away from their defaults first, so an omitted argument that fell back to 1
  // would show.
  MoveCursor(console_, 25, 80);
  MoveCursor(console_, kKeep, 3);
  EXPECT_EQ(CursorRow(console_), 25);
  EXPECT_EQ(CursorColumn(console_), 3);
  MoveCursor(console_, 7, kKeep);
  EXPECT_EQ(CursorRow(console_), 7);
  EXPECT_EQ(CursorColumn(console_), 3);
}

// --- Illegal arguments ------------------------------------------------------

struct AfterReport {
  int code, row, col;
  uint8_t attr;
  // Compares all four members, so a single expectation covers error code, cursor and colours.
  bool operator==(const AfterReport&) const = default;
};

// googletest uses this to print a failed comparison in readable form. The cast keeps the attribute
// from being printed as a character.
std::ostream& operator<<(std::ostream& os, const AfterReport& a) {
  return os << "error " << a.code << ", cursor " << a.row << "," << a.col << ", attribute "
            << int{a.attr};
}

// Runs call from a known state and returns the state after the error report.
// Comparing with a plain RaiseError(5) from the same state shows that the
// failing call changed nothing before it raised its error, whatever the
// report itself does.
AfterReport RunToReport(const std::function<void(Console&)>& call) {
  // A host and console of its own for each call, so an error recorded by one call can't pass for
  // the result of the next.
  platform::FakeHost fake;
  Console console(fake);
  fake.output_is_console = false;  // the report needs no key
  StartProgram(console);
  SetTextColors(console, 14, 1);
  MoveCursor(console, 5, 7);
  try {
    // The error report ends the program by throwing ProgramExit; catching it here keeps the
    // console alive to be read. A call that wrongly succeeds returns normally and shows up through
    // its error code 0.
    call(console);
  } catch (const platform::ProgramExit&) {
  }
  return {RecordedErrorCode(console), CursorRow(console), CursorColumn(console),
          CurrentAttribute(console)};
}

TEST(ConsoleErrorTest, IllegalColoursAndPositionsFailWithNothingChanged) {
  const AfterReport expected = RunToReport([](Console&) { RaiseError(5); });
  // Without this check a baseline that recorded no error would match every call that also raised
  // none, and the table would prove nothing.
  ASSERT_EQ(expected.code, 5);
  // Pairs of one valid and one illegal value show that both are checked before either is stored:
  // with foreground 3 and background -1 the foreground must stay 14. Foreground 256 would turn
  // into a legal 0 if it were cut to a byte before the check.
  const std::vector<std::pair<const char*, std::function<void(Console&)>>> calls = {
      {"colours, both omitted", [](Console& console) { SetTextColors(console, kKeep, kKeep); }},
      {"foreground 32", [](Console& console) { SetTextColors(console, 32, 0); }},
      {"background 16", [](Console& console) { SetTextColors(console, 0, 16); }},
      {"foreground -1", [](Console& console) { SetTextColors(console, -1, 0); }},
      {"background -1, foreground valid", [](Console& console) { SetTextColors(console, 3, -1); }},
      {"foreground 256", [](Console& console) { SetTextColors(console, 256, kKeep); }},
      {"row 26", [](Console& console) { MoveCursor(console, 26, 1); }},
      {"row 0", [](Console& console) { MoveCursor(console, 0, 1); }},
      {"column 81", [](Console& console) { MoveCursor(console, 10, 81); }},
      {"column 0", [](Console& console) { MoveCursor(console, 10, 0); }},
      {"row 26, column omitted", [](Console& console) { MoveCursor(console, 26, kKeep); }},
      {"column 81, row omitted", [](Console& console) { MoveCursor(console, kKeep, 81); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(RunToReport(call), expected) << name;
}

// After a glyph in column 80 the cursor stands at the pending wrap, column
// 81: an omitted column is that column, which no move may take. A failing
// move leaves the state as a plain error 5 from the same place does.
AfterReport RunAtPendingWrap(const std::function<void(Console&)>& call) {
  platform::FakeHost fake;
  Console console(fake);
  fake.output_is_console = false;  // the report needs no key
  StartProgram(console);
  SetTextColors(console, 14, 1);
  MoveCursor(console, 4, 1);
  // Eighty glyphs from column 1 fill row 4 exactly and leave the wrap pending, with the cursor
  // still on row 4.
  PrintText(console, Text(80, 'x'), false);
  EXPECT_EQ(CursorColumn(console), 81);
  try {
    call(console);
  } catch (const platform::ProgramExit&) {
  }
  return {RecordedErrorCode(console), CursorRow(console), CursorColumn(console),
          CurrentAttribute(console)};
}

TEST(ConsoleErrorTest, AnOmittedColumnAtThePendingWrapIsOutOfRange) {
  const AfterReport failed = RunAtPendingWrap([](Console&) { RaiseError(5); });
  ASSERT_EQ(failed.code, 5);
  // Keeping the column means keeping 81, so the first two moves fail even though row 9 is legal.
  // Giving a column is enough to leave the pending wrap: with the row omitted the cursor goes to
  // 4,5 with no error and the colours unchanged.
  const struct {
    const char* name;
    std::optional<int> row, col;
    AfterReport after;
  } cases[] = {
      {"row given, column omitted", 9, kKeep, failed},
      {"both omitted", kKeep, kKeep, failed},
      {"column given", kKeep, 5, {0, 4, 5, 0x1E}},
      {"both given", 9, 80, {0, 9, 80, 0x1E}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RunAtPendingWrap([&](Console& console) { MoveCursor(console, c.row, c.col); }),
              c.after)
        << c.name;
}

// The largest and smallest legal values, the counterpart of the illegal ones just beyond them in
// the error table.
TEST_F(ConsoleTest, EdgePositionsAndColoursAreLegal) {
  MoveCursor(console_, 25, 80);
  MoveCursor(console_, 1, 1);
  SetTextColors(console_, 31, 15);
  SetTextColors(console_, 0, 0);
  EXPECT_EQ(RecordedErrorCode(console_), 0);
}

// --- Bell -------------------------------------------------------------------

TEST_F(ConsoleTest, BellWaitsForTheTonesToEnd) {
  // With no tone sounding there is nothing to wait for, so the fake clock stays at 0.
  SoundBell(console_);
  EXPECT_EQ(fake_.bells, 1);
  EXPECT_EQ(fake_.MonotonicNs(), 0);

  PlayTone(console_, 1000, 2);  // 66 periods
  // PlayTone returns while its tone still sounds, and it is the bell that waits: the clock must
  // have moved by the tone's 66 periods when it rings.
  SoundBell(console_);
  EXPECT_EQ(fake_.bells, 2);
  EXPECT_EQ(fake_.MonotonicNs(), TonePeriodsToNs(66));

  PlayTone(console_, 1000, 1);
  MoveCursor(console_, 3, 3);
  PrintText(console_, "\a", false);
  EXPECT_EQ(fake_.bells, 3);
  // Code 7 in a printed text waits in the same way. The second tone began when the first had
  // ended, so its 33 periods are added to the 66.
  EXPECT_EQ(fake_.MonotonicNs(), TonePeriodsToNs(66) + TonePeriodsToNs(33));
}

// --- Redirected standard output ----------------------------------------------

TEST(ConsoleRedirectedTest, PrintingWritesBytesWithCrLfLineEnds) {
  platform::FakeHost fake;
  Console console(fake);
  fake.output_is_console = false;
  StartProgram(console);
  fake.grid().cells.fill(kMark);
  const Grid before = fake.grid();

  // Colours, clearing and cursor moves leave no bytes in the output; they only change the state
  // that later prints use to decide on wraps and blanks.
  SetTextColors(console, 7, 1);
  ClearScreen(console);
  PrintText(console, "ab", true);
  PrintInteger(console, 640, false);
  PrintText(console, "c\rd\ne", true);
  MoveCursor(console, 3, 78);
  PrintText(console, "fgh", false);
  PrintText(console, "i", false);  // after column 80: a new row first
  MoveCursor(console, 5, 1);
  PrintText(console, std::string(81, 'x'), false);  // wraps
  PrintText(console, "\tz", false);
  TabToColumn(console, 5);
  PrintText(console, "\x0c", false);

  // The cursor is still tracked, and decides where line ends go. "fgh" fills columns 78 to 80, so
  // "i" is preceded by CR LF, and so is the 81st x. That x leaves the cursor in column 2, from
  // where the tab needs 7 blanks to reach 9. After "z" the cursor is in column 10, so
  // TabToColumn(5) starts a new line and writes 4 blanks. The form feed adds no bytes but homes
  // the cursor.
  const std::string expected = "ab\r\n 640 c\r\nd\r\ne\r\nfgh\r\ni" + std::string(80, 'x') +
                               "\r\nx" + "       z" + "\r\n    ";
  EXPECT_EQ(fake.output, expected);
  EXPECT_EQ(testing::GridDifference(fake.grid(), before), "");
  EXPECT_EQ(CursorRow(console), 1);
  EXPECT_EQ(CursorColumn(console), 1);
}

// With standard output redirected the bell is the byte 07h in the output,
// after any tone that still sounds; the terminal's bell is not rung.
TEST(ConsoleRedirectedTest, TheBellIsByte07hInTheOutput) {
  const struct {
    const char* name;
    std::function<void(Console&)> call;
    std::string output;
    // The fake clock after the call: 0 if there was nothing to wait for, otherwise the full length
    // of the tone.
    int64_t ends_at_ns;
  } cases[] = {
      {"SoundBell", [](Console& console) { SoundBell(console); }, "\a", 0},
      {"after a tone",
       [](Console& console) {
         PlayTone(console, 1000, 2);
         SoundBell(console);
       },
       "\a", TonePeriodsToNs(66)},
      {"code 7 in a printed text", [](Console& console) { PrintText(console, "a\ab", true); },
       "a\ab\r\n", 0},
  };
  for (const auto& c : cases) {
    platform::FakeHost fake;
    Console console(fake);
    fake.output_is_console = false;
    StartProgram(console);
    c.call(console);
    EXPECT_EQ(fake.output, c.output) << c.name;
    EXPECT_EQ(fake.bells, 0) << c.name;
    EXPECT_EQ(fake.MonotonicNs(), c.ends_at_ns) << c.name;
  }
}

TEST(ConsoleRedirectedTest, TeletypeOutputWritesTheBytesThemselves) {
  platform::FakeHost fake;
  Console console(fake);
  fake.output_is_console = false;
  StartProgram(console);
  const Grid before = fake.grid();
  for (char ch : std::string("\r\nError\a\r\n")) TeletypeOutput(console, static_cast<uint8_t>(ch));
  EXPECT_EQ(fake.output, "\r\nError\a\r\n");
  EXPECT_EQ(testing::GridDifference(fake.grid(), before), "");
  // Two line feeds take the cursor from row 1 to row 3, and the last carriage return puts it in
  // column 1: positions are followed although no cell is drawn.
  EXPECT_EQ(CursorRow(console), 3);
  EXPECT_EQ(CursorColumn(console), 1);
}

// --- Teletype output ----------------------------------------------------------

TEST_F(ConsoleTest, TeletypeOutputPutsGlyphsAndMovesLikeTheReport) {
  SetTextColors(console_, 15, 2);
  MoveCursor(console_, 5, 10);
  // Here codes 13 and 10 act separately, while in PrintText either one ends the line. "ab" goes to
  // columns 10 and 11, code 13 returns to column 1 of the same row for "c", and code 10 goes down
  // in column 2, where "d" lands.
  for (char ch : std::string("ab\rc\nd")) TeletypeOutput(console_, static_cast<uint8_t>(ch));
  EXPECT_EQ(Row(5, 1, 12), "c........ab.");
  EXPECT_EQ(Row(6, 1, 3), ".d.");  // the line feed keeps the column
  EXPECT_EQ(fake_.grid().at(6, 2), (Cell{'d', 0x2F}));
  EXPECT_EQ(CursorRow(console_), 6);
  EXPECT_EQ(CursorColumn(console_), 3);

  MoveCursor(console_, 7, 80);
  TeletypeOutput(console_, 'e');
  TeletypeOutput(console_, 'f');  // wraps after column 80
  EXPECT_EQ(Row(7, 80, 1), "e");
  EXPECT_EQ(Row(8, 1, 2), "f.");

  // The bell rings but writes no glyph and leaves the cursor where it was.
  TeletypeOutput(console_, 7);
  EXPECT_EQ(fake_.bells, 1);
  EXPECT_EQ(CursorRow(console_), 8);
  EXPECT_EQ(CursorColumn(console_), 2);
}

TEST_F(ConsoleTest, TeletypeLineFeedScrollsFromTheBottomRows) {
  // One letter in column 1 of each row is enough to follow whole rows as they scroll.
  for (int row = 1; row <= 25; ++row)
    fake_.grid().at(row, 1) = Cell{static_cast<uint8_t>('A' + row - 1), 0x07};
  MoveCursor(console_, 25, 5);
  // From row 25 the line feed scrolls rows 1 to 24 and puts the cursor on row 24, still in column
  // 5. Row 25 keeps its Y.
  TeletypeOutput(console_, 10);
  EXPECT_EQ(CursorRow(console_), 24);
  EXPECT_EQ(CursorColumn(console_), 5);
  EXPECT_EQ(Row(1, 1, 1), "B");
  EXPECT_EQ(Row(23, 1, 1), "X");
  EXPECT_EQ(Row(24, 1, 1), " ");
  EXPECT_EQ(Row(25, 1, 1), "Y");
  // Now the cursor is on row 24, the other row that scrolls: the rows move up once more, C reaches
  // row 1 and the cursor stays.
  TeletypeOutput(console_, 10);
  EXPECT_EQ(Row(1, 1, 1), "C");
  EXPECT_EQ(CursorRow(console_), 24);
}

}  // namespace
}  // namespace vormak
