// Lazy passes change when the work is done, never what is seen: the same
// lock run with a pass in every slot and with the quiet passes slept
// through, under the same keys at the same virtual times, must show the same
// grid from the same moments on, sound the same tones, write the same usage
// log, redraw the same on a resize and end the same way.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lock/steps.h"
#include "platform/fake/fake_gate.h"
#include "support/lock_run.h"

namespace vormak {
namespace {

using platform::FakeHost;
using platform::Grid;
using testing::GridDifference;
using testing::kMs;
using testing::kPass;
using testing::kSecond;
using testing::LockRun;

// Moments on the grid of slots: when the pass of slot k runs if no key
// comes first (the first pass is slot 0), found once from a real run.
struct Slots {
  int64_t first_pass_ns = 0;
  int64_t PassEnd(int64_t k) const { return first_pass_ns + k * kPass; }
  // The slot in which the gauge of the name phase shows its nth change.
  int64_t GaugeStepSlot(int nth) const {
    float count = 0, shown = 0;
    for (int64_t k = 0;; ++k) {
      count = count + 1.0f;
      const float now = lock::GaugePercentage(count);
      if (now != shown && --nth == 0) return k;
      shown = now;
    }
  }
};

struct Script {
  const char* name;
  std::function<void(FakeHost&, const Slots&)> setup;
  std::vector<std::string> entries = {"GUEST;1234"};
  bool saver = false;
  platform::CivilTime start{1992, 6, 10, 14, 5, 8, 0};
  int64_t limit_ns = 80 * kSecond;
  // A pass slot that is not a whole number of the clock's hundredths.
  bool seven_ms_slots = false;
  // Under a guess budget whose turns other sessions hold until then.
  std::optional<int64_t> turns_held_until_ns = std::nullopt;
};

// A script shows as its name, in the output and in the test's name.
void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

// "keys in bursts" -> "KeysInBursts", "clock's" -> "Clocks": the same name
// in every build.
std::string TestNameOf(const ::testing::TestParamInfo<Script>& info) {
  std::string name;
  bool word_start = true;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    const auto ch = static_cast<unsigned char>(*c);
    if (ch == '\'') continue;
    if (!std::isalnum(ch)) {
      word_start = true;
      continue;
    }
    name += word_start ? static_cast<char>(std::toupper(ch)) : static_cast<char>(ch);
    word_start = false;
  }
  return name;
}

struct Trace {
  // Every change of the grid, with the moment it was shown from.
  std::vector<std::pair<int64_t, Grid>> frames;
  std::vector<platform::ToneRecord> tones;
  std::vector<std::pair<int64_t, Grid>> redraws;
  std::vector<int64_t> children;
  std::string log;
  std::optional<int> exit;
  int key_waits = 0;
};

Trace RunScript(const Script& script, const Slots& slots, bool lazy) {
  LockRun run;
  run.WriteList("Trace Site", "1", script.entries);
  if (script.saver) run.dir.Write("idle.exe", "#!/bin/sh\n");
  run.fake.start_time = script.start;
  if (!lazy) run.fake.settings().lazy = false;
  if (script.seven_ms_slots) run.fake.settings().pass_ms = 7;
  platform::FakeGate gate(run.fake, run.dir.path(), 20 * kMs);
  if (script.turns_held_until_ns) {
    gate.next_ns = *script.turns_held_until_ns;
    run.fake.UseGate(gate);
  }
  Trace trace;
  run.fake.on_present = [&](FakeHost& f) {
    if (trace.frames.empty() || !(trace.frames.back().second == f.grid()))
      trace.frames.emplace_back(f.MonotonicNs(), f.grid());
  };
  script.setup(run.fake, slots);
  trace.exit = run.Run(script.limit_ns);
  trace.tones = run.fake.tones;
  trace.redraws = run.fake.redraws;
  for (const auto& call : run.fake.child_calls) trace.children.push_back(call.at_ns);
  trace.log = run.dir.Read("system.use");
  trace.key_waits = run.fake.key_waits;
  return trace;
}

Slots FindSlots() {
  LockRun run;
  run.WriteList("Trace Site", "1", {"GUEST;1234"});
  run.fake.settings().lazy = false;
  Slots slots;
  run.fake.on_wait = [&](FakeHost& f) {
    if (f.key_waits == 1 && slots.first_pass_ns == 0) slots.first_pass_ns = f.MonotonicNs();
  };
  run.Run(5 * kSecond);
  return slots;
}

class LazyPasses : public ::testing::TestWithParam<Script> {
 protected:
  static void SetUpTestSuite() { slots_ = FindSlots(); }
  static Slots slots_;
};

Slots LazyPasses::slots_;

TEST_P(LazyPasses, ShowTheSameAsAPassInEverySlot) {
  ASSERT_GT(slots_.first_pass_ns, 0);
  const Script& script = GetParam();
  const Slots& slots = slots_;
  const Trace every = RunScript(script, slots, false);
  const Trace lazy = RunScript(script, slots, true);
  ASSERT_FALSE(every.frames.empty());
  const size_t shared = std::min(every.frames.size(), lazy.frames.size());
  for (size_t i = 0; i < shared; ++i) {
    ASSERT_EQ(lazy.frames[i].first, every.frames[i].first) << "change " << i;
    ASSERT_TRUE(lazy.frames[i].second == every.frames[i].second)
        << "change " << i << " at " << every.frames[i].first << " ns\n"
        << GridDifference(lazy.frames[i].second, every.frames[i].second);
  }
  EXPECT_EQ(lazy.frames.size(), every.frames.size());
  EXPECT_EQ(lazy.tones, every.tones);
  EXPECT_EQ(lazy.children, every.children);
  EXPECT_EQ(lazy.redraws.size(), every.redraws.size());
  for (size_t i = 0; i < std::min(lazy.redraws.size(), every.redraws.size()); ++i) {
    EXPECT_EQ(lazy.redraws[i].first, every.redraws[i].first);
    EXPECT_TRUE(lazy.redraws[i].second == every.redraws[i].second);
  }
  EXPECT_EQ(lazy.log, every.log);
  EXPECT_EQ(lazy.exit, every.exit);
  // Not equal by doing the same: the lazy lock slept through passes.
  EXPECT_LT(lazy.key_waits * 4, every.key_waits);
}

// With the clock at 14:05:08.00 at time 0 the clock line turns at every
// half second: 0.5 s, 1.5 s, ...
const Script kScripts[] = {
    {"idle to the saver and back",
     [](FakeHost& f, const Slots&) { f.Type("GUEST1234", 75 * kSecond); },
     {"GUEST;1234"},
     true,
     {1992, 6, 10, 14, 5, 8, 0},
     100 * kSecond},
    {"name and code typed mid-gauge",
     [](FakeHost& f, const Slots&) {
       f.Type("guest", 13'310 * kMs);
       f.Type("1234", 31'770 * kMs);
     }},
    {"keys in bursts",
     [](FakeHost& f, const Slots&) {
       f.Type(std::string(60, 'a'), 3 * kSecond);  // overflows the buffer
       f.Type("xyzGUE", 7'013 * kMs);
       f.Type("ST", 7'020 * kMs);
       f.Type("99", 20 * kSecond);
       f.Type("1234", 20 * kSecond + 1);
     }},
    {"a key in the slot of a gauge step",
     [](FakeHost& f, const Slots& s) {
       f.Type("G", s.PassEnd(s.GaugeStepSlot(3)) - 7 * kMs);
       f.Type("U", s.PassEnd(s.GaugeStepSlot(5)));          // as the slot ends
       f.Type("E", s.PassEnd(s.GaugeStepSlot(6) - 1) + 1);  // as it begins
       f.Type("ST", s.PassEnd(s.GaugeStepSlot(8)) - 1);
       f.Type("1", s.PassEnd(s.GaugeStepSlot(20)) - 3 * kMs);
       f.Type("234", s.PassEnd(s.GaugeStepSlot(30)));
     }},
    {"keys at the clock's half seconds",
     [](FakeHost& f, const Slots&) {
       f.Type("G", 5'500 * kMs);
       f.Type("UEST", 6'500 * kMs - 1);
       f.Type("1", 7'500 * kMs);
       f.Type("234", 8'500 * kMs + 1);
     }},
    {"an empty name", [](FakeHost& f, const Slots&) { f.Type("1234", 3'300 * kMs); }, {"1234"}},
    {"an empty code", [](FakeHost& f, const Slots&) { f.Type("GUEST", 2 * kSecond); }, {"GUEST;"}},
    {"the missing-saver notice",
     [](FakeHost& f, const Slots&) { f.Type("GUEST1234", 130 * kSecond); },
     {"GUEST;1234"},
     false,
     {1992, 6, 10, 14, 5, 8, 0},
     200 * kSecond},
    {"midnight",
     [](FakeHost& f, const Slots&) {
       f.Type("GUEST", 8 * kSecond);
       f.Type("1234", 9'200 * kMs);
     },
     {"GUEST;1234"},
     false,
     {1999, 12, 31, 23, 59, 55, 30}},
    {"a 10-second stall",
     [](FakeHost& f, const Slots&) {
       f.Stall(6'500 * kMs, 10 * kSecond);
       f.Type("GUEST", 10 * kSecond);  // comes while stalled
       f.Type("1234", 20 * kSecond);
     }},
    {"a stall as the idle limit nears",
     [](FakeHost& f, const Slots&) {
       f.Stall(58'500 * kMs, 30 * kSecond);
       f.Type("GUEST1234", 95 * kSecond);
     },
     {"GUEST;1234"},
     true,
     {1992, 6, 10, 14, 5, 8, 0},
     130 * kSecond},
    {"a resize",
     [](FakeHost& f, const Slots&) {
       f.Resize(3'123 * kMs);
       f.Resize(3'500 * kMs);
       f.Resize(17'777 * kMs);
       f.Type("GUEST1234", 20 * kSecond);
     }},
    {"seven-millisecond slots",
     [](FakeHost& f, const Slots&) {
       f.Type("GUEST", 4'321 * kMs);
       f.Type("1234", 11'111 * kMs);
     },
     {"GUEST;1234"},
     false,
     {1992, 6, 10, 14, 5, 8, 0},
     80 * kSecond,
     true},
    {"code keys waiting for their turns",
     [](FakeHost& f, const Slots&) {
       f.Type("GUEST", 1'300 * kMs);
       f.Type("99", 3'013 * kMs);
       f.Type("5", 4'500 * kMs);
       f.Type("67", 5'001 * kMs);
       f.Type("1234", 14 * kSecond);
     },
     {"GUEST;1234"},
     false,
     {1992, 6, 10, 14, 5, 8, 0},
     80 * kSecond,
     false,
     5'007 * kMs + 3},
    {"a code key waiting from the phase's first pass",
     [](FakeHost& f, const Slots&) { f.Type("GUEST1234", 2 * kSecond); },
     {"GUEST;1234"},
     false,
     {1992, 6, 10, 14, 5, 8, 0},
     80 * kSecond,
     false,
     6 * kSecond},
    {"a code key waiting past the idle limit",
     [](FakeHost& f, const Slots&) {
       f.Type("GUEST", 1 * kSecond);
       f.Type("1234", 50 * kSecond);
     },
     {"GUEST;1234"},
     true,
     {1992, 6, 10, 14, 5, 8, 0},
     200 * kSecond,
     false,
     130 * kSecond},
    {"code keys waiting with seven-millisecond slots",
     [](FakeHost& f, const Slots&) {
       f.Type("GUEST", 1'234 * kMs);
       f.Type("991234", 2'222 * kMs);
     },
     {"GUEST;1234"},
     false,
     {1992, 6, 10, 14, 5, 8, 0},
     80 * kSecond,
     true,
     5'555 * kMs},
};

INSTANTIATE_TEST_SUITE_P(Scripts, LazyPasses, ::testing::ValuesIn(kScripts), TestNameOf);

}  // namespace
}  // namespace vormak
