// The guess budget's record: one small file per account that every login
// of the account reserves its code keys in, so that any number of sessions
// together take no more code keys than one lock alone would. The gate holds
// it; the account cannot reach it (the records folder is the gate's group's
// alone).
//
// The record is one line, "<boot id> <next free slot in ns>\n", the slot on
// CLOCK_BOOTTIME: that clock is not set back with the time of day and counts
// through a suspend, and the boot id beside it tells a record of an earlier
// boot (whose times mean nothing now) from a current one. A reservation is
//   T = max(next, now); next = T + interval
// under an exclusive lock of the record itself, so logins are served in the
// order they ask and a login killed while waiting wastes one slot at most.
// Every failure -- the lock not had within the bound, a read or write that
// fails (a full disk, a file size limit) -- refuses the key: a budget never
// fails open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vormak::shared {

// The record's text after a reservation at now_ns (boot clock) of one slot
// of interval_ns, and the slot's start in *slot_ns. A record that does not
// parse, is of another boot, or lies further ahead than any queue of logins
// could have put it (it was damaged) starts afresh at now.
std::string ReserveInRecord(std::string_view record, std::string_view boot_id, int64_t now_ns,
                            int64_t interval_ns, int64_t* slot_ns);

// This boot's id, empty when it cannot be read.
std::string ReadBootId();

// The slot when the settings name none: one lock's own pace.
inline constexpr int64_t kDefaultGuessMs = 20;

struct Turn {
  std::optional<int64_t> monotonic_ns;  // from when the key may go
  std::string failure;                  // why not, when not
};

// Reserves one slot in the record open on fd (read and write): its start
// on the monotonic clock, or why it cannot be had.
Turn ReserveTurn(int fd, std::string_view boot_id, int64_t interval_ns);

}  // namespace vormak::shared
