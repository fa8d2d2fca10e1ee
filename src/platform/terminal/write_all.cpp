#include "platform/terminal/write_all.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "shared/bounded_lock.h"

namespace vormak::platform {

namespace {

// How every write of the process waits for room.
struct WriteAllState {
  WriteWatch watch;
};

WriteAllState write_all_state;

}  // namespace

int OpenNonBlockingWriter(int fd) {
  constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // Into a buffer of its own: ttyname's would stay in the heap for good.
  char path[PATH_MAX];
  if (ttyname_r(fd, path, sizeof path) == 0) {
    const int opened = open(path, kFlags);
    if (opened >= 0) return opened;
  }
  // A terminal without a name here (its devices not in this file system's
  // view), or no terminal at all: the process's own link to it opens it
  // afresh all the same.
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return open(path, kFlags);
}

void SetWriteWatch(WriteWatch watch) { write_all_state.watch = std::move(watch); }

void WriteAll(int fd, std::string_view bytes) {
  const WriteWatch& watch = write_all_state.watch;
  bool woken = false;
  while (!bytes.empty()) {
    const std::function<bool()>& ask = woken || !watch.ended ? watch.give_up : watch.ended;
    if (ask && ask()) return;
    woken = false;
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) return;
    // No room: wait for it, for a signal, or for the time limit.
    timespec timeout{};
    timespec* limit = nullptr;
    if (watch.deadline_ns != INT64_MAX) {
      const int64_t left = watch.deadline_ns - shared::MonotonicNs();
      if (left <= 0) return;
      timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(left % 1'000'000'000);
      limit = &timeout;
    }
    pollfd room{fd, POLLOUT, 0};
    const sigset_t* mask = watch.give_up ? watch.wait_mask : nullptr;
    woken = ppoll(&room, 1, limit, mask) < 0 && errno == EINTR && mask != nullptr;
  }
}

}  // namespace vormak::platform
