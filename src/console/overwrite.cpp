// The changed cells of a line the passes refresh. The line was printed whole
// once, by the printing rules; after that only the characters that differ
// from what it shows are handed in, and only the cells that do not hold them
// already are written, so that a pass that changes nothing leaves every row
// of the grid unwritten and the terminal writer compares nothing.
#include <string_view>

#include "console/console.h"
#include "console/context.h"

namespace vormak {

void OverwriteCells(Console& console, int row, int column, std::string_view glyphs) {
  platform::Screen& screen = console.host.screen();
  if (!screen.OutputIsConsole()) return;
  platform::Grid& grid = screen.grid();
  const platform::Grid& shown = grid;
  const uint8_t attribute = CurrentAttribute(console);
  for (const char glyph : glyphs) {
    if (!platform::Grid::Inside(row, column)) return;
    const platform::Cell cell{static_cast<uint8_t>(glyph), attribute};
    if (!(shown.at(row, column) == cell)) grid.at(row, column) = cell;
    ++column;
  }
}

}  // namespace vormak
