#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/file_system.h"
#include "platform/posix/folder_entries.h"

namespace vormak::platform {

namespace {

// The working directory's path; "." when it has none (removed, or out of
// reach of the path's parents).
std::string WorkingDirectory() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return ".";
  return buffer;
}

void Describe(const struct stat& st, FileStatus& status) {
  status.is_directory = S_ISDIR(st.st_mode);
  status.is_regular = S_ISREG(st.st_mode);
  status.is_link = S_ISLNK(st.st_mode);
  status.size = st.st_size;
  status.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  status.owner = st.st_uid;
  status.group = st.st_gid;
  status.mode = st.st_mode & 07777;
}

}  // namespace

PosixFileSystem::PosixFileSystem(std::string current_directory)
    : current_directory_(std::move(current_directory)) {
  const bool working = current_directory_.empty();
  // The descriptor first: the working directory is held even when its
  // path cannot be told.
  folder_fd_ = open(working ? "." : current_directory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // Callers build paths from CurrentDirectory() and hand them back; a
  // relative folder would then be prefixed twice.
  if (working) {
    current_directory_ = WorkingDirectory();
  } else if (current_directory_[0] != '/') {
    const std::string base = WorkingDirectory();
    // Without a path for the working directory, the held folder is named
    // "." and every name of it is looked up through the descriptor.
    current_directory_ = base == "." ? "." : base + "/" + current_directory_;
  }
  while (current_directory_.size() > 1 && current_directory_.back() == '/')
    current_directory_.pop_back();
}

PosixFileSystem::~PosixFileSystem() {
  if (folder_fd_ >= 0) close(folder_fd_);
}

std::string PosixFileSystem::CurrentDirectory() { return current_directory_; }

int PosixFileSystem::Resolve(const std::string& path, std::string& from) const {
  const std::string& dir = current_directory_;
  // The folder itself, as one character: assigned so, GCC 12 sees no
  // overlapping copy where a literal would make it warn.
  const auto here = [&from] { from.assign(1, '.'); };
  if (folder_fd_ < 0) {
    // Never opened: the path as it stands, as the folder was named.
    from = path.empty() || path[0] == '/' || dir == "." ? path : dir + "/" + path;
    if (from.empty()) here();
    return AT_FDCWD;
  }
  if (path.empty() || path[0] != '/') {
    if (path.empty())
      here();
    else
      from = path;
    return folder_fd_;
  }
  if (dir[0] == '/') {
    if (path == dir) {
      here();
      return folder_fd_;
    }
    const std::string prefix = dir == "/" ? dir : dir + "/";
    if (path.starts_with(prefix)) {
      from = path.substr(prefix.size());
      if (from.empty()) here();
      return folder_fd_;
    }
  }
  from = path;
  return AT_FDCWD;
}

std::string PosixFileSystem::FromFolder(const std::string& path) const {
  std::string from;
  if (Resolve(path, from) != folder_fd_ || folder_fd_ < 0) return path;
  return from == "." ? from : "./" + from;
}

bool PosixFileSystem::Stat(const std::string& path, FileStatus& status, int& err) {
  struct stat st {};
  std::string from;
  const int at = Resolve(path, from);
  if (fstatat(at, from.c_str(), &st, 0) != 0) {
    err = errno;
    return false;
  }
  Describe(st, status);
  status.executable = faccessat(at, from.c_str(), X_OK, 0) == 0;
  return true;
}

int PosixFileSystem::OpenFolder(const std::string& path, int& err) {
  // A path handle: enough to look names up in a folder that may be passed
  // through but not listed.
  std::string from;
  const int at = Resolve(path, from);
  const int fd = openat(at, from.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  // A removed folder still opens through a handle held on it, and shows
  // no entries: it must not pass for an empty one.
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_nlink == 0) {
    close(fd);
    err = ESTALE;
    return -1;
  }
  return fd;
}

bool PosixFileSystem::ListFolder(int folder, std::vector<std::string>& names, int& err) {
  names.clear();
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  const bool read =
      ReadFolderEntries(fd, [&names](std::string_view name) { names.emplace_back(name); });
  if (!read) err = errno;
  close(fd);
  return read;
}

bool PosixFileSystem::StatInFolder(int folder, const std::string& name, FileStatus& status,
                                   int& err) {
  struct stat st {};
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    err = errno;
    return false;
  }
  Describe(st, status);
  status.executable = status.is_regular && faccessat(folder, name.c_str(), X_OK, 0) == 0;
  return true;
}

