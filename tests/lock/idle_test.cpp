#include <gtest/gtest.h>

#include <malloc.h>

#include <tuple>

#include "console/console.h"
#include "console/frame.h"
#include "lock/layout.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "platform/pc_timer.h"
#include "support/lock_run.h"
#include "support/open_descriptors.h"

namespace vormak {
namespace {

using lock::kGaugeCells;
using lock::kGaugePercent;
using lock::kGaugeTrack;
using lock::kPrompt;
using lock::kStatusLine;
using platform::Grid;
using testing::kMs;
using testing::kPass;
using testing::kSecond;
using testing::LockRun;
using testing::OpenDescriptors;
using testing::RowBytes;

// The idle limit as a span of time: the count reaches it after 3000 passes without a key.
constexpr int64_t kIdleMinute = 3000 * kPass;

TEST(GaugeTest, PercentageAndBarFromTheIdleCount) {
  struct Case {
    float count;
    const char* shown;  // columns 72 to 77
    int cells;
  };
  platform::FakeHost fake;
  Console console(fake);
  StartProgram(console);
  lock::Lock context(console);
  for (const Case& c :
       {Case{0, " 0 %  ", 0}, Case{14, " 0 %  ", 0}, Case{45, " 2 %  ", 0}, Case{90, " 3 %  ", 1},
        Case{885, " 29 % ", 6}, Case{1500, " 50 % ", 10}, Case{2999, " 100 %", 20}}) {
    context.state = lock::LockState{};
    lock::WipeGauge(context);
    lock::DrawGaugeTrack(context);
    context.state.idle_counter = c.count;
    lock::ShowTimeoutGauge(context);
    const Grid& g = fake.grid();
    EXPECT_EQ(RowBytes(g, kGaugePercent.row, kGaugePercent.column, 77), c.shown) << c.count;
    EXPECT_EQ(RowBytes(g, kGaugeTrack.row, kGaugeTrack.column, kGaugeTrack.column + kGaugeCells),
              std::string(" ").append(c.cells, '\x08').append(20 - c.cells, '\xB0'))
        << c.count;
    EXPECT_EQ(g.at(kGaugeTrack.row, 60).attr, 0x17);
  }
  // The 32-bit steps: 885 passes are 29 percent, not 30.
  context.state.idle_counter = 885;
  lock::ShowTimeoutGauge(context);
  EXPECT_EQ(context.state.percentage, 29.0f);
}

// What a pass leaves that a later step can see: the grid, the console's
// cursor and colours, what the lock keeps of the lines it shows, and the
// bytes of a redirected output.
struct PassOutcome {
  Grid grid;
  int cursor_row = 0, cursor_col = 0;
  uint8_t attribute = 0;
  platform::CivilTime clock_shown;
  float percentage = 0;
  std::string output;
  bool operator==(const PassOutcome& o) const {
    const auto& a = clock_shown;
    const auto& b = o.clock_shown;
    return grid == o.grid && cursor_row == o.cursor_row && cursor_col == o.cursor_col &&
           attribute == o.attribute && percentage == o.percentage && output == o.output &&
           std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second, a.hundredths) ==
               std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second, b.hundredths);
  }
};

