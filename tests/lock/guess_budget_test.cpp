// The lock behind the gate, under the account's guess budget: code keys wait
// for their turns, stay in the type-ahead meanwhile, and the passes that
// wait do not count toward the idle limit; a lone typist sees no difference
// at all, and a budget that fails or a gate that ends the service ends the
// lock rather than letting it go on at its own pace.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/frame.h"
#include "lock/layout.h"
#include "lock/state.h"
#include "platform/fake/fake_gate.h"
#include "support/lock_run.h"

namespace vormak {
namespace {

using platform::FakeGate;
using platform::FakeHost;
using platform::Grid;
using testing::kMs;
using testing::kSecond;
using testing::LockRun;
using testing::RowBytes;

constexpr int64_t kTurn = 20 * kMs;

// A lock over GUEST;1234 with keys typed at given moments, and what it
// showed and when.
struct BudgetRun : LockRun {
  std::vector<std::pair<int64_t, Grid>> frames;
  FakeGate budget{fake, dir.path(), kTurn};

  explicit BudgetRun(bool with_budget) {
    WriteList("Budget Site", "1", {"GUEST;1234"});
    dir.Write("idle.exe", "#!/bin/sh\n");
    fake.start_time = {1992, 6, 10, 14, 5, 8, 0};
    if (with_budget) fake.UseGate(budget);
    fake.on_present = [this](FakeHost& f) {
      if (frames.empty() || !(frames.back().second == f.grid()))
        frames.emplace_back(f.MonotonicNs(), f.grid());
    };
  }
  // The keys one at a time, step apart, from at_ns on.
  void TypeSpaced(const std::string& keys, int64_t at_ns, int64_t step_ns) {
    for (char key : keys) {
      fake.Type(std::string(1, key), at_ns);
      at_ns += step_ns;
    }
  }
  // The moment of the first frame that shows the text, or -1.
  int64_t FirstShowing(const std::string& text) const {
    for (const auto& [at, grid] : frames)
      for (int r = 1; r <= platform::kRows; ++r)
        if (RowBytes(grid, r).find(text) != std::string::npos) return at;
    return -1;
  }
};

struct SameAsUnbudgeted {
  const char* what;
  std::function<void(BudgetRun&)> setup;
};

// A typist alone at the account, at any pace up to one key a turn, sees the
// lock behind the gate exactly as the lock run by hand: the same frames at
// the same moments.
TEST(GuessBudget, ALoneTypistChangesNothing) {
  const SameAsUnbudgeted cases[] = {
      {"keys at human pace",
       [](BudgetRun& r) {
         r.fake.Type("GUEST", 1'234 * kMs);
         r.TypeSpaced("99123991234", 2'017 * kMs, 137 * kMs);
       }},
      {"keys one a turn, on the slots' ends",
       [](BudgetRun& r) {
         r.fake.Type("GUEST", 1 * kSecond);
         r.TypeSpaced("9912991234", 3 * kSecond, kTurn);
       }},
      {"the local time set back mid-code",
       [](BudgetRun& r) {
         r.fake.Type("GUEST", 1 * kSecond);
         r.TypeSpaced("9991234", 3'300 * kMs, 310 * kMs);
         r.fake.on_wait = [set = false](FakeHost& f) mutable {
           if (!set && f.MonotonicNs() >= 3'500 * kMs) {
             f.SetLocalTime({1992, 6, 10, 13, 5, 0, 0});
             set = true;
           }
         };
       }},
  };
  for (const SameAsUnbudgeted& c : cases) {
    BudgetRun plain(false), budgeted(true);
    c.setup(plain);
    c.setup(budgeted);
    const auto plain_exit = plain.Run(20 * kSecond);
    EXPECT_EQ(budgeted.Run(20 * kSecond), plain_exit) << c.what;
    EXPECT_EQ(plain_exit, kExitGranted) << c.what;
    ASSERT_EQ(budgeted.frames.size(), plain.frames.size()) << c.what;
    for (size_t i = 0; i < plain.frames.size(); ++i) {
      EXPECT_EQ(budgeted.frames[i].first, plain.frames[i].first) << c.what << ", frame " << i;
      EXPECT_TRUE(budgeted.frames[i].second == plain.frames[i].second)
          << c.what << ", frame " << i << "\n"
          << testing::GridDifference(budgeted.frames[i].second, plain.frames[i].second);
    }
  }
}

// Other sessions of the account hold the turns up to 9.5 s: the code typed
// at 2 s, with wrong keys before it, waits in the type-ahead and grants one
// turn a key after that, every key kept. The lock sleeps meanwhile.
TEST(GuessBudget, AKeyWaitsForItsTurnAndIsNotLost) {
  for (const bool lazy : {true, false}) {
    BudgetRun run(true);
    if (!lazy) run.fake.settings().lazy = false;
    run.budget.next_ns = 9'500 * kMs;
    run.fake.Type("GUEST", 1 * kSecond);
    run.fake.Type("991234", 2 * kSecond);
    EXPECT_EQ(run.Run(30 * kSecond), kExitGranted);
    const int64_t granted = run.FirstShowing("Access granted to GUEST");
    // The sixth key's turn, and the pass that takes it in the same slot.
    EXPECT_GE(granted, 9'500 * kMs + 5 * kTurn);
    EXPECT_LT(granted, 9'500 * kMs + 6 * kTurn);
    EXPECT_EQ(run.budget.reservations, 6);
    // The lazy lock sleeps while the key waits: it wakes for the clock
    // line, the gauge and the key's turn, not in every slot.
    if (lazy) {
      EXPECT_LT(run.fake.presents, 150);
    }
  }
}

// A queue of other sessions holds the turns for five minutes, far beyond
// the one-minute idle limit: the gauge stands still while the key waits, no
// screen saver runs, the clock line goes on, and the code still grants.
TEST(GuessBudget, PassesWaitingForATurnDoNotCountTowardTheIdleLimit) {
  BudgetRun run(true);
  run.budget.next_ns = 300 * kSecond;
  run.fake.Type("GUEST", 1 * kSecond);
  run.fake.Type("1234", 11 * kSecond);  // the gauge shows about 17 %
  Grid at_12s, at_200s;
  run.fake.on_wait = [&](FakeHost& f) {
    if (f.MonotonicNs() <= 12 * kSecond) at_12s = f.grid();
    if (f.MonotonicNs() <= 200 * kSecond) at_200s = f.grid();
  };
  EXPECT_EQ(run.Run(400 * kSecond), kExitGranted);
  EXPECT_TRUE(run.fake.child_calls.empty());
  const auto gauge = [](const Grid& g) {
    return RowBytes(g, lock::kGaugePercent.row, lock::kGaugePercent.column,
                    lock::kGaugePercent.column + 3) +
           RowBytes(g, lock::kGaugeTrack.row);
  };
  EXPECT_EQ(gauge(at_200s), gauge(at_12s));
  EXPECT_NE(RowBytes(at_200s, lock::kClockLine.row), RowBytes(at_12s, lock::kClockLine.row));
  EXPECT_GE(run.FirstShowing("Access granted to GUEST"), 300 * kSecond + 3 * kTurn);
}

// The budget fails closed: a turn the gate cannot hand out (a record that
// cannot be written, locked or read) ends the lock with exit code 1 at the
// first code key, and so does a gate that stops answering; the code typed
// never grants.
TEST(GuessBudget, AFailedBudgetEndsTheLock) {
  const struct {
    const char* what;
    std::function<void(BudgetRun&)> fail;
    int reservations;
  } cases[] = {
      {"the record fails", [](BudgetRun& r) { r.budget.failed = true; }, 0},
      {"the record fails booked far ahead",
       [](BudgetRun& r) {
         r.budget.next_ns = 500 * kSecond;
         r.budget.failed = true;
       },
       0},
  };
  for (const auto& c : cases) {
    BudgetRun run(true);
    c.fail(run);
    run.fake.Type("GUEST1234", 2 * kSecond);
    EXPECT_EQ(run.Run(20 * kSecond), kExitRefused) << c.what;
    EXPECT_EQ(run.budget.reservations, c.reservations) << c.what;
    EXPECT_EQ(run.FirstShowing("Access granted"), -1) << c.what;
  }
}

// The gate, not the lock, holds the codes and builds the grant line: the
// lock's state has no code, and the line shown is the gate's.
TEST(GuessBudget, BehindTheGateTheLockHoldsNoCode) {
  BudgetRun run(true);
  bool code_seen = false;
  run.fake.on_wait = [&](FakeHost&) {
    for (const Text& code : run.lock.state.codes) code_seen = code_seen || !code.empty();
  };
  run.fake.Type("GUEST1234", 2 * kSecond);
  EXPECT_EQ(run.Run(20 * kSecond), kExitGranted);
  EXPECT_FALSE(code_seen);
  EXPECT_EQ(run.budget.judged, 4);
  EXPECT_NE(run.FirstShowing(run.budget.granted_line.substr(1)), -1) << run.budget.granted_line;
}

}  // namespace
}  // namespace vormak