bool PosixFileSystem::LinkStatus(const std::string& path, FileStatus& status, int& err) {
  struct stat st {};
  std::string from;
  const int at = Resolve(path, from);
  if (fstatat(at, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    err = errno;
    return false;
  }
  Describe(st, status);
  status.executable = !status.is_link && faccessat(at, from.c_str(), X_OK, 0) == 0;
  return true;
}

bool PosixFileSystem::MayAccess(const std::string& path, int how, int& err) {
  // The effective identity, as the kernel judges an open or an exec; the
  // bits are the same as R_OK, W_OK and X_OK.
  static_assert(kMayRead == R_OK && kMayWrite == W_OK && kMayRun == X_OK);
  std::string from;
  const int at = Resolve(path, from);
  if (faccessat(at, from.c_str(), how, AT_EACCESS) == 0) return true;
  err = errno;
  return false;
}

int PosixFileSystem::OpenInFolder(int folder, const std::string& name, Access access,
                                  Creation creation, FileStatus& opened, int& err) {
  // Without waiting: a FIFO put where a file belongs must not hang the
  // lock until some writer comes, nor a device until it answers.
  int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  switch (access) {
    case Access::kRead: flags |= O_RDONLY; break;
    case Access::kWrite: flags |= O_WRONLY; break;
    case Access::kReadWrite: flags |= O_RDWR; break;
  }
  if (creation == Creation::kNewOnly) flags |= O_CREAT | O_EXCL;
  int fd;
  do {
    fd = openat(folder, name.c_str(), flags, 0660);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    close(fd);
    return -1;
  }
  Describe(st, opened);
  opened.executable = faccessat(folder, name.c_str(), X_OK, 0) == 0;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

long PosixFileSystem::Read(int handle, void* buffer, size_t count, int& err) {
  ssize_t n;
  do {
    n = read(handle, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) err = errno;
  return static_cast<long>(n);
}

long PosixFileSystem::Write(int handle, const void* buffer, size_t count, int& err) {
  // A short write is reported as it is: the caller decides what it means.
  ssize_t n;
  do {
    n = write(handle, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) err = errno;
  return static_cast<long>(n);
}

bool PosixFileSystem::Seek(int handle, int64_t position, int& err) {
  if (lseek(handle, position, SEEK_SET) < 0) {
    err = errno;
    return false;
  }
  return true;
}

int64_t PosixFileSystem::Size(int handle, int& err) {
  struct stat st {};
  if (fstat(handle, &st) != 0) {
    err = errno;
    return -1;
  }
  return st.st_size;
}

bool PosixFileSystem::Truncate(int handle, int64_t size, int& err) {
  int rc;
  do {
    rc = ftruncate(handle, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) err = errno;
  return rc == 0;
}

bool PosixFileSystem::TryLockExclusive(int handle, int& err) {
  int rc;
  do {
    rc = flock(handle, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) err = errno;
  return rc == 0;
}

bool PosixFileSystem::AppendOnly(int handle, int& err) {
  const int flags = fcntl(handle, F_GETFL);
  if (flags < 0 || fcntl(handle, F_SETFL, flags | O_APPEND) != 0) {
    err = errno;
    return false;
  }
  return true;
}

bool PosixFileSystem::SyncFolder(int folder, int& err) {
  // The held handle is a path handle, which cannot be synced itself.
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  const bool synced = fsync(fd) == 0;
  if (!synced) err = errno;
  close(fd);
  return synced;
}

bool PosixFileSystem::Sync(int handle, int& err) {
  if (fsync(handle) != 0) {
    err = errno;
    return false;
  }
  return true;
}

bool PosixFileSystem::Close(int handle, int& err) {
  // Never retried: after EINTR the descriptor is already gone on Linux.
  if (close(handle) != 0) {
    err = errno;
    return false;
  }
  return true;
}

}  // namespace vormak::platform
