// The pacer's look ahead: how many quiet slots it sleeps through, whatever
// the order in which it asks the lines the passes refresh.
#include <gtest/gtest.h>

#include <array>

#include "console/frame.h"
#include "lock/pacing.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "support/lock_run.h"

namespace vormak {
namespace {

using lock::ChangeSource;
using testing::kPass;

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

}  // namespace
}  // namespace vormak
