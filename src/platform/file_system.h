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

// Which file a name led to: two names with the same identity are one file.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileStatus {
  bool is_directory = false;
  bool is_regular = false;
  bool is_link = false;     // the entry itself is a symbolic link
  bool executable = false;  // by this process
  int64_t size = 0;
  FileIdentity identity;
  // Who owns the entry and its permission bits (07777), for judging who
  // besides this process could change it.
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t mode = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  enum class Access { kRead, kWrite, kReadWrite };

  // Absolute path of the directory relative names start from (no trailing
  // slash except for "/").
  virtual std::string CurrentDirectory() = 0;
  virtual bool Stat(const std::string& path, FileStatus& status, int& err) = 0;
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

  // --- Names in one folder ------------------------------------------------
  // The files the program names are looked up, tested and opened in a
  // folder held open by a handle (given back with Close), so that what was
  // tested is what is opened, and never through a link: a symbolic link, a
  // FIFO, a device or a directory put where a file belongs is not that file.
  virtual int OpenFolder(const std::string& path, int& err) = 0;
  // The names in the folder, without "." and "..".
  virtual bool ListFolder(int folder, std::vector<std::string>& names, int& err) = 0;
  // The entry itself: a link is described (is_link), not followed.
  virtual bool StatInFolder(int folder, const std::string& name, FileStatus& status, int& err) = 0;
  enum class Creation { kExisting, kNewOnly };
  // Opens a regular file of the folder without waiting for anything (a FIFO
  // or a device cannot hold the caller up) and describes what was opened.
  // A link is refused with ELOOP, a directory with EISDIR, any other kind
  // of file with EACCES. kNewOnly makes a new empty file (mode 0660 before
  // the umask) and fails with EEXIST when the name is taken, even by a
  // dangling link. Returns a handle >= 0, or -1 and err.
  virtual int OpenInFolder(int folder, const std::string& name, Access access, Creation creation,
                           FileStatus& opened, int& err) = 0;

  // Byte counts, or -1 and err.
  virtual long Read(int handle, void* buffer, size_t count, int& err) = 0;
  virtual long Write(int handle, const void* buffer, size_t count, int& err) = 0;
  virtual bool Seek(int handle, int64_t position, int& err) = 0;
  virtual int64_t Size(int handle, int& err) = 0;
  // Cuts the file at size bytes. A file system that cannot refuses.
  virtual bool Truncate(int /*handle*/, int64_t /*size*/, int& err) {
    err = ENOSYS;
    return false;
  }
  // Exclusive advisory lock held until the handle is closed, taken only if
  // no one holds it: EWOULDBLOCK when someone does. Never waits.
  virtual bool TryLockExclusive(int handle, int& err) = 0;
  // Every later write of the handle goes to the end of the file, wherever
  // the file then ends, in one step with finding that end. A file system
  // that cannot refuses.
  virtual bool AppendOnly(int /*handle*/, int& err) {
    err = ENOSYS;
    return false;
  }
  // Data on the disk before this returns.
  virtual bool Sync(int handle, int& err) = 0;
  // The folder's entries on the disk before this returns (a new file's
  // name, say). A folder that cannot be opened for reading refuses.
  virtual bool SyncFolder(int /*folder*/, int& err) {
    err = ENOSYS;
    return false;
  }
  virtual bool Close(int handle, int& err) = 0;
};

// The real file system over one folder, held by a descriptor opened once
// when this is made: relative names, and absolute ones inside the folder's
// path as it was then, are looked up through that descriptor, so that a
// folder renamed, removed or replaced by another of the same name later
// never sends the program's files somewhere else. A removed folder is
// refused with ESTALE. Used by the real host and, over a temporary folder,
// by the fake machine.
class PosixFileSystem : public FileSystem {
 public:
  // directory: the folder (the process's working directory when empty).
  explicit PosixFileSystem(std::string current_directory = {});
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  // The folder's path as it was when it was opened ("." when it had none
  // then).
  std::string CurrentDirectory() override;
  bool Stat(const std::string& path, FileStatus& status, int& err) override;
  bool LinkStatus(const std::string& path, FileStatus& status, int& err) override;
  bool MayAccess(const std::string& path, int how, int& err) override;
  int OpenFolder(const std::string& path, int& err) override;
  bool ListFolder(int folder, std::vector<std::string>& names, int& err) override;
  bool StatInFolder(int folder, const std::string& name, FileStatus& status, int& err) override;
  int OpenInFolder(int folder, const std::string& name, Access access, Creation creation,
                   FileStatus& opened, int& err) override;
  long Read(int handle, void* buffer, size_t count, int& err) override;
  long Write(int handle, const void* buffer, size_t count, int& err) override;
  bool Seek(int handle, int64_t position, int& err) override;
  int64_t Size(int handle, int& err) override;
  bool Truncate(int handle, int64_t size, int& err) override;
  bool TryLockExclusive(int handle, int& err) override;
  bool AppendOnly(int handle, int& err) override;
  bool Sync(int handle, int& err) override;
  bool SyncFolder(int folder, int& err) override;
  bool Close(int handle, int& err) override;

  // The held folder's descriptor (-1 when it could not be opened), for a
  // child program's working folder.
  int FolderHandle() const { return folder_fd_; }
  // A path inside the held folder as a path from it ("./NAME"), for a
  // program started with the folder as its working folder; any other path
  // as it is.
  std::string FromFolder(const std::string& path) const;

 private:
  // The descriptor a path is looked up from and the path from there.
  int Resolve(const std::string& path, std::string& from) const;
  std::string current_directory_;
  int folder_fd_ = -1;
};

}  // namespace vormak::platform
