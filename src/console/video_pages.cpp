#include "console/video_pages.h"

#include <array>
#include <memory>

#include "console/machine.h"

namespace vormak {

namespace {

// Program start: the hidden pages blank. A page takes memory only once
// something asks for it: the lock draws on page 0 alone, and fifteen blank
// grids would be 60 kB of every waiting lock's own memory.
struct VideoPagesState {
  std::array<std::unique_ptr<platform::Grid>, 15> hidden;
};

VideoPagesState pages;

}  // namespace

platform::Grid& VideoPage(int page) {
  const int p = page & 15;
  if (p == 0) return Machine().screen().grid();
  std::unique_ptr<platform::Grid>& grid = pages.hidden[static_cast<size_t>(p - 1)];
  if (!grid) grid = std::make_unique<platform::Grid>();
  return *grid;
}

// A page handed out before stays where it is, blanked.
void ResetVideoPages() {
  for (std::unique_ptr<platform::Grid>& grid : pages.hidden)
    if (grid) *grid = platform::Grid{};
}

}  // namespace vormak
