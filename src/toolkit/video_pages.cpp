/*
 * Page numbers wrap at 16: 0 is the machine's grid, 1 to 15 are stored here.
 */
#include "toolkit/video_pages.h"

#include <array>

#include "console/machine.h"

namespace vormak {

namespace {
std::array<platform::Grid, 15> hidden_pages;
}

platform::Grid& VideoPage(int page) {
  const int p = page & 15;
  return p == 0 ? Machine().grid() : hidden_pages[p - 1];
}

void ResetVideoPages() { hidden_pages = {}; }

}  // namespace vormak
