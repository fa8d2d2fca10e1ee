#include "lock/pacing.h"

#include <charconv>
#include <string_view>

#include "console/machine.h"

namespace vormak::lock {

int64_t PassIntervalNs() {
  constexpr std::string_view kName = "VORMAK_PASS_MS=";
  for (const std::string& entry : Machine().Environment()) {
    if (!entry.starts_with(kName)) continue;
    const std::string_view value = std::string_view(entry).substr(kName.size());
    int64_t ms = 0;
    const auto [end, ec] =
        std::from_chars(value.data(), value.data() + value.size(), ms);
    if (ec == std::errc() && end == value.data() + value.size() && ms >= 0 &&
        ms <= 10'000)
      return ms * 1'000'000;
    break;
  }
  return kDefaultPassMs * 1'000'000;
}

PassPacer::PassPacer(int64_t interval_ns)
    : interval_ns_(interval_ns), slot_start_ns_(Machine().MonotonicNs()) {}

void PassPacer::AwaitPass() {
  auto& host = Machine();
  if (interval_ns_ == 0) {
    // Unpaced: still let the screen be shown and a key be noticed.
    host.WaitForKey(host.MonotonicNs());
    return;
  }
  // One pass per slot: a pass that ran early waits for its slot to begin.
  if (host.MonotonicNs() < slot_start_ns_) host.SleepUntil(slot_start_ns_);
  const int64_t slot_end = slot_start_ns_ + interval_ns_;
  host.WaitForKey(slot_end);
  slot_start_ns_ = slot_end;
  // Far behind (the machine was suspended, the terminal stalled): count from
  // now instead of running a burst of passes to catch up.
  const int64_t now = host.MonotonicNs();
  if (now > slot_start_ns_ + interval_ns_) slot_start_ns_ = now;
}

}  // namespace vormak::lock
