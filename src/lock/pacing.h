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
//
// The guess budget: under the gate every lock of the account shares one
// record of turns, so that all of them together take no more code keys than
// one lock alone. In the code phase a key that is waiting reserves the next
// turn once and is taken as that turn comes: until then it stays in the
// type-ahead, the passes run on their grid (the clock line goes on turning)
// and, waiting for the key's turn, they do not count toward the idle limit,
// so that a queue of other sessions cannot time a user's code phase out.
// The turn is one more moment the pacer wakes for, as if the key came then.
// The budget is the gate's: a turn it cannot hand out ends the lock.
// A lone lock reserves at most one key a pass, and an idle budget hands out
// the moment it is asked, so a single typist never waits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "lock/layout.h"

namespace vormak::platform {
class GateLink;
class Host;
}  // namespace vormak::platform

namespace vormak::lock {

// From the VORMAK_PASS_MS setting; the default when unset or not a whole
// number of milliseconds from 0 to 10,000.
int64_t PassIntervalNs(const platform::Host& host);
// False with the VORMAK_LAZY=0 setting: a pass in every slot.
bool LazyPassesWanted(const platform::Host& host);

struct Lock;
struct PassGrid;

// Each names the first coming slot whose pass changes something that is
// seen, looking no further than a given slot. Between them the passes
// change nothing: they take no key, their tail tests fail as the last
// pass's did, and the clock line and the gauge print what they show
// already. (A key waiting for its turn in the guess budget is not one of
// them: the pacer wakes for its turn as for a key that comes then.)
using ChangeSource = int64_t (*)(Lock& lock, const PassGrid& grid, int64_t before);
// The sources the pacer asks; the idle limit bounds them all (QuietSlots).
extern const std::array<ChangeSource, 2> kChangeSources;

// How many of the coming slots' passes change nothing that is seen, before
// the first that does: the earliest answer of the sources, and at the
// latest the pass that reaches the idle limit.
int64_t QuietSlots(Lock& lock, const PassGrid& grid, std::span<const ChangeSource> sources);

// What the pacer hands the pass it lets run.
struct PassTurn {
  // The slots the pass stands for that count toward the idle limit: its own
  // and those slept through since the last pass, but for those whose key
  // waited for its turn. The slots a stall skipped are not among them:
  // after it the count goes on from now.
  int64_t idle_slots = 1;
  // False while the key waiting must stay in the type-ahead for its turn.
  bool take_key = true;
};

class PassPacer {
 public:
  PassPacer(Lock& lock, int64_t interval_ns);
  // Returns when the next pass may run.
  PassTurn AwaitPass();
  // From now on the keys wait for their turns in the account's guess
  // budget, if the lock has one.
  void BudgetKeys();

 private:
  // A key is waiting: true once its turn has come, reserving the turn the
  // first time it is asked. Always true without a budget; a budget that
  // cannot hand out a turn ends the lock (it never goes on at its own pace).
  bool KeyTurnCame();

  Lock& lock_;
  int64_t interval_ns_;
  int64_t slot_start_ns_;
  bool lazy_;
  platform::GateLink* budget_ = nullptr;
  // The turn reserved for the key at the head of the type-ahead.
  std::optional<int64_t> key_turn_ns_;
};

}  // namespace vormak::lock
