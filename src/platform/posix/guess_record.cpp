/*
 * Hands out time slots spaced one interval apart through a file that several processes share. The
 * constructor opens and checks the file, and each reservation then reads the record, computes its
 * successor and writes it back while holding the file lock. The descriptor doubles as the health
 * flag: any failure closes it and leaves it at -1, after which each reservation returns nothing.
 */
#include "platform/posix/guess_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace vormak::platform {

namespace {

// No queue of locks reaches this far ahead: each lock holds one slot at most.
constexpr int64_t kMostSlotsAhead = 65'536;
// "<36-character boot id> <up to 19 digits>\n".
constexpr size_t kMostRecordBytes = 64;

int64_t ClockNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

std::string ReadBootId() {
  const int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[64];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  close(fd);
  std::string id(buffer, got > 0 ? static_cast<size_t>(got) : 0);
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

}  // namespace

std::string ReserveInRecord(std::string_view record, std::string_view boot_id, int64_t now_ns,
                            int64_t interval_ns, int64_t* slot_ns) {
  int64_t next = now_ns;
  const size_t blank = record.find(' ');
  if (blank != std::string_view::npos && record.substr(0, blank) == boot_id &&
      record.ends_with('\n')) {
    // Drops the blank and the final newline; since the record ends in a newline, the blank is not
    // last and the length cannot wrap.
    const std::string_view digits = record.substr(blank + 1, record.size() - blank - 2);
    int64_t stored = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), stored);
    // With an interval of 20 ms, a stored slot up to about 1,311 s ahead is believed. If it is 50
    // ms ahead, the caller gets that slot and the record moves on to 70 ms ahead.
    if (ec == std::errc() && end == digits.data() + digits.size() && stored >= 0 &&
        stored - now_ns <= kMostSlotsAhead * interval_ns)
      next = std::max(stored, now_ns);
  }
  *slot_ns = next;
  return std::string(boot_id) + " " + std::to_string(next + interval_ns) + "\n";
}

GuessRecord::GuessRecord(const std::string& path, int64_t interval_ns)
    : interval_ns_(interval_ns), boot_id_(ReadBootId()) {
  // A blank or newline inside the id would break the record's format, so the descriptor stays at
  // -1.
  if (boot_id_.empty() || boot_id_.find_first_of(" \n") != std::string::npos) return;
  fd_ = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return;
  // The account's own plain file, open to nobody else.
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0)
    Fail();
}

GuessRecord::~GuessRecord() {
  if (fd_ >= 0) close(fd_);
}

void GuessRecord::Fail() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::optional<int64_t> GuessRecord::ReserveSlot() {
  if (fd_ < 0) return std::nullopt;
  int locked;
  do locked = flock(fd_, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    Fail();
    return std::nullopt;
  }
  char buffer[kMostRecordBytes];
  const ssize_t got = pread(fd_, buffer, sizeof buffer, 0);
  // Read only once the lock is held, so that time spent waiting for it is not counted as still to
  // come.
  const int64_t boot_now = ClockNs(CLOCK_BOOTTIME);
  const int64_t monotonic_now = ClockNs(CLOCK_MONOTONIC);
  int64_t slot = 0;
  const std::string text =
      ReserveInRecord(std::string_view(buffer, got > 0 ? static_cast<size_t>(got) : 0), boot_id_,
                      boot_now, interval_ns_, &slot);
  // A longer old record is cut, as leftover bytes after the newline would make the next parse fail
  // and forget the queue.
  const bool written =
      got >= 0 && pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
      (static_cast<size_t>(got) <= text.size() || ftruncate(fd_, text.size()) == 0);
  flock(fd_, LOCK_UN);
  if (!written) {
    Fail();
    return std::nullopt;
  }
  return monotonic_now + (slot - boot_now);
}

}  // namespace vormak::platform
