// Files as the host offers them: POSIX-shaped calls that report failures as
// errno values. The DOS naming and line rules are built on top of this by the
// console's sequential files; nothing here knows about them.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vormak::platform {

struct FileStatus {
  bool is_directory = false;
  bool is_regular = false;
  bool executable = false;  // by this process
  bool is_link = false;     // only from LinkStatus: the name is a symbolic link
  int64_t size = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  enum class Access { kRead, kWrite, kReadWrite };

  // Absolute path of the directory relative names start from (no trailing
  // slash except for "/").
  virtual std::string CurrentDirectory() = 0;
  // The names in a directory, without "." and "..".
  virtual bool ListDirectory(const std::string& dir,
                             std::vector<std::string>& names, int& err) = 0;
  virtual bool Stat(const std::string& path, FileStatus& status,
                    int& err) = 0;
  // The name itself, a link not followed. A file system without links
  // answers as Stat does.
  virtual bool LinkStatus(const std::string& path, FileStatus& status, int& err) {
    return Stat(path, status, err);
  }
  // Whether this process, by its effective identity, may do all of how
  // (kMayRead, kMayWrite, kMayRun or'ed) with the file. A file system that
  // cannot tell refuses.
  static constexpr int kMayRun = 1, kMayWrite = 2, kMayRead = 4;
  virtual bool MayAccess(const std::string& /*path*/, int /*how*/, int& err) {
    err = ENOSYS;
    return false;
  }

  // Opens an existing file; with create, makes a new empty one first if it
  // is missing (never truncates). Returns a handle >= 0, or -1 and err.
  virtual int Open(const std::string& path, Access access, bool create,
                   int& err) = 0;
  // Byte counts, or -1 and err.
  virtual long Read(int handle, void* buffer, size_t count, int& err) = 0;
  virtual long Write(int handle, const void* buffer, size_t count,
                     int& err) = 0;
  virtual bool Seek(int handle, int64_t position, int& err) = 0;
  virtual int64_t Size(int handle, int& err) = 0;
  // Cuts the file at size bytes. A file system that cannot refuses.
  virtual bool Truncate(int /*handle*/, int64_t /*size*/, int& err) {
    err = ENOSYS;
    return false;
  }
  // Exclusive advisory lock held until the handle is closed; waits for it.
  virtual bool LockExclusive(int handle, int& err) = 0;
  // Data on the disk before this returns.
  virtual bool Sync(int handle, int& err) = 0;
  virtual bool Close(int handle, int& err) = 0;
};

// The real file system, relative names taken from the given directory (the
// process's working directory when empty). Used by the real host and, over a
// temporary folder, by the fake machine.
class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(std::string current_directory = {});

  std::string CurrentDirectory() override;
  bool ListDirectory(const std::string& dir, std::vector<std::string>& names,
                     int& err) override;
  bool Stat(const std::string& path, FileStatus& status, int& err) override;
  bool LinkStatus(const std::string& path, FileStatus& status, int& err) override;
  bool MayAccess(const std::string& path, int how, int& err) override;
  int Open(const std::string& path, Access access, bool create,
           int& err) override;
  long Read(int handle, void* buffer, size_t count, int& err) override;
  long Write(int handle, const void* buffer, size_t count, int& err) override;
  bool Seek(int handle, int64_t position, int& err) override;
  int64_t Size(int handle, int& err) override;
  bool Truncate(int handle, int64_t size, int& err) override;
  bool LockExclusive(int handle, int& err) override;
  bool Sync(int handle, int& err) override;
  bool Close(int handle, int& err) override;

 private:
  std::string Absolute(const std::string& path) const;
  std::string current_directory_;
};

}  // namespace vormak::platform
