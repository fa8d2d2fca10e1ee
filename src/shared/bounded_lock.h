// The clock the gate and the lock's shared files wait on, and the bounded
// wait for a shared file's lock (the guess record, the log): another
// process that holds it past the bound makes the waiter give up, never
// stall. One definition for the gate's waits and the lock's own appends.
#pragma once

#include <time.h>

#include <cstdint>

namespace vormak::shared {

// How long a lock of a shared file is waited for, and how often it is
// tried meanwhile.
inline constexpr int64_t kLockWaitNs = 5'000'000'000;
inline constexpr int64_t kLockRetryNs = 50'000'000;

inline int64_t ClockNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

inline int64_t MonotonicNs() { return ClockNs(CLOCK_MONOTONIC); }

// Sleeps to the moment on the monotonic clock, through any signal.
void SleepUntilMonotonic(int64_t ns);

// Tries try_lock (true: held; false with *sharing set when another holds
// it) until it holds, another error comes, or kLockWaitNs have passed,
// sleeping through sleep_until between the tries. 0 when held, else -1
// with *sharing telling a lock held too long from another failure.
template <typename TryLock, typename Now, typename SleepUntil>
int WaitForLock(TryLock try_lock, Now now, SleepUntil sleep_until, bool* sharing) {
  const int64_t give_up = now() + kLockWaitNs;
  for (;;) {
    *sharing = false;
    if (try_lock(sharing)) return 0;
    if (!*sharing) return -1;
    const int64_t at = now();
    if (at >= give_up) return -1;
    sleep_until(at + kLockRetryNs < give_up ? at + kLockRetryNs : give_up);
  }
}

// An exclusive flock of fd within the bound: 0, or the errno (EWOULDBLOCK
// when another process held it past the bound).
int LockExclusiveWithin(int fd);

}  // namespace vormak::shared
