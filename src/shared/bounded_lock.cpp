#include "shared/bounded_lock.h"

#include <sys/file.h>

#include <cerrno>

namespace vormak::shared {

void SleepUntilMonotonic(int64_t ns) {
  const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

int LockExclusiveWithin(int fd) {
  int error = 0;
  bool sharing = false;
  const int locked = WaitForLock(
      [&](bool* held_by_another) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        error = errno;
        *held_by_another = errno == EWOULDBLOCK || errno == EINTR;
        return false;
      },
      MonotonicNs, SleepUntilMonotonic, &sharing);
  if (locked == 0) return 0;
  return sharing ? EWOULDBLOCK : error;
}

}  // namespace vormak::shared
