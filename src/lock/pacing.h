// Pacing of the passes. On the PCs the lock was made for, a pass took about
// 20 ms, so the 3,000-pass idle limit came after about a minute; here each
// pass gets a slot of VORMAK_PASS_MS milliseconds (default 20, 0 = unpaced).
// A pass starts at the latest when its slot ends, earlier as soon as a key is
// waiting, and at most one pass runs per slot, so typing neither speeds up
// nor slows down the idle count. Between passes the process sleeps.
#pragma once

#include <cstdint>

namespace vormak::lock {

inline constexpr int64_t kDefaultPassMs = 20;

// From VORMAK_PASS_MS in the environment; the default when unset or not a
// whole number of milliseconds from 0 to 10,000.
int64_t PassIntervalNs();

class PassPacer {
 public:
  explicit PassPacer(int64_t interval_ns);
  // Returns when the next pass may run.
  void AwaitPass();

 private:
  int64_t interval_ns_;
  int64_t slot_start_ns_;
};

}  // namespace vormak::lock
