#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "console/frame.h"
#include "console/tones.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "support/golden.h"
#include "support/lock_run.h"

namespace vormak {
namespace {

using platform::Cell;
using platform::Grid;
using testing::kMs;
using testing::kSecond;
using testing::LockRun;
using testing::RowBytes;

// The screen as it stands when the first pass is about to run.
Grid StartScreen(LockRun& run) {
  Grid shown;
  run.fake.on_wait = [&](platform::FakeHost& f) {
    if (f.key_waits == 1) shown = f.grid();
  };
  run.Run(5 * kSecond);
  return shown;
}

TEST(StartScreenTest, SiteLineIsCentredUnderTheAccessWindow) {
  struct Case {
    int length;
    int column;
  };
  for (const Case& c : {Case{40, 4}, Case{0, 24}, Case{1, 24}, Case{3, 22}, Case{5, 22},
                        Case{6, 21}, Case{7, 20}}) {
    platform::FakeHost fake;
    Console console(fake);
    StartProgram(console);
    lock::Lock context(console);
    context.state.site_line = std::string(c.length, 'S');
    lock::ShowSiteLine(context);
    int first = 0;
    for (int col = 1; col <= 80 && first == 0; ++col)
      if (fake.grid().at(21, col).ch == 'S') first = col;
    if (c.length == 0) {
      EXPECT_EQ(RowBytes(fake.grid(), 21), std::string(80, ' '));
    } else {
      EXPECT_EQ(first, c.column) << "length " << c.length;
      EXPECT_EQ(fake.grid().at(21, first).attr, 0x71);
    }
  }
}

TEST(StartScreenTest, ScreenStaysBlackThroughEightTonesOfTheSweep) {
  LockRun run;
  run.WriteList("Site", "1", {"A;1"});
  // The frame is written when the wait before its drawing ends.
  int64_t first_drawn_at = -1, previous_wait_end = 0;
  run.fake.on_wait = [&](platform::FakeHost& f) {
    if (first_drawn_at < 0 && f.grid().at(1, 1).ch != ' ') first_drawn_at = previous_wait_end;
    previous_wait_end = f.MonotonicNs();
  };
  run.Run(2 * kSecond);
  ASSERT_GE(run.fake.tones.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(run.fake.tones[i].divisor, platform::kPitTimerHz / (4000 + 2000 * i));
    if (i > 0) {
      EXPECT_EQ(run.fake.tones[i].start_ns, run.fake.tones[i - 1].end_ns);
    }
  }
  // The ninth is queued one period before the eighth ends; the title frame
  // is on the screen once its drawing is shown.
  EXPECT_GE(first_drawn_at + 2, run.fake.tones[7].end_ns - TonePeriodsToNs(1));
  EXPECT_LT(first_drawn_at, run.fake.tones[8].end_ns);
}

TEST(StartScreenTest, LayoutColoursAndUntouchedEdges) {
  LockRun run;
  run.WriteList("Vormak Test Site", "1", {"A;1"});
  run.fake.start_time = {1992, 6, 10, 14, 5, 8, 0};
  const Grid g = StartScreen(run);
  // Row 25 and column 80 stay black.
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(g.at(25, c), (Cell{' ', 0x07}));
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(g.at(r, 80), (Cell{' ', 0x07}));
  EXPECT_EQ(RowBytes(g, 1, 1, 14), "\xDA[Vormak v0.03");
  EXPECT_EQ(RowBytes(g, 6, 6, 43), "Advanced Security Module for IBM comp.");
  // The clock window is a plain light-grey bar: its border lines and title
  // are light grey on light grey.
  for (int r = 9; r <= 11; ++r)
    for (int c = 4; c <= 46; ++c)
      if (r != 10 || c < 6 || c > 39) {
        EXPECT_EQ(g.at(r, c).attr, 0x77) << r << "," << c;
      }
  EXPECT_EQ(RowBytes(g, 9, 5, 7), "[3]");
  EXPECT_EQ(RowBytes(g, 10, 6, 39), "  It's now " + std::string("14:05:09") + " on 06-10-1992.");
  EXPECT_EQ(g.at(10, 6).attr, 0x71);
  EXPECT_EQ(RowBytes(g, 16, 6, 41), "     || Please Enter Your Name ||   ");
  EXPECT_EQ(RowBytes(g, 19, 50, 70), std::string(21, '\xB0'));
  EXPECT_EQ(g.at(19, 50).attr, 0x17);
  EXPECT_EQ(RowBytes(g, 21, 16, 31), "Vormak Test Site");
  EXPECT_EQ(g.at(14, 4).ch, 0xDA);
  // The banner lines are block letters only.
  for (int r = 3; r <= 5; ++r)
    for (char ch : RowBytes(g, r, 5, 44))
      EXPECT_TRUE(ch == ' ' || ch == '\xDB' || ch == '\xDF') << r;
  EXPECT_EQ(g.at(3, 5).attr, 0x30);
}

TEST(StartScreenTest, ClockLineReadsTheTimeAgainOnEveryPass) {
  LockRun run;
  run.WriteList("Site", "1", {"A;1"});
  run.fake.start_time = {1992, 6, 10, 23, 59, 58, 0};
  run.Run(3 * kSecond);
  // 23:59:58 plus about three seconds: the next day.
  EXPECT_EQ(RowBytes(run.fake.grid(), 10, 6, 39).substr(23, 10), "06-11-1992");
}

}  // namespace
}  // namespace vormak

namespace vormak {
namespace {

// The whole start-up screen, characters and attributes, as the first pass
// finds it.
TEST(StartScreenGoldenTest, WholeScreenMatchesTheGoldenGrid) {
  testing::LockRun run;
  run.WriteList("Vormak Demo Site", "1", {"GUEST;1234"});
  run.fake.start_time = {1992, 6, 10, 14, 5, 8, 0};
  const platform::Grid g = StartScreen(run);
  EXPECT_EQ(testing::CompareWithGolden(g, "start_screen.txt"), "");
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The README's text picture of the start-up screen is the golden grid's
// text, each row without its trailing blanks; VORMAK_UPDATE_GOLDEN=1 writes
// it into the README from the golden file.
TEST(StartScreenGoldenTest, ReadmePictureIsTheGoldenGridsText) {
  std::istringstream golden(FileText(std::string(VORMAK_GOLDEN_DIR) + "/start_screen.txt"));
  std::string picture;
  std::string row;
  for (int r = 0; r < platform::kRows && std::getline(golden, row); ++r) {
    row.erase(row.find_last_not_of(' ') + 1);
    picture += row + "\n";
  }
  const std::string readme_path = std::string(VORMAK_SOURCE_DIR) + "/README.md";
  std::string readme = FileText(readme_path);
  const std::string open = "```text\n";
  const size_t start = readme.find(open, readme.find("## The start-up screen"));
  ASSERT_NE(start, std::string::npos) << "no text picture in " << readme_path;
  const size_t from = start + open.size();
  const size_t end = readme.find("```", from);
  ASSERT_NE(end, std::string::npos);
  if (const char* update = std::getenv("VORMAK_UPDATE_GOLDEN");
      update != nullptr && std::string(update) == "1") {
    readme.replace(from, end - from, picture);
    std::ofstream(readme_path, std::ios::binary) << readme;
    return;
  }
  EXPECT_EQ(readme.substr(from, end - from), picture);
}

}  // namespace
}  // namespace vormak
