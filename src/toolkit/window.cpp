// DrawWindow writes the cells of a framed window straight into the screen
// grid. Each drawing is made from three line images (top with the title set
// in, middle, bottom) written as runs of cells in a fixed order; the exploding
// opening is a series of such drawings growing out of the centre. Each drawing
// is shown and paced by one colour-adapter scan line per cell written, which
// is what made the opening visible on the PC.
#include "toolkit/window.h"

#include <algorithm>
#include <array>

#include "console/context.h"
#include "console/video_pages.h"

namespace vormak {

namespace {

struct BorderSet {
  uint8_t top_left, horizontal, top_right, vertical, bottom_left, bottom_right;
};

constexpr std::array<BorderSet, 5> kBorders{{
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20},  // blank
    {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9},  // single
    {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC},  // double
    {0xD6, 0xC4, 0xB7, 0xBA, 0xD3, 0xBD},  // double sides, single top/bottom
    {0xD5, 0xCD, 0xB8, 0xB3, 0xD4, 0xBE},  // single sides, double top/bottom
}};

// A line image never holds more than 80 characters.
constexpr int kMaxImage = 80;

struct Interior {
  int left, top, right, bottom;
  bool operator==(const Interior&) const = default;
};

class Drawer {
 public:
  Drawer(platform::Grid& page, const BorderSet& border, uint8_t window_attr, uint8_t shadow_attr,
         bool shadow, const Text& title)
      : page_(page),
        border_(border),
        window_attr_(window_attr),
        shadow_attr_(shadow_attr),
        shadow_(shadow),
        title_(title) {}

  // One drawing at the interior; returns the number of cells written.
  int64_t DrawOnce(const Interior& in) {
    cells_ = 0;
    const int w = in.right - in.left + 1;
    BuildImages(w);
    const int x = in.left - 1;
    WriteRun(in.top - 1, x, top_, window_attr_);
    for (int r = in.top; r <= in.bottom; ++r) {
      if (shadow_) WriteBlanks(r, in.left - 3, 2, shadow_attr_);
      WriteRun(r, x, middle_, window_attr_);
    }
    if (shadow_) WriteBlanks(in.bottom + 1, in.left - 3, 2, shadow_attr_);
    WriteRun(in.bottom + 1, x, bottom_, window_attr_);
    if (shadow_) WriteBlanks(in.bottom + 2, in.left - 3, std::min(w + 2, kMaxImage), shadow_attr_);
    return cells_;
  }

 private:
  struct Image {
    std::array<uint8_t, kMaxImage> ch{};
    int length = 0;
  };

  void BuildImages(int w) {
    const int length = std::clamp(w + 2, 0, kMaxImage);
    auto fill = [length](Image& image, uint8_t first, uint8_t inner, uint8_t last) {
      image.length = length;
      for (int i = 0; i < length; ++i) image.ch[i] = inner;
      if (length > 0) image.ch[0] = first;
      if (length > 1) image.ch[length - 1] = last;
    };
    fill(top_, border_.top_left, border_.horizontal, border_.top_right);
    fill(middle_, border_.vertical, ' ', border_.vertical);
    fill(bottom_, border_.bottom_left, border_.horizontal, border_.bottom_right);
    // The title is shown whole or not at all, with at least one horizontal
    // left between its closing bracket and the corner.
    const int n = static_cast<int>(title_.size());
    if (n >= 1 && n + 2 < w) {
      top_.ch[1] = '[';
      for (int i = 0; i < n && 2 + i < length; ++i)
        top_.ch[2 + i] = static_cast<uint8_t>(title_[i]);
      if (n + 2 < length) top_.ch[n + 2] = ']';
    }
  }

  // Cells outside the screen are not written (the PC would have written
  // into whatever memory lay there).
  void Put(int row, int col, uint8_t ch, uint8_t attr) {
    if (platform::Grid::Inside(row, col)) page_.at(row, col) = {ch, attr};
  }
  void WriteRun(int row, int col, const Image& image, uint8_t attr) {
    for (int i = 0; i < image.length; ++i) Put(row, col + i, image.ch[i], attr);
    cells_ += image.length;
  }
  void WriteBlanks(int row, int col, int count, uint8_t attr) {
    for (int i = 0; i < count; ++i) Put(row, col + i, ' ', attr);
    cells_ += std::max(count, 0);
  }

  platform::Grid& page_;
  const BorderSet& border_;
  uint8_t window_attr_, shadow_attr_;
  bool shadow_;
  const Text& title_;
  Image top_, middle_, bottom_;
  int64_t cells_ = 0;
};

// One step of a side towards its target, never past it.
int StepTowards(int current, int target, int step) {
  if (current > target) return std::max(current - step, target);
  if (current < target) return std::min(current + step, target);
  return current;
}

int FloorHalf(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

}  // namespace

void DrawWindow(Console& console, const int16_t& left, const int16_t& top, const int16_t& right,
                const int16_t& bottom, const Text& title, const int16_t& borderStyle,
                const int16_t& effects, const int16_t& foreground, const int16_t& background,
                const int16_t& page) {
  auto low8 = [](int16_t v) { return static_cast<int>(v & 0xFF); };
  const int style = std::min(low8(borderStyle), 4);
  const int fx = low8(effects);
  const int fg = low8(foreground);
  const int bg = low8(background);
  const auto window_attr =
      static_cast<uint8_t>(((bg & 7) << 4) | ((fg & 0x10) ? 0x80 : 0) | (fg & 15));
  const auto shadow_attr = static_cast<uint8_t>(fg & 15);
  platform::Grid& target_page = VideoPage(console, low8(page));
  platform::Clock& clock = console.host.clock();

  Drawer drawer(target_page, kBorders[style], window_attr, shadow_attr, fx > 1, title);
  const Interior goal{low8(left), low8(top), low8(right), low8(bottom)};
  auto show = [&](int64_t cells) {
    clock.SleepUntil(clock.MonotonicNs() + cells * kWindowNsPerCell);
  };

  if ((fx & 1) == 0) {
    show(drawer.DrawOnce(goal));
    return;
  }
  const int hx = FloorHalf(goal.right - goal.left);
  const int hy = FloorHalf(goal.bottom - goal.top);
  Interior now{goal.left + hx, goal.top + hy, goal.right - hx, goal.bottom - hy};
  do {
    now.left = StepTowards(now.left, goal.left, 3);
    now.right = StepTowards(now.right, goal.right, 3);
    now.top = StepTowards(now.top, goal.top, 1);
    now.bottom = StepTowards(now.bottom, goal.bottom, 1);
    show(drawer.DrawOnce(now));
  } while (!(now == goal));
}

}  // namespace vormak
