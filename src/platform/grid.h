// The screen grid: 25 rows of 80 character cells, nothing else.
//
// A cell holds a code page 437 character code and a PC text attribute
// (bits 0-3 foreground, 4-6 background, 7 blink). The console and the window
// routine write cells; the host only reads them to show them. Rows and
// columns are counted from 1 at the top left, as everywhere in the program.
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

struct Grid {
  std::array<Cell, kRows * kCols> cells{};

  // row 1..25, col 1..80; callers clip before they write.
  Cell& at(int row, int col) { return cells[(row - 1) * kCols + (col - 1)]; }
  const Cell& at(int row, int col) const { return cells[(row - 1) * kCols + (col - 1)]; }
  static bool Inside(int row, int col) {
    return row >= 1 && row <= kRows && col >= 1 && col <= kCols;
  }
  bool operator==(const Grid&) const = default;
};

}  // namespace vormak::platform
