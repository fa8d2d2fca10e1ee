// The pacer's look ahead: how many quiet slots it sleeps through, whatever
// the order in which it asks the lines the passes refresh, and what it
// shows when the system time is set while it sleeps.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "console/frame.h"
#include "lock/pacing.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "support/lock_run.h"

namespace vormak {
namespace {

using lock::ChangeSource;
using testing::kPass;
using testing::kSecond;

// A clock whose local time never moves: the clock line never turns, so only
// the idle limit bounds its search.
struct FrozenClock : platform::FakeHost {
  platform::CivilTime LocalTimeAt(int64_t) override { return start_time; }
};

TEST(QuietSlotsTest, BoundedByTheIdleLimitInEitherOrder) {
  struct Case {
    float idle_counter;
    int64_t quiet;  // the slots before the first that changes what is seen
  };
  FrozenClock fake;
  Console console(fake);
  StartProgram(console);
  lock::Lock context(console);
  const lock::PassGrid grid{kPass, kPass};
  const std::array<ChangeSource, 2> orders[] = {
      {lock::GaugeStepSlot, lock::ClockLineTurnSlot},
      {lock::ClockLineTurnSlot, lock::GaugeStepSlot},
  };
  for (const Case& c : {
           // Nought: the next pass draws the gauge.
           Case{0, 0},
           // The gauge turns to 1 % at the 16th pass (15 is 0.5 %, rounded
           // to the even nought).
           Case{1, 14},
           Case{15, 0},
           // At 100 % the gauge stays; the pass that reaches the limit ends
           // the quiet.
           Case{2995, 4},
           Case{2999, 0},
       }) {
    for (const auto& order : orders) {
      context.state = lock::LockState{};
      context.state.clock_shown = fake.start_time;
      context.state.idle_counter = c.idle_counter;
      context.state.percentage = lock::GaugePercentage(c.idle_counter);
      EXPECT_EQ(lock::QuietSlots(context, grid, order), c.quiet)
          << c.idle_counter << (order[0] == lock::GaugeStepSlot ? " gauge first" : " clock first");
    }
  }
}

// The system time set back an hour in a name phase, while the lock sleeps
// to its clock line's next change: nothing tells the lock, and nothing need,
// since the clock line changes every second and each pass that draws it
// asks the time afresh. The first screen shown after the setting has the
// new time, with a pass in every slot and with the quiet ones slept through.
TEST(PacingTest, ATimeSetBackShowsAtTheNextPass) {
  for (const bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy passes" : "a pass in every slot");
    testing::LockRun s;
    s.fake.settings().lazy = lazy;
    s.WriteList("Clock Site", "1", {"GUEST;1234"});
    s.fake.start_time = {1992, 6, 10, 14, 5, 9, 0};
    constexpr int64_t kSetAt = 5 * kSecond + 330 * testing::kMs;
    bool set = false;
    std::string shown_after_set;
    std::string time_after_set;
    s.fake.on_wait = [&](platform::FakeHost& f) {
      if (set || f.MonotonicNs() < kSetAt) return;
      platform::CivilTime back = f.LocalTime();
      back.hour -= 1;
      f.SetLocalTime(back);
      set = true;
    };
    s.fake.on_present = [&](platform::FakeHost& f) {
      if (!set || !shown_after_set.empty()) return;
      shown_after_set = testing::RowBytes(f.grid(), 10, 17, 24);
      const platform::CivilTime now = f.LocalTime();
      char text[16];
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour, now.minute, now.second);
      time_after_set = text;
    };
    EXPECT_EQ(s.Run(8 * kSecond), std::nullopt);
    ASSERT_TRUE(set);
    EXPECT_EQ(shown_after_set, time_after_set);
    EXPECT_EQ(shown_after_set.substr(0, 6), "13:05:");
  }
}

}  // namespace
}  // namespace vormak
