// Pacing of the passes. On the PCs the lock was made for, a pass took about
// 20 ms, so the 3,000-pass idle limit came after about a minute; here each
// pass gets a slot of VORMAK_PASS_MS milliseconds (default 20, 0 = unpaced).
// A pass starts at the latest when its slot ends, earlier as soon as a key is
// waiting, and at most one pass runs per slot, so typing neither speeds up
// nor slows down the idle count. Between passes the process sleeps.
//
// Lazy passes: while no key waits, most passes change nothing that can be
// seen -- the key buffer, the tail tests, the clock line and the gauge read
// as before, only the idle counter moves on. The pacer then sleeps through
// them to the slot of the next pass that does change something (the clock
// line's text, the gauge's percentage, the idle limit, the first pass of a
// phase) or until a key comes, whichever is first, and on waking counts the
// passes it slept through exactly as they would have counted themselves.
// The passes keep their slots on the same grid, so what is seen, and when,
// is the same as with a pass in every slot. Off with a redirected standard
// input (each pass reads a byte of it), unpaced, and with VORMAK_LAZY=0.
#pragma once

#include <cstdint>

#include "console/texts.h"

namespace vormak::lock {

inline constexpr int64_t kDefaultPassMs = 20;

// From the VORMAK_PASS_MS setting; the default when unset or not a whole
// number of milliseconds from 0 to 10,000.
int64_t PassIntervalNs();
// False with the VORMAK_LAZY=0 setting: a pass in every slot.
bool LazyPassesWanted();

class PassPacer {
 public:
  explicit PassPacer(int64_t interval_ns);
  // Returns when the next pass may run, the passes slept through counted.
  void AwaitPass();

 private:
  // How many of the coming passes change nothing that is seen, before the
  // first that does; at most the idle limit's distance.
  int64_t QuietPasses();

  int64_t interval_ns_;
  int64_t slot_start_ns_;
  bool lazy_;
  // What the clock line read when the last pass began.
  Text shown_time_, shown_date_;
};

}  // namespace vormak::lock
