// The screen grid: 25 rows of 80 character cells, and which cells were
// written since the terminal writer last looked.
//
// A cell holds a code page 437 character code and a PC text attribute
// (bits 0-3 foreground, 4-6 background, 7 blink). The console and the window
// routine write cells; the host only reads them to show them. Rows and
// columns are counted from 1 at the top left, as everywhere in the program.
//
// Most passes change a digit of the clock line or a step of the gauge, or
// nothing at all; the writer compares with the terminal only the cells
// written since it last showed the grid, by row and span of columns. A cell
// counts as written when it is reached through the writable at(), whether or
// not its value changed; a grid made or assigned whole counts as written
// everywhere.
// Writing `cells` directly marks nothing: only a grid that is shown whole
// (a fresh one, or one assigned) may be filled that way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vormak::platform {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};
static_assert(sizeof(Cell) == 2);

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

// One bit a row, row 1 in bit 0.
using RowMarks = uint32_t;
inline constexpr RowMarks kEveryRow = (RowMarks{1} << kRows) - 1;
static_assert(kRows <= 32);

// What was written since the writer last looked: the rows, and in each of
// them the columns from the first to the last cell written (1 to 80; from
// past to while nothing was).
struct WrittenCells {
  struct Span {
    uint8_t from = kCols + 1;
    uint8_t to = 0;
  };
  RowMarks rows = 0;
  std::array<Span, kRows> spans{};

  static WrittenCells Everything() {
    WrittenCells all;
    all.rows = kEveryRow;
    all.spans.fill(Span{1, kCols});
    return all;
  }
};

struct Grid {
  std::array<Cell, kRows * kCols> cells{};

  Grid() = default;
  Grid(const Grid& other) : cells(other.cells) {}
  Grid& operator=(const Grid& other) {
    cells = other.cells;
    written_ = WrittenCells::Everything();
    return *this;
  }

  // row 1..25, col 1..80; callers clip before they write.
  Cell& at(int row, int col) {
    written_.rows |= RowMarks{1} << (row - 1);
    WrittenCells::Span& span = written_.spans[static_cast<std::size_t>(row - 1)];
    if (col < span.from) span.from = static_cast<uint8_t>(col);
    if (col > span.to) span.to = static_cast<uint8_t>(col);
    return cells[(row - 1) * kCols + (col - 1)];
  }
  const Cell& at(int row, int col) const { return cells[(row - 1) * kCols + (col - 1)]; }
  static bool Inside(int row, int col) {
    return row >= 1 && row <= kRows && col >= 1 && col <= kCols;
  }
  // The cells alone: the marks say nothing of what the grid shows.
  bool operator==(const Grid& other) const { return cells == other.cells; }

  // What was written since the last call, and from now on nothing.
  WrittenCells TakeWritten() {
    const WrittenCells written = written_;
    written_ = WrittenCells{};
    return written;
  }

 private:
  WrittenCells written_ = WrittenCells::Everything();
};

}  // namespace vormak::platform
