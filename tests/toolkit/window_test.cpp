#include "toolkit/window.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "console/console.h"
#include "console/frame.h"
#include "console/video_pages.h"
#include "platform/fake/fake_host.h"
#include "support/lock_run.h"

namespace vormak {
namespace {

using platform::Cell;
using platform::Grid;

constexpr Cell kSentinel{'x', 0x4F};

struct Box {
  int left, top, right, bottom;
  bool operator==(const Box&) const = default;
};

// Lets a failed comparison print the boxes' coordinates instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "(" << b.left << "," << b.top << "," << b.right << "," << b.bottom << ")";
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartProgram(console_);
    ResetVideoPages(console_);
    fake_.grid().cells.fill(kSentinel);
    fake_.on_wait = [this](platform::FakeHost& f) {
      drawings_.push_back(f.grid());
      wait_times_.push_back(f.MonotonicNs());
    };
  }

  void Draw(int16_t l, int16_t t, int16_t r, int16_t b, const Text& title, int16_t style,
            int16_t fx, int16_t fg, int16_t bg, int16_t page = 0) {
    DrawWindow(console_, l, t, r, b, title, style, fx, fg, bg, page);
  }

  // The interior of the window of attribute attr in a snapshot: the box of
  // its cells shrunk by the border.
  static Box InteriorOf(const Grid& g, uint8_t attr) {
    // Starts inside out so that the first matching cell sets all four sides. Cells in columns 49
    // to 78 and rows 2 to 21 give the interior (50,3,77,20).
    Box box{99, 99, 0, 0};
    for (int r = 1; r <= platform::kRows; ++r)
      for (int c = 1; c <= platform::kCols; ++c)
        if (g.at(r, c).attr == attr && !(g.at(r, c) == kSentinel)) {
          box.left = std::min(box.left, c);
          box.top = std::min(box.top, r);
          box.right = std::max(box.right, c);
          box.bottom = std::max(box.bottom, r);
        }
    return Box{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
  }

  platform::FakeHost fake_;
  Console console_{fake_};
  std::vector<Grid> drawings_;
  std::vector<int64_t> wait_times_;
};

TEST_F(WindowTest, StatisticsWindowOpensInEightDrawings) {
  Draw(50, 3, 77, 20, "System Statistics Window", 4, 3, 7, 1);
  // Each drawing grows by three columns and one row on every side from the middle, (50+77)/2 = 63
  // and (3+20)/2 = 11, and stops at the final edges. The columns are full at the fifth drawing,
  // the rows at the eighth.
  const std::vector<Box> expected{{60, 10, 67, 13}, {57, 9, 70, 14}, {54, 8, 73, 15},
                                  {51, 7, 76, 16},  {50, 6, 77, 17}, {50, 5, 77, 18},
                                  {50, 4, 77, 19},  {50, 3, 77, 20}};
  ASSERT_EQ(drawings_.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(InteriorOf(drawings_[i], 0x17), expected[i]) << "drawing " << i;
}

TEST_F(WindowTest, BannerOpensAtFullHeightInSevenDrawings) {
  Draw(5, 3, 45, 6, "", 4, 3, 0, 3);
  // Rows 3 to 6 are reached by the first step, so only the columns grow: 25-3 = 22 and 25+3 = 28,
  // until the seventh step is cut off at 5 and 45.
  const std::vector<std::pair<int, int>> columns{{22, 28}, {19, 31}, {16, 34}, {13, 37},
                                                 {10, 40}, {7, 43},  {5, 45}};
  ASSERT_EQ(drawings_.size(), columns.size());
  for (size_t i = 0; i < columns.size(); ++i)
    EXPECT_EQ(InteriorOf(drawings_[i], 0x30), (Box{columns[i].first, 3, columns[i].second, 6}))
        << "drawing " << i;
}

TEST_F(WindowTest, FinalScreenHoldsOneDrawingAndNothingOutsideIsWritten) {
  Draw(50, 3, 77, 20, "System Statistics Window", 4, 3, 7, 1);
  const Grid& g = fake_.grid();
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      const bool window = r >= 2 && r <= 21 && c >= 49 && c <= 78;
      // The shadow is the window's own rectangle moved two columns left and one row down, as far
      // as the window does not cover it.
      const bool side_shadow = r >= 3 && r <= 21 && (c == 47 || c == 48);
      const bool bottom_shadow = r == 22 && c >= 47 && c <= 76;
      const Cell cell = g.at(r, c);
      if (window) {
        EXPECT_EQ(cell.attr, 0x17) << r << "," << c;
      } else if (side_shadow || bottom_shadow) {
        EXPECT_EQ(cell, (Cell{' ', 0x07})) << r << "," << c;
      } else {
        EXPECT_EQ(cell, kSentinel) << r << "," << c;
      }
    }
  // Style 4: single sides, double top and bottom; the title from column 50.
  EXPECT_EQ(g.at(2, 49).ch, 0xD5);
  EXPECT_EQ(g.at(2, 78).ch, 0xB8);
  EXPECT_EQ(g.at(21, 49).ch, 0xD4);
  EXPECT_EQ(g.at(21, 78).ch, 0xBE);
  EXPECT_EQ(g.at(10, 49).ch, 0xB3);
  EXPECT_EQ(testing::RowBytes(g, 2, 50, 75), "[System Statistics Window]");
  EXPECT_EQ(g.at(2, 76).ch, 0xCD);
}

TEST_F(WindowTest, TitleFrameIsDrawnOnceWithoutShadowAndPacedPerCell) {
  Draw(2, 2, 78, 23, "Vormak", 1, 0, 0, 7);
  ASSERT_EQ(drawings_.size(), 1u);
  // The border counts too: 77 by 22 inside makes 79 by 24 cells. The hook reads the clock with the
  // wait already added.
  EXPECT_EQ(wait_times_[0], 79 * 24 * kWindowNsPerCell);
  const Grid& g = fake_.grid();
  int written = 0;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      if (!(g.at(r, c) == kSentinel)) ++written;
  EXPECT_EQ(written, 79 * 24);
  EXPECT_EQ(g.at(1, 1), (Cell{0xDA, 0x70}));
  EXPECT_EQ(g.at(1, 2).ch, '[');
  EXPECT_EQ(g.at(24, 79).ch, 0xD9);
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(g.at(25, c), kSentinel);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(g.at(r, 80), kSentinel);
}

TEST_F(WindowTest, TitleIsShownWholeOrNotAtAll) {
  // Interior width 10: seven characters fit with one horizontal to spare.
  Draw(11, 5, 20, 6, "ABCDEFG", 1, 0, 7, 0);
  EXPECT_EQ(testing::RowBytes(fake_.grid(), 4, 10, 21), "\xDA[ABCDEFG]\xC4\xBF");
  Draw(11, 10, 20, 11, "ABCDEFGH", 1, 0, 7, 0);
  EXPECT_EQ(testing::RowBytes(fake_.grid(), 9, 10, 21),
            std::string("\xDA").append(10, '\xC4').append("\xBF"));
  // Style 0 keeps the brackets in a border of blanks.
  Draw(11, 15, 20, 16, "AB", 0, 0, 7, 0);
  EXPECT_EQ(testing::RowBytes(fake_.grid(), 14, 10, 21), " [AB]       ");
}

TEST_F(WindowTest, BorderStyleUsesOnlyItsLowByte) {
  // 256 has low byte 0 and draws blanks, 258 has 2 and draws double lines. The values tested above
  // 4 draw the same corner as 4.
  const std::vector<std::pair<int16_t, uint8_t>> cases{{0, 0x20},   {1, 0xDA},   {2, 0xC9},
                                                       {3, 0xD6},   {4, 0xD5},   {5, 0xD5},
                                                       {255, 0xD5}, {256, 0x20}, {258, 0xC9}};
  for (const auto& [style, corner] : cases) {
    Draw(10, 10, 20, 12, "", style, 0, 7, 1);
    EXPECT_EQ(fake_.grid().at(9, 9).ch, corner) << "style " << style;
  }
}

TEST_F(WindowTest, AttributesFromColours) {
  // A foreground of 30 is 16 + 14: the 16 becomes the top bit and 14 the low digit, which with
  // background 1 gives 0x9E. Higher bits drop out, so 39 on 9 is 7 on 1. The shadow keeps the low
  // digit alone.
  const std::vector<std::tuple<int16_t, int16_t, uint8_t, uint8_t>> cases{
      {30, 1, 0x9E, 0x0E}, {7, 15, 0x77, 0x07}, {0, 3, 0x30, 0x00}, {7 + 32, 1 + 8, 0x17, 0x07}};
  for (const auto& [fg, bg, window, shadow] : cases) {
    Draw(10, 10, 20, 12, "", 1, 2, fg, bg);
    EXPECT_EQ(fake_.grid().at(10, 10).attr, window) << fg << "/" << bg;
    EXPECT_EQ(fake_.grid().at(11, 7), (Cell{' ', shadow})) << fg << "/" << bg;
  }
}

TEST_F(WindowTest, EffectsBitsChooseOpeningAndShadow) {
  struct Case {
    int16_t effects;
    size_t drawings;
    bool shadow;
  };
  // Bit 0 asks for the opening; either 2 or 4 gives the shadow. Four drawings because the columns
  // need four steps of three from 20 to reach 10 and 30.
  for (const Case& c : {Case{0, 1, false}, Case{1, 4, false}, Case{2, 1, true}, Case{3, 4, true},
                        Case{4, 1, true}, Case{5, 4, true}}) {
    // Restores the sentinel screen for each case; the drawings must be cleared separately, since
    // SetUp leaves them.
    SetUp();
    drawings_.clear();
    Draw(10, 5, 30, 12, "", 1, c.effects, 7, 1);
    EXPECT_EQ(drawings_.size(), c.drawings) << "effects " << c.effects;
    EXPECT_EQ(fake_.grid().at(13, 8) == kSentinel, !c.shadow) << "effects " << c.effects;
  }
}

TEST_F(WindowTest, SmallWindowWithOpeningIsDrawnOnce) {
  // The first step from the middle already covers a two by two interior, so there is nothing left
  // to open.
  Draw(10, 10, 11, 11, "", 1, 1, 7, 1);
  EXPECT_EQ(drawings_.size(), 1u);
  EXPECT_EQ(InteriorOf(fake_.grid(), 0x17), (Box{10, 10, 11, 11}));
}

TEST_F(WindowTest, PageIsTakenModuloSixteen) {
  Draw(10, 10, 20, 12, "", 1, 0, 7, 1, 17);
  EXPECT_EQ(fake_.grid().at(9, 9), kSentinel);
  EXPECT_EQ(VideoPage(console_, 1).at(9, 9), (Cell{0xDA, 0x17}));
}

TEST_F(WindowTest, LeavesCursorAndColoursAlone) {
  SetTextColors(console_, 3, 4);
  MoveCursor(console_, 5, 6);
  Draw(10, 10, 20, 12, "T", 2, 3, 14, 2);
  EXPECT_EQ(CursorRow(console_), 5);
  EXPECT_EQ(CursorColumn(console_), 6);
  EXPECT_EQ(CurrentAttribute(console_), 0x43);
}

TEST_F(WindowTest, CellsPastTheScreenAreClipped) {
  // Border and shadow beyond every edge; the grid itself is all that exists.
  Draw(1, 1, 255, 255, std::string(300, 'T'), 2, 3, 31, 7);
  // Right and bottom lie before left and top here, and the next call passes -1 for every number;
  // the test passes when all three calls return.
  Draw(200, 200, 100, 100, "X", 1, 3, 7, 1);
  Draw(-1, -1, -1, -1, "", -1, -1, -1, -1, -1);
  SUCCEED();
}

}  // namespace
}  // namespace vormak
