// A day of the lock on the virtual clock: 24 hours of passes at the default
// pace (4.3 million), with the screen saver returning at once every 3,000
// passes (over a thousand restarts), must leave the heap, the open
// descriptors and the stack where they were, and the clock line must run
// on across midnight and a change of the system time -- with a pass in every
// slot and with the quiet passes slept through.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include "lock/state.h"
#include "support/lock_run.h"
#include "support/open_descriptors.h"

namespace vormak {
namespace {

using testing::kSecond;
using testing::LockRun;
using testing::OpenDescriptors;
using testing::RowBytes;

constexpr int64_t kDay = 24 * 3600 * kSecond;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The clock line's "HH:MM:SS on MM-DD-YYYY".
std::string ClockOf(const platform::Grid& grid) { return RowBytes(grid, 10, 17, 38); }

void SoakADay(bool lazy);

TEST(SoakTest, ADayOfPassesAndRestartsLeavesNothingBehind) {
  for (const bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy passes" : "a pass in every slot");
    SoakADay(lazy);
  }
}

void SoakADay(bool lazy) {
  LockRun s;
  if (!lazy) s.fake.settings().lazy = false;
  s.WriteList("Soak Site", "1", {"GUEST;1234"});
  s.dir.Write("idle.exe", "#!/bin/sh\n");
  // Midnight comes twelve virtual hours in.
  s.fake.start_time = {1999, 12, 31, 11, 59, 59, 50};
  constexpr int64_t kTimeChangeAt = 18 * 3600 * kSecond;
  bool time_changed = false;

  int64_t passes = 0;
  std::string clock;
  std::vector<std::string> around_midnight;
  around_midnight.reserve(16);
  std::string after_change;
  uintptr_t deepest_first_cycle = UINTPTR_MAX, deepest = UINTPTR_MAX;
  s.fake.on_wait = [&](platform::FakeHost& f) {
    ++passes;
    volatile char here = 0;
    const auto address = reinterpret_cast<uintptr_t>(&here);
    deepest = std::min(deepest, address);
    if (f.child_calls.empty()) deepest_first_cycle = deepest;
    const std::string now = ClockOf(f.grid());
    if (now != clock) {
      clock = now;
      if ((now.starts_with("23:59:5") || now.starts_with("24:") || now.starts_with("00:00:0")) &&
          around_midnight.size() < around_midnight.capacity())
        around_midnight.push_back(now);
      if (time_changed && after_change.empty()) after_change = now;
    }
    if (!time_changed && f.MonotonicNs() >= kTimeChangeAt) {
      time_changed = true;
      f.SetLocalTime({1998, 3, 4, 8, 7, 6, 0});  // back, to another day
    }
  };

  int restarts = 0;
  uintptr_t restart_frame = 0;
  bool same_frame = true;
  size_t heap_at_ten = 0;
  int fds_at_ten = 0;
  s.fake.on_child = [&](const std::string&, const std::vector<std::string>&) {
    ++restarts;
    volatile char here = 0;
    const auto address = reinterpret_cast<uintptr_t>(&here);
    if (restart_frame == 0) restart_frame = address;
    same_frame &= address == restart_frame;
    // The fake's own records would grow for ever; the lock's may not.
    s.fake.tones.clear();
    s.fake.child_calls.resize(1);
    if (restarts == 10) {
      heap_at_ten = mallinfo2().uordblks;
      fds_at_ten = OpenDescriptors();
    }
    return platform::ChildOutcome{true, 0, 0};
  };

  const double cpu_start = CpuSeconds();
  EXPECT_EQ(s.Run(kDay), std::nullopt);
  const double cpu = CpuSeconds() - cpu_start;
  const size_t heap_end = mallinfo2().uordblks;
  const int fds_end = OpenDescriptors();
  std::printf(
      "soak (%s): %lld waits, %d restarts, heap %zu -> %zu bytes, %d -> %d fds, %.1f s CPU\n",
      lazy ? "lazy" : "every slot", static_cast<long long>(passes), restarts, heap_at_ten, heap_end,
      fds_at_ten, fds_end, cpu);
  ::testing::Test::RecordProperty(lazy ? "cpu_seconds_lazy" : "cpu_seconds", std::to_string(cpu));

  EXPECT_TRUE(s.timed_out);
  // Every slot's pass waits once; slept-through passes do not.
  if (!lazy) {
    EXPECT_GE(passes, 4'300'000);
  }
  EXPECT_GE(restarts, 1000);
  EXPECT_EQ(fds_end, fds_at_ten);
  EXPECT_LE(heap_end, heap_at_ten + 4096) << "the heap grew";
  EXPECT_TRUE(same_frame) << "a restart ran deeper in the stack than the first";
  EXPECT_EQ(deepest, deepest_first_cycle) << "the stack went deeper after the first restart";

  const std::vector<std::string> midnight = {"23:59:58 on 12-31-1999", "23:59:59 on 12-31-1999",
                                             "24:00:00 on 12-31-1999", "00:00:00 on 01-01-2000",
                                             "00:00:01 on 01-01-2000", "00:00:02 on 01-01-2000"};
  const auto from = std::find(around_midnight.begin(), around_midnight.end(), midnight[0]);
  ASSERT_GE(around_midnight.end() - from, static_cast<ptrdiff_t>(midnight.size()));
  EXPECT_EQ(std::vector<std::string>(from, from + static_cast<ptrdiff_t>(midnight.size())),
            midnight);
  EXPECT_EQ(after_change, "08:07:06 on 03-04-1998");
}

}  // namespace
}  // namespace vormak