// An idle pass draws only what changed on the clock line and the gauge; what
// it leaves must be what printing both lines whole leaves, from the lines a
// pass drew at the time and count before: the digits that turn, the date at
// midnight, the hour 24 of the rounding, a year of five digits (which moves
// the line's end), the percentage's new digit, the bar's step.
TEST(IdlePassTest, DrawsWhatPrintingTheLinesWholeWould) {
  struct Case {
    const char* name;
    platform::CivilTime shown, now;
    float count;
    int64_t slots;
  };
  const Case cases[] = {
      {"nothing turns", {1992, 6, 10, 14, 5, 9, 10}, {1992, 6, 10, 14, 5, 9, 30}, 100, 1},
      {"a second", {1992, 6, 10, 14, 5, 9, 40}, {1992, 6, 10, 14, 5, 9, 50}, 100, 1},
      {"an hour", {1992, 6, 10, 14, 59, 59, 40}, {1992, 6, 10, 15, 0, 0, 0}, 100, 25},
      {"midnight", {1992, 6, 10, 23, 59, 59, 60}, {1992, 6, 11, 0, 0, 0, 20}, 100, 1},
      {"the hour 24", {1992, 6, 10, 23, 59, 59, 40}, {1992, 6, 10, 23, 59, 59, 50}, 100, 1},
      {"a year of five digits", {9999, 12, 31, 23, 59, 59, 60}, {10000, 1, 1, 0, 0, 0, 20}, 100, 1},
      {"five digits, a second", {10000, 1, 1, 0, 0, 0, 20}, {10000, 1, 1, 0, 0, 1, 20}, 100, 1},
      {"9 to 10 percent", {1992, 6, 10, 14, 5, 9, 10}, {1992, 6, 10, 14, 5, 9, 20}, 284, 1},
      {"the bar's step", {1992, 6, 10, 14, 5, 9, 10}, {1992, 6, 10, 14, 5, 9, 20}, 375, 15},
      {"to 100 percent", {1992, 6, 10, 14, 5, 9, 10}, {1992, 6, 10, 14, 5, 10, 0}, 2985, 14},
      {"the first pass of a phase", {1992, 6, 10, 14, 5, 9, 10}, {1992, 6, 10, 14, 5, 9, 20}, 0, 1},
  };
  // The clock line alone as well: the cursor it leaves is the one the idle
  // limit's hand-over prints on from.
  for (const bool clock_alone : {false, true}) {
    for (const bool to_screen : {true, false}) {
      for (const Case& c : cases) {
        const auto pass = [&](bool whole) {
          platform::FakeHost fake;
          fake.output_is_console = to_screen;
          fake.start_time = c.shown;
          Console console(fake);
          StartProgram(console);
          lock::Lock context(console);
          // The lines as the pass before drew them (a count of nought: the
          // gauge wiped at the start of a phase).
          lock::WipeGauge(context);
          lock::DrawGaugeTrack(context);
          lock::ShowClockLine(context);
          context.state.idle_counter = c.count;
          if (c.count != 0) lock::ShowTimeoutGauge(context);
          SetTextColors(console, 4, 2);
          MoveCursor(console, 3, 7);
          fake.SetLocalTime(c.now);
          fake.output.clear();
          if (clock_alone && whole) {
            lock::ShowClockLine(context);
          } else if (clock_alone) {
            lock::ShowClockLineChanges(context);
          } else if (whole) {
            lock::ShowClockLine(context);
            context.state.idle_counter += static_cast<float>(c.slots);
            lock::ShowTimeoutGauge(context);
          } else {
            lock::CountIdlePass(context, c.slots);
          }
          return PassOutcome{fake.grid(),
                             CursorRow(console),
                             CursorColumn(console),
                             CurrentAttribute(console),
                             context.state.clock_shown,
                             context.state.percentage,
                             fake.output};
        };
        const PassOutcome whole = pass(true);
        const PassOutcome changes = pass(false);
        EXPECT_TRUE(changes == whole) << c.name << (to_screen ? "" : ", redirected")
                                      << (clock_alone ? ", the clock line alone" : "");
        if (!to_screen) {
          EXPECT_NE(changes.output, "") << c.name;
        }
      }
    }
  }
}

// A pass in which neither line changes writes no cell, and one in which a
// second turns writes the digits that turn: the terminal writer compares
// only those.
TEST(IdlePassTest, APassWritesOnlyTheCellsThatChange) {
  platform::FakeHost fake;
  fake.start_time = {1992, 6, 10, 14, 5, 9, 10};
  Console console(fake);
  StartProgram(console);
  lock::Lock context(console);
  lock::ShowClockLine(context);
  lock::CountIdlePass(context, 1);
  fake.grid().TakeWritten();
  fake.Advance(kPass);
  lock::CountIdlePass(context, 1);
  EXPECT_EQ(fake.grid().TakeWritten().rows, 0u);
  // 14:05:09 to 14:05:10, in columns 23 and 24.
  fake.Advance(kSecond);
  lock::CountIdlePass(context, 1);
  const platform::WrittenCells written = fake.grid().TakeWritten();
  EXPECT_EQ(written.rows, platform::RowMarks{1} << (lock::kClockLine.row - 1));
  const auto span = written.spans[lock::kClockLine.row - 1];
  EXPECT_EQ(RowBytes(fake.grid(), lock::kClockLine.row, span.from, span.to), "10");
}

// The saver counts as present when idle.exe exists in the run's folder, so this one file selects
// the branch under test.
struct IdleSession : LockRun {
  explicit IdleSession(bool with_saver) {
    WriteList("Site", "1", {"GUEST;1234"});
    if (with_saver) dir.Write("idle.exe", "#!/bin/sh\n");
  }
};

TEST(HandOffTest, MissingSaverIsReportedEveryThreeThousandPasses) {
  IdleSession s(false);
  int notices = 0;
  float last = 0;
  s.fake.on_wait = [&](platform::FakeHost&) {
    if (s.lock.state.idle_counter < last) ++notices;
    last = s.lock.state.idle_counter;
  };
  s.Run(2 * kIdleMinute + 30 * kSecond);
  EXPECT_EQ(notices, 2);
  const Grid& g = s.fake.grid();
  EXPECT_EQ(RowBytes(g, kStatusLine.row, kStatusLine.column, 52),
            "\xFE IDLE.EXE cannot be found! Screen Saver Disabled.");
  // The bar grows again over blanks: the track is not redrawn.
  EXPECT_EQ(g.at(kGaugeTrack.row, 70).ch, ' ');
  EXPECT_TRUE(s.fake.child_calls.empty());
}

