// The guess budget's shared record: one small file per account that every
// lock of the account reserves its code keys in, so that any number of
// sessions together take no more code keys than one lock alone would.
//
// The record is one line, "<boot id> <next free slot in ns>\n", the slot on
// CLOCK_BOOTTIME: that clock is not set back with the time of day and counts
// through a suspend, and the boot id beside it tells a record of an earlier
// boot (whose times mean nothing now) from a current one. A reservation is
//   T = max(next, now); next = T + interval
// under an exclusive lock of the record itself, so locks are served in the
// order they ask and a lock killed while waiting wastes one slot at most.
//
// The file is the account's own (mode 0600, a plain file, no link), in a
// folder only root can write; the gate makes sure of that before it runs the
// lock. Only this file is locked: a lock shared between accounts could be
// held by any of them and stall everyone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace vormak::platform {

// The record's text after a reservation at now_ns (boot clock) of one slot
// of interval_ns, and the slot's start in *slot_ns. A record that does not
// parse, is of another boot, or lies further ahead than any queue of locks
// could have put it (it was damaged) starts afresh at now.
std::string ReserveInRecord(std::string_view record, std::string_view boot_id, int64_t now_ns,
                            int64_t interval_ns, int64_t* slot_ns);

// The slot when the gate names none: one lock's own pace.
inline constexpr int64_t kDefaultGuessMs = 20;

class GuessRecord final : public GuessBudget {
 public:
  // Opens the record at path; Failed() afterwards tells whether it can be used.
  GuessRecord(const std::string& path, int64_t interval_ns);
  ~GuessRecord() override;
  GuessRecord(const GuessRecord&) = delete;
  GuessRecord& operator=(const GuessRecord&) = delete;

  // The moment, on the monotonic clock, from which one more code key may be
  // taken; nullopt once the record has failed (it is not tried again).
  std::optional<int64_t> ReserveSlot() override;
  bool Failed() const { return fd_ < 0; }

 private:
  void Fail();

  int fd_ = -1;
  int64_t interval_ns_;
  std::string boot_id_;
};

}  // namespace vormak::platform
