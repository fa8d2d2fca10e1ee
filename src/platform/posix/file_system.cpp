#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/file_system.h"

namespace vormak::platform {

namespace {

std::string WorkingDirectory() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return "/";
  return buffer;
}

void Describe(const struct stat& st, FileStatus& status) {
  status.is_directory = S_ISDIR(st.st_mode);
  status.is_regular = S_ISREG(st.st_mode);
  status.is_link = S_ISLNK(st.st_mode);
  status.size = st.st_size;
  status.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

PosixFileSystem::PosixFileSystem(std::string current_directory)
    : current_directory_(std::move(current_directory)) {
  // Callers build paths from CurrentDirectory() and hand them back; a
  // relative folder would then be prefixed twice.
  if (!current_directory_.empty() && current_directory_[0] != '/')
    current_directory_ = WorkingDirectory() + "/" + current_directory_;
  while (current_directory_.size() > 1 && current_directory_.back() == '/')
    current_directory_.pop_back();
}

std::string PosixFileSystem::CurrentDirectory() {
  if (!current_directory_.empty()) return current_directory_;
  return WorkingDirectory();
}

std::string PosixFileSystem::Absolute(const std::string& path) const {
  if (!path.empty() && path[0] == '/') return path;
  if (current_directory_.empty()) return path;
  if (current_directory_ == "/") return "/" + path;
  return current_directory_ + "/" + path;
}

bool PosixFileSystem::Stat(const std::string& path, FileStatus& status, int& err) {
  struct stat st {};
  const std::string full = Absolute(path);
  if (stat(full.c_str(), &st) != 0) {
    err = errno;
    return false;
  }
  Describe(st, status);
  status.executable = access(full.c_str(), X_OK) == 0;
  return true;
}

int PosixFileSystem::OpenFolder(const std::string& path, int& err) {
  // A path handle: enough to look names up in a folder that may be passed
  // through but not listed.
  const int fd = open(Absolute(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) err = errno;
  return fd;
}

bool PosixFileSystem::ListFolder(int folder, std::vector<std::string>& names, int& err) {
  names.clear();
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    err = errno;
    close(fd);
    return false;
  }
  while (dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(d);
  return true;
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
  const std::string full = Absolute(path);
  if (lstat(full.c_str(), &st) != 0) {
    err = errno;
    return false;
  }
  status.is_link = S_ISLNK(st.st_mode);
  status.is_directory = S_ISDIR(st.st_mode);
  status.is_regular = S_ISREG(st.st_mode);
  status.executable = !status.is_link && access(full.c_str(), X_OK) == 0;
  status.size = st.st_size;
  return true;
}

bool PosixFileSystem::MayAccess(const std::string& path, int how, int& err) {
  // The effective identity, as the kernel judges an open or an exec; the
  // bits are the same as R_OK, W_OK and X_OK.
  static_assert(kMayRead == R_OK && kMayWrite == W_OK && kMayRun == X_OK);
  if (faccessat(AT_FDCWD, Absolute(path).c_str(), how, AT_EACCESS) == 0) return true;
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
