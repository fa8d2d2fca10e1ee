// What the measuring programs that run many processes at once, each on a
// pseudo-terminal of its own, share: the masters drained through one epoll
// set, so that no process ever blocks on a full terminal, and waits that
// keep draining.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/figures.h"
#include "shared/bounded_lock.h"

namespace vormak::bench {

inline constexpr int64_t kNs = 1'000'000'000;

using shared::MonotonicNs;

// Every process holds a master open: as many descriptors as the hard limit
// allows.
inline void RaiseFileLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Runs child(), which execs, in a new process on a new 80x25
// pseudo-terminal; its master, non-blocking, in master and in epoll with
// index as its data. The process's pid; no pseudo-terminal ends the
// program.
template <typename Child>
pid_t SpawnOnPty(int epoll, uint32_t index, int& master, Child child) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  if (pid == 0) {
    child();
    _exit(127);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u32 = index;
  epoll_ctl(epoll, EPOLL_CTL_ADD, master, &event);
  return pid;
}

// Waits up to timeout_ms for output, then reads each unit's master that has
// some (the unit named by its index in epoll) until it has no more, every
// read handed to got(unit, bytes, length).
template <typename Unit, typename Got>
void DrainReady(int epoll, int timeout_ms, std::vector<Unit>& units, Got got) {
  epoll_event events[256];
  const int n = epoll_wait(epoll, events, 256, timeout_ms);
  for (int k = 0; k < n; ++k) {
    Unit& unit = units[events[k].data.u32];
    char buffer[65536];
    for (;;) {
      const ssize_t length = read(unit.master, buffer, sizeof buffer);
      if (length <= 0) break;
      got(unit, buffer, static_cast<size_t>(length));
    }
  }
}

// Drains the fleet (its Drain(timeout_ms)) until pred() holds or the time
// is up; whether it held.
template <typename Fleet, typename Pred>
bool DrainUntil(Fleet& fleet, Pred pred, double seconds) {
  const int64_t until = MonotonicNs() + static_cast<int64_t>(seconds * kNs);
  while (!pred()) {
    if (MonotonicNs() >= until) return false;
    fleet.Drain(10);
  }
  return true;
}

}  // namespace vormak::bench
