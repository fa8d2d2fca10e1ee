#include "console/video_pages.h"

#include <memory>

#include "console/context.h"

namespace vormak {

platform::Grid& VideoPage(Console& console, int page) {
  const int p = page & 15;
  if (p == 0) return console.host.screen().grid();
  std::unique_ptr<platform::Grid>& grid = console.pages.hidden[static_cast<size_t>(p - 1)];
  if (!grid) grid = std::make_unique<platform::Grid>();
  return *grid;
}

// A page handed out before stays where it is, blanked.
void ResetVideoPages(Console& console) {
  for (std::unique_ptr<platform::Grid>& grid : console.pages.hidden)
    if (grid) *grid = platform::Grid{};
}

}  // namespace vormak
