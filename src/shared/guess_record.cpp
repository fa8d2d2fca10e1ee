/*
 * Hands out time slots through one shared line of text. ReserveTurn locks the record, reads it,
 * lets ReserveInRecord work out the slot and the new line, writes that back and unlocks. Reading
 * and writing must stay under the same lock, or two logins could take the same slot.
 */
#include "shared/guess_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "shared/bounded_lock.h"

namespace vormak::shared {

namespace {

// No queue of logins reaches this far ahead: each holds one slot at most.
constexpr int64_t kMostSlotsAhead = 65'536;
// "<36-character boot id> <up to 19 digits>\n".
constexpr size_t kMostRecordBytes = 64;

std::string Because(const char* what, int error) {
  return std::string("the guess record cannot be ") + what + ": " + std::strerror(error);
}

}  // namespace

// With 20 ms slots, a call at 100 ms on an empty record takes 100 and stores 120; one at 105 then
// takes 120 and stores 140.
std::string ReserveInRecord(std::string_view record, std::string_view boot_id, int64_t now_ns,
                            int64_t interval_ns, int64_t* slot_ns) {
  int64_t next = now_ns;
  const size_t blank = record.find(' ');
  // The line feed shows the number is whole: digits cut short would read as an earlier slot.
  if (blank != std::string_view::npos && record.substr(0, blank) == boot_id &&
      record.ends_with('\n')) {
    const std::string_view digits = record.substr(blank + 1, record.size() - blank - 2);
    int64_t stored = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), stored);
    // With 20 ms slots the bound lies about 22 minutes ahead.
    if (ec == std::errc() && end == digits.data() + digits.size() && stored >= 0 &&
        stored - now_ns <= kMostSlotsAhead * interval_ns)
      next = std::max(stored, now_ns);
  }
  *slot_ns = next;
  return std::string(boot_id) + " " + std::to_string(next + interval_ns) + "\n";
}

std::string ReadBootId() {
  const int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[64];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  close(fd);
  std::string id(buffer, got > 0 ? static_cast<size_t>(got) : 0);
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  // A blank inside the id would break the split at the record's first blank.
  if (id.find_first_of(" \n") != std::string::npos) return {};
  return id;
}

Turn ReserveTurn(int fd, std::string_view boot_id, int64_t interval_ns) {
  Turn turn;
  if (boot_id.empty()) {
    turn.failure = "the boot id cannot be read, so the guess record's times mean nothing";
    return turn;
  }
  if (const int error = LockExclusiveWithin(fd); error != 0) {
    turn.failure = error == EWOULDBLOCK
                       ? "the guess record is held by another process for more than 5 s"
                       : Because("locked", error);
    return turn;
  }
  char buffer[kMostRecordBytes];
  const ssize_t got = pread(fd, buffer, sizeof buffer, 0);
  // Kept at once, since the clock calls and the unlocking may change errno.
  const int read_error = errno;
  const int64_t boot_now = ClockNs(CLOCK_BOOTTIME);
  const int64_t monotonic_now = ClockNs(CLOCK_MONOTONIC);
  if (got < 0) {
    flock(fd, LOCK_UN);
    turn.failure = Because("read", read_error);
    return turn;
  }
  int64_t slot = 0;
  const std::string text = ReserveInRecord(std::string_view(buffer, static_cast<size_t>(got)),
                                           boot_id, boot_now, interval_ns, &slot);
  const ssize_t put = pwrite(fd, text.data(), text.size(), 0);
  // A short write sets no errno, so it is reported as a full disk.
  int write_error = put < 0 ? errno : ENOSPC;
  bool written = put == static_cast<ssize_t>(text.size());
  // A shorter line leaves the old tail behind it; the next reading would then not parse and would
  // start afresh at now, losing this reservation.
  if (written && static_cast<size_t>(got) > text.size() && ftruncate(fd, text.size()) != 0) {
    written = false;
    write_error = errno;
  }
  flock(fd, LOCK_UN);
  if (!written) {
    turn.failure = Because("written", write_error);
    return turn;
  }
  // Carries the wait over to the other clock: boot 500, slot 520 and monotonic 400 give 420.
  turn.monotonic_ns = monotonic_now + (slot - boot_now);
  return turn;
}

}  // namespace vormak::shared
