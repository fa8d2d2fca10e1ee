// The screen grid: 25 rows of 80 character cells, and which rows were
// written since the terminal writer last looked.
//
// A cell holds a code page 437 character code and a PC text attribute
// (bits 0-3 foreground, 4-6 background, 7 blink). The console and the window
// routine write cells; the host only reads them to show them. Rows and
// columns are counted from 1 at the top left, as everywhere in the program.
//
// Most passes change a digit of the clock line or a step of the gauge, or
// nothing at all; the writer compares with the terminal only the rows
// written since it last showed the grid. A row counts as written when a cell
// of it is reached through the writable at(), whether or not its value
// changed; a grid made or assigned whole counts every row as written.
// Writing `cells` directly marks nothing: only a grid that is shown whole
// (a fresh one, or one assigned) may be filled that way.
#pragma once

#include <array>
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

struct Grid {
  std::array<Cell, kRows * kCols> cells{};

  Grid() = default;
  Grid(const Grid& other) : cells(other.cells) {}
  Grid& operator=(const Grid& other) {
    cells = other.cells;
    written_ = kEveryRow;
    return *this;
  }

  // row 1..25, col 1..80; callers clip before they write.
  Cell& at(int row, int col) {
    written_ |= RowMarks{1} << (row - 1);
    return cells[(row - 1) * kCols + (col - 1)];
  }
  const Cell& at(int row, int col) const { return cells[(row - 1) * kCols + (col - 1)]; }
  static bool Inside(int row, int col) {
    return row >= 1 && row <= kRows && col >= 1 && col <= kCols;
  }
  // The cells alone: the marks say nothing of what the grid shows.
  bool operator==(const Grid& other) const { return cells == other.cells; }

  // The rows written since the last call, and from now on none.
  RowMarks TakeWrittenRows() {
    const RowMarks rows = written_;
    written_ = 0;
    return rows;
  }

 private:
  RowMarks written_ = kEveryRow;
};

}  // namespace vormak::platform
