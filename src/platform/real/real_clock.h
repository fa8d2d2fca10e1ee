// The clock facet of the real host: the kernel's monotonic clock and the
// local time, and a sleep that is the terminal's wait.
#pragma once

#include "platform/host.h"
#include "platform/posix/local_time.h"
#include "platform/real/real_screen.h"

namespace vormak::platform {

class RealClock final : public Clock {
 public:
  // A sleep shows the screen and watches the signals as every wait does,
  // so it is the terminal's.
  explicit RealClock(RealScreen& terminal) : terminal_(terminal) {}

  int64_t MonotonicNs() override;
  CivilTime LocalTime() override;
  CivilTime LocalTimeAt(int64_t monotonic_ns) override;
  void SleepUntil(int64_t deadline_ns) override { terminal_.Sleep(deadline_ns); }

 private:
  RealScreen& terminal_;
  LocalSeconds local_seconds_;
};

}  // namespace vormak::platform
