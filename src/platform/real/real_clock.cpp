#include "platform/real/real_clock.h"

#include <time.h>

#include <algorithm>

#include "shared/bounded_lock.h"

namespace vormak::platform {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

CivilTime CivilOf(const tm& local, long nanoseconds) {
  CivilTime time;
  time.year = local.tm_year + 1900;
  time.month = local.tm_mon + 1;
  time.day = local.tm_mday;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = std::min(local.tm_sec, 59);  // a leap second
  time.hundredths = static_cast<int>(nanoseconds / 10'000'000);
  return time;
}

}  // namespace

int64_t RealClock::MonotonicNs() { return shared::MonotonicNs(); }

CivilTime RealClock::LocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return CivilOf(local_seconds_.Of(now.tv_sec), now.tv_nsec);
}

CivilTime RealClock::LocalTimeAt(int64_t monotonic_ns) {
  const int64_t real = shared::ClockNs(CLOCK_REALTIME) + (monotonic_ns - MonotonicNs());
  const auto seconds = static_cast<time_t>(real / kNsPerSecond);
  return CivilOf(local_seconds_.Of(seconds), static_cast<long>(real % kNsPerSecond));
}

}  // namespace vormak::platform
