// DrawWindow with arbitrary 16-bit arguments and an arbitrary title. Input:
// nine little-endian 16-bit words (left, top, right, bottom, borderStyle,
// effects, foreground, background, page), then the title bytes.
//
// Whatever the arguments, nothing may be written outside the screen grid --
// the host memory around the grid is compared with a copy, and the hidden
// pages other than the one drawn on must stay as they were -- and the
// console's cursor and colours stay untouched. For a window the caller keeps
// on the screen, every written cell lies in its border, interior or shadow,
// the interior and the shadow are blanks in their attributes, and an
// exploding opening ends with the screen a single drawing gives.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/console.h"
#include "console/video_pages.h"
#include "platform/grid.h"
#include "support.h"
#include "toolkit/window.h"

namespace vormak::fuzz {
namespace {

using platform::Cell;
using platform::Grid;

constexpr int kPages = 16;

struct Arguments {
  int16_t left = 0, top = 0, right = 0, bottom = 0;
  int16_t borderStyle = 0, effects = 0, foreground = 0, background = 0, page = 0;
  Text title;
};

Arguments Decode(const uint8_t* data, size_t size) {
  std::array<int16_t, 9> words{};
  for (size_t i = 0; i < words.size(); ++i) {
    uint16_t w = 0;
    if (2 * i < size) w = data[2 * i];
    if (2 * i + 1 < size) w = static_cast<uint16_t>(w | data[2 * i + 1] << 8);
    words[i] = static_cast<int16_t>(w);
  }
  Arguments a{words[0], words[1], words[2], words[3], words[4],
              words[5], words[6], words[7], words[8], {}};
  if (size > 18) a.title.assign(reinterpret_cast<const char*>(data) + 18, size - 18);
  return a;
}

int Low8(int16_t v) { return v & 0xFF; }

// Every page filled with a pattern that tells the cells apart.
void Fill(Console& console) {
  for (int p = 0; p < kPages; ++p) {
    Grid& grid = VideoPage(console, p);
    for (size_t i = 0; i < grid.cells.size(); ++i)
      grid.cells[i] =
          Cell{static_cast<uint8_t>(i * 7 + p), static_cast<uint8_t>(0xA5 ^ (i >> 3) ^ p)};
  }
}

std::vector<Grid> Pages(Console& console) {
  std::vector<Grid> pages;
  for (int p = 0; p < kPages; ++p) pages.push_back(VideoPage(console, p));
  return pages;
}

void Draw(Console& console, const Arguments& a) {
  DrawWindow(console, a.left, a.top, a.right, a.bottom, a.title, a.borderStyle, a.effects,
             a.foreground, a.background, a.page);
}

// The host's bytes right before and after its grid (the object's own
// pointers and the members that follow), none of which a drawing may touch.
struct Guard {
  const unsigned char* from;
  const unsigned char* to;
  std::vector<unsigned char> before_grid, after_grid;
  const unsigned char* grid_end;

  explicit Guard(platform::FakeHost& fake) {
    from = reinterpret_cast<const unsigned char*>(&fake);
    const auto* grid = reinterpret_cast<const unsigned char*>(&fake.grid());
    grid_end = grid + sizeof(Grid);
    to = std::max(grid_end, reinterpret_cast<const unsigned char*>(&fake.start_time));
    before_grid.assign(from, std::max(from, grid));
    after_grid.assign(grid_end, to);
  }
  bool Intact() const {
    return std::equal(before_grid.begin(), before_grid.end(), from) &&
           std::equal(after_grid.begin(), after_grid.end(), grid_end);
  }
};

// Within what the caller keeps on the screen (low 8 bits of each value).
bool OnScreen(const Arguments& a) {
  const int l = Low8(a.left), t = Low8(a.top), r = Low8(a.right), b = Low8(a.bottom);
  const bool shadow = Low8(a.effects) > 1;
  return 2 <= l && l <= r && r <= 79 && 2 <= t && t <= b && b <= 24 &&
         (!shadow || (l >= 4 && b <= 23));
}

enum class Part { kOutside, kBorder, kInterior, kShadow };

Part PartOf(const Arguments& a, int row, int col) {
  const int l = Low8(a.left), t = Low8(a.top), r = Low8(a.right), b = Low8(a.bottom);
  if (row >= t && row <= b && col >= l && col <= r) return Part::kInterior;
  if (row >= t - 1 && row <= b + 1 && col >= l - 1 && col <= r + 1) return Part::kBorder;
  if (Low8(a.effects) > 1 && ((row >= t && row <= b + 1 && (col == l - 3 || col == l - 2)) ||
                              (row == b + 2 && col >= l - 3 && col <= r - 1)))
    return Part::kShadow;
  return Part::kOutside;
}

void CheckWindow(const Arguments& a, const Grid& before, const Grid& after) {
  const int fg = Low8(a.foreground), bg = Low8(a.background);
  const auto window_attr =
      static_cast<uint8_t>(((bg & 7) << 4) | (fg & 0x10 ? 0x80 : 0) | (fg & 15));
  const auto shadow_attr = static_cast<uint8_t>(fg & 15);
  for (int row = 1; row <= platform::kRows; ++row) {
    for (int col = 1; col <= platform::kCols; ++col) {
      const Cell& cell = after.at(row, col);
      switch (PartOf(a, row, col)) {
        case Part::kOutside:
          if (!(cell == before.at(row, col)))
            Broken("a cell outside the window and its shadow was written");
          break;
        case Part::kBorder:
          if (cell.attr != window_attr) Broken("border cell attribute");
          break;
        case Part::kInterior:
          if (!(cell == Cell{' ', window_attr})) Broken("interior not blank");
          break;
        case Part::kShadow:
          if (!(cell == Cell{' ', shadow_attr})) Broken("shadow not blank");
          break;
      }
    }
  }
}

}  // namespace
}  // namespace vormak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vormak;
  using fuzz::Broken;
  const fuzz::Arguments args = fuzz::Decode(data, size);
  const int target = fuzz::Low8(args.page) & 15;
  fuzz::CaseMachine machine;
  Console& console = machine.console;
  const bool returned = fuzz::RunProgram(console, [&] {
    ResetVideoPages(console);
    fuzz::Fill(console);
    const std::vector<platform::Grid> before = fuzz::Pages(console);
    const int row = CursorRow(console), col = CursorColumn(console);
    const uint8_t attr = CurrentAttribute(console);
    const fuzz::Guard guard(machine.fake);

    fuzz::Draw(console, args);

    if (!guard.Intact()) Broken("host memory next to the grid was written");
    if (CursorRow(console) != row || CursorColumn(console) != col ||
        CurrentAttribute(console) != attr)
      Broken("the console's cursor or colours changed");
    const std::vector<platform::Grid> after = fuzz::Pages(console);
    for (int p = 0; p < fuzz::kPages; ++p)
      if (p != target && !(after[p] == before[p]))
        Broken("a page other than the one drawn on changed");
    if (!fuzz::OnScreen(args)) return;

    fuzz::CheckWindow(args, before[target], after[target]);
    if ((fuzz::Low8(args.effects) & 1) != 0) {
      fuzz::Arguments once = args;
      once.effects = static_cast<int16_t>(args.effects & ~1);
      fuzz::Fill(console);
      fuzz::Draw(console, once);
      if (!(VideoPage(console, target) == after[target]))
        Broken("the opening ended unlike a single drawing");
    }
  });
  if (!returned) Broken("drawing a window ended the program");
  return 0;
}
