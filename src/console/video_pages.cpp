#include "console/video_pages.h"

#include <array>

#include "console/machine.h"

namespace vormak {

namespace {

// Program start: the hidden pages blank.
struct VideoPagesState {
  std::array<platform::Grid, 15> hidden{};
};

VideoPagesState pages;

}  // namespace

platform::Grid& VideoPage(int page) {
  const int p = page & 15;
  return p == 0 ? Machine().grid() : pages.hidden[p - 1];
}

void ResetVideoPages() { pages = VideoPagesState{}; }

}  // namespace vormak
