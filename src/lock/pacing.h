// Pacing of the passes. On the PCs the lock was made for, a pass took about
// 20 ms, so the 3,000-pass idle limit came after about a minute; here each
// pass gets a slot of VORMAK_PASS_MS milliseconds (default 20, 0 = unpaced).
// A pass starts at the latest when its slot ends, earlier as soon as a key is
// waiting, and at most one pass runs per slot, so typing neither speeds up
// nor slows down the idle count. Between passes the process sleeps.
//
// Lazy passes: while no key waits, most passes change nothing that can be
// seen -- the key buffer, the tail tests, the clock line and the gauge read
// as before, only the idle count moves on. The lines the passes refresh each
// say in which coming slot what they show next changes (the clock line's
// texts, the gauge's percentage, the idle limit; the first pass of a phase
// draws the gauge), and the pacer sleeps to the earliest of those slots or
// until a key comes, whichever is first. The pass it wakes for counts the
// slots slept through with its own, as they would have counted themselves.
// The passes keep their slots on the same grid, so what is seen, and when,
// is the same as with a pass in every slot. Off with a redirected standard
// input (each pass reads a byte of it), unpaced, and with VORMAK_LAZY=0.
#pragma once

#include <cstdint>

#include "lock/layout.h"

namespace vormak::lock {

// From the VORMAK_PASS_MS setting; the default when unset or not a whole
// number of milliseconds from 0 to 10,000.
int64_t PassIntervalNs();
// False with the VORMAK_LAZY=0 setting: a pass in every slot.
bool LazyPassesWanted();

struct PassGrid;

class PassPacer {
 public:
  explicit PassPacer(int64_t interval_ns);
  // Returns when the next pass may run, with the slots that pass stands
  // for: its own and those slept through since the last pass. The slots a
  // stall skipped are not among them: after it the count goes on from now.
  int64_t AwaitPass();

 private:
  // How many of the coming slots' passes change nothing that is seen,
  // before the first that does: the earliest answer of the change sources.
  static int64_t QuietSlots(const PassGrid& grid);

  int64_t interval_ns_;
  int64_t slot_start_ns_;
  bool lazy_;
};

}  // namespace vormak::lock