TEST(HandOffTest, SaverThatCannotStartIsReportedAsAMissingOneIs) {
  // Why the start failed, as the kernel tells it: no right to run the
  // file, not a program it runs, no room for one more process.
  for (const int error : {EACCES, ENOEXEC, EAGAIN}) {
    IdleSession s(true);
    int notices = 0;
    float last = 0;
    s.fake.on_wait = [&](platform::FakeHost&) {
      if (s.lock.state.idle_counter < last) ++notices;
      last = s.lock.state.idle_counter;
    };
    s.fake.on_child = [&](const std::string&, const std::vector<std::string>&) {
      return platform::ChildOutcome{false, error, 0};
    };
    s.Run(2 * kIdleMinute + 30 * kSecond);
    EXPECT_EQ(s.fake.child_calls.size(), 2u) << error;
    EXPECT_EQ(notices, 2) << error;
    const Grid& g = s.fake.grid();
    EXPECT_EQ(RowBytes(g, kStatusLine.row, kStatusLine.column, 52),
              "\xFE IDLE.EXE cannot be found! Screen Saver Disabled.")
        << error;
    EXPECT_EQ(g.at(kGaugeTrack.row, 70).ch, ' ') << error;
    // The interpreter's own words on it went with the screen they were
    // printed on: the lock's screen is as it was.
    for (int r = 1; r <= 25; ++r)
      for (const char* said : {"Access denied", "Bad command", "Insufficient memory"})
        ASSERT_EQ(RowBytes(g, r).find(said), std::string::npos) << error << " row " << r;
    EXPECT_EQ(RowBytes(g, kPrompt.row, kPrompt.column, 41), "     || Please Enter Your Name ||   ")
        << error;
  }
}

TEST(HandOffTest, SaverRunsAndTheLockStartsAfreshFromTheCodePhase) {
  IdleSession s(true);
  s.fake.Type("GUEST", 0);
  int restarts = 0;
  std::pair<int, int> saver_starts_at;
  s.fake.on_child = [&](const std::string&, const std::vector<std::string>&) {
    ++restarts;
    // Read the cursor before the fill below, while it is still where the lock left it.
    saver_starts_at = {s.fake.cursor().row, s.fake.cursor().col};
    // Whatever the saver leaves on the screen is drawn over.
    s.fake.grid().cells.fill({'Z', 0x4E});
    // The code typed now belongs to the new name phase, not the old code
    // phase.
    s.fake.Type("1234", s.fake.MonotonicNs() + 5 * kSecond);
    return platform::ChildOutcome{true, 0, 0};
  };
  // No exit code means the lock was still waiting when time ran out. Had GUEST outlived the
  // restart, 1234 would have completed the login and ended the run.
  EXPECT_EQ(s.Run(kIdleMinute + 30 * kSecond), std::nullopt);
  EXPECT_EQ(restarts, 1);
  // The saver prints on from where the last pass's clock line ended.
  EXPECT_EQ(saver_starts_at, std::pair(11, 1));
  const Grid& g = s.fake.grid();
  EXPECT_EQ(RowBytes(g, kPrompt.row, kPrompt.column, 41), "     || Please Enter Your Name ||   ");
  EXPECT_EQ(RowBytes(g, kStatusLine.row, kStatusLine.column, 39),
            "\xFE Configuration File Read and Parsed.");
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_NE(g.at(r, c).ch, 'Z') << r << "," << c;
  // Two start-up sweeps, two recognition tones at most: the sweep came again.
  int sweeps = 0;
  // The 4000 Hz tone stands for one sweep: the first start and the one restart make two.
  for (const auto& t : s.fake.tones) sweeps += t.divisor == platform::kPitTimerHz / 4000;
  EXPECT_EQ(sweeps, 2);
}

TEST(HandOffTest, AThousandRestartsLeaveNothingBehind) {
  IdleSession s(true);
  s.fake.settings().pass_ms = 1;
  int restarts = 0;
  size_t heap_after_first = 0;
  int fds_after_first = 0;
  s.fake.on_child = [&](const std::string&, const std::vector<std::string>&) {
    if (++restarts == 1) {
      heap_after_first = mallinfo2().uordblks;
      fds_after_first = OpenDescriptors();
    }
    EXPECT_EQ(s.lock.state.entry_count, 1);
    EXPECT_EQ(s.lock.state.bios_date.size(), 8u);
    if (restarts == 1000) throw platform::ProgramExit{99};
    return platform::ChildOutcome{true, 0, 0};
  };
  EXPECT_EQ(s.Run(INT64_MAX), 99);
  EXPECT_EQ(restarts, 1000);
  EXPECT_EQ(OpenDescriptors(), fds_after_first);
  // The tone and child records of the fake grow; the lock's own state not.
  const size_t records =
      s.fake.tones.capacity() * sizeof(platform::ToneRecord) + s.fake.child_calls.capacity() * 200;
  EXPECT_LT(mallinfo2().uordblks, heap_after_first + records + 64 * 1024);
}

}  // namespace
}  // namespace vormak
