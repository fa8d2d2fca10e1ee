/*
 * AppendLogLine takes the lock and leaves the rest to AppendLocked, which reads the file's tail,
 * picks the offset, writes there and undoes a failure before the lock is let go. Reads and writes
 * name their offsets, so the descriptor's own position plays no part. The descriptor must be open
 * for both reading and writing.
 */
#include "shared/log_append.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "shared/bounded_lock.h"
#include "shared/control_chars.h"

namespace vormak::shared {

namespace {

constexpr int64_t kMarkWindow = 128;

bool IsMarkOrZero(char c) { return c == kCtrlZ || c == 0; }

bool WriteAllAt(int fd, std::string_view bytes, off_t at, int* error) {
  while (!bytes.empty()) {
    const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? errno : ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
  return true;
}

int AppendLocked(int fd, std::string_view line) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  const int64_t size = st.st_size;
  const int64_t from = std::max<int64_t>(size - kMarkWindow - 1, 0);
  std::array<char, kMarkWindow + 1> tail{};
  const auto want = static_cast<size_t>(size - from);
  size_t got = 0;
  while (got < want) {
    const ssize_t n = pread(fd, tail.data() + got, want - got, from + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // The byte before the window is read only to see whether it ends a line: size 1000 gives from
  // 871 and window_start 1.
  const auto window_start = static_cast<size_t>(std::max<int64_t>(size - kMarkWindow, 0) - from);
  // With A, LF, Ctrl-Z, zero, start falls from 4 to 2 and stays on the mark; with no mark it
  // climbs back to got, the plain end.
  size_t start = got;
  while (start > window_start && IsMarkOrZero(tail[start - 1])) --start;
  while (start < got && tail[start] != kCtrlZ) ++start;  // zero bytes before the mark stay
  const int64_t position = from + static_cast<int64_t>(start);
  // Cutting to the old size cannot bring back overwritten bytes, so they are kept here.
  const std::string replaced(tail.data() + start, got - start);
  std::string bytes;
  if (start > 0 && tail[start - 1] != '\n') bytes = "\r\n";
  bytes.append(line).append("\r\n");
  int error = 0;
  if (WriteAllAt(fd, bytes, position, &error) && fdatasync(fd) == 0) return 0;
  if (error == 0) error = errno;
  // Put back as it was.
  int ignored = 0;
  if (ftruncate(fd, size) == 0 && !replaced.empty()) WriteAllAt(fd, replaced, position, &ignored);
  fdatasync(fd);
  return error;
}

}  // namespace

int AppendLogLine(int fd, std::string_view line) {
  if (const int error = LockExclusiveWithin(fd); error != 0) return error;
  const int error = AppendLocked(fd, line);
  flock(fd, LOCK_UN);
  return error;
}

}  // namespace vormak::shared
