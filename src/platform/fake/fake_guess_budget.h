// A guess budget for the fake machine: the shared record's rule on the
// virtual clock, T = max(next, now), next = T + interval. A test stands for
// other sessions of the account by booking slots itself, or makes the
// budget fail.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/host.h"

namespace vormak::platform {

class FakeGuessBudget final : public GuessBudget {
 public:
  FakeGuessBudget(Clock& clock, int64_t interval_ns) : clock_(clock), interval_ns_(interval_ns) {}

  std::optional<int64_t> ReserveSlot() override {
    if (failed) return std::nullopt;
    const int64_t slot = std::max(next_ns, clock_.MonotonicNs());
    next_ns = slot + interval_ns_;
    ++reservations;
    return slot;
  }

  // The next free slot; a test moves it on for other sessions' keys.
  int64_t next_ns = 0;
  bool failed = false;
  int reservations = 0;

 private:
  Clock& clock_;
  int64_t interval_ns_;
};

}  // namespace vormak::platform
