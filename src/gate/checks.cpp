/*
 * Judges files and folders on disk before they are relied on, and answers with a reason text that
 * is empty when nothing is wrong. The checks that start from a path resolve it first, then walk
 * its folders from the root down with CheckChain, and then look at the file itself.
 * CheckLockFolder instead takes a resolved folder, lists it and picks a rule for each name found
 * in a small table. WritableByAccount is the question they share. The first reason found ends a
 * check, so output parameters count only when the answer is empty.
 */
#include "gate/checks.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vormak::gate {

namespace {

constexpr size_t kMaxSettingsBytes = 64 * 1024;

// Appended piece by piece: a literal before a temporary string inserts at
// its front, which GCC 12 at -O2 takes for an overlapping copy of 2^63 bytes.
std::string Quoted(std::string_view name) { return std::string("'").append(name).append("'"); }

std::string ErrnoText(int error) { return std::strerror(error); }

// For a file the kernel will not open for writing because it is being run:
// the mode bits for the account's groups (without ACLs, which only ever add
// to the answer above, and so are judged the worse way here).
bool ModeBitsWritable(const struct stat& st, const Account& account) {
  if ((st.st_mode & S_IWOTH) != 0) return true;
  return (st.st_mode & S_IWGRP) != 0 && account.InGroup(st.st_gid);
}

// On failure *resolved is left as it was. On success it holds an absolute path without links,
// which CheckChain relies on when it cuts the path at its slashes.
std::string Resolve(const std::string& path, const char* what, std::string* resolved) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr)
    return std::string(what) + " " + Quoted(path) + ": " + ErrnoText(errno);
  *resolved = buffer;
  return {};
}

// "/usr/bin/env" gives "/usr/bin", and "/env" gives "/" rather than an empty string.
std::string Parent(const std::string& resolved) {
  const size_t slash = resolved.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : resolved.substr(0, slash);
}

// Every folder from / down to resolved (which has no links in it).
std::string CheckChain(const std::string& resolved, const char* what, const Account& account) {
  // end is the length of the prefix being judged. For "/usr/bin" it runs 0, 4, 8, which judges
  // "/", "/usr" and "/usr/bin"; the walk is over once end equals the full length.
  size_t end = 0;
  for (;;) {
    const std::string prefix = end == 0 ? "/" : resolved.substr(0, end);
    struct stat st {};
    if (lstat(prefix.c_str(), &st) != 0)
      return std::string(what) + ": " + Quoted(prefix) + ": " + ErrnoText(errno);
    if (!S_ISDIR(st.st_mode)) return std::string(what) + ": " + Quoted(prefix) + " is not a folder";
    // Each level counts, because whoever can write a folder can rename what lies in it and put
    // something else under the same name.
    if (WritableByAccount(AT_FDCWD, prefix.c_str(), st, account))
      return std::string(what) + ": the folder " + Quoted(prefix) + " is writable by the account";
    if (end == resolved.size()) return {};
    end = resolved.find('/', end + 1);
    if (end == std::string::npos) end = resolved.size();
  }
}

// Changes ASCII letters only, so the result does not depend on the locale. The names in kLockFiles
// must be written in lower case to match.
std::string Lower(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The files of the lock's folder the gate judges, by lower-case name: what
// the lock reads or runs before a grant (the built-in interpreter tries
// idle.com and idle.bat beside idle.exe) is closed to the account, the list
// closed to everyone else too, and the log is the account's to append to.
enum class FileRule { kClosed, kList, kLog };
struct LockFile {
  const char* name;
  FileRule rule;
};
constexpr LockFile kLockFiles[] = {
    {"nms.def", FileRule::kList},    {"idle.exe", FileRule::kClosed},
    {"idle.com", FileRule::kClosed}, {"idle.bat", FileRule::kClosed},
    {"system.use", FileRule::kLog},
};

// Returns a pointer into the constant table, or nullptr for a name the gate has no rule for;
// CheckLockFolder skips such files.
const LockFile* FindLockFile(const std::string& lower) {
  for (const LockFile& file : kLockFiles)
    if (lower == file.name) return &file;
  return nullptr;
}

std::string CheckClosedFile(int dir_fd, const std::string& name, const struct stat& st,
                            const Account& account, FileRule rule) {
  // st was taken without following links, so a symbolic link ends here too, whatever it points to.
  if (!S_ISREG(st.st_mode)) return Quoted(name) + " is not a plain file";
  if (WritableByAccount(dir_fd, name.c_str(), st, account))
    return Quoted(name) + " is writable by the account";
  // It holds every name and code: one account of the machine that may read
  // it may read them all.
  if (rule == FileRule::kList && (st.st_mode & S_IROTH) != 0)
    return Quoted(name) + " can be read by every account";
  return {};
}

// A gated root's log, like all its files, may be written by nobody else.
std::string CheckLogFile(const std::string& name, const struct stat& st, const Account& account,
                         uid_t owner, std::optional<gid_t> gated_group) {
  if (!S_ISREG(st.st_mode)) return Quoted(name) + " is not a plain file";
  if (st.st_uid != 0 && st.st_uid != owner)
    return Quoted(name) + " belongs to uid " + std::to_string(st.st_uid) +
           ", neither root nor the owner";
  if ((st.st_mode & S_IWOTH) != 0) return Quoted(name) + " is writable by every account";
  // This must come before the next test, which would let the gated group through. With group 50
  // gated, a log of mode 0660 and group 50 passes for uid 1000 but is refused for uid 0.
  if ((st.st_mode & S_IWGRP) != 0 && account.uid == 0)
    return Quoted(name) + " is writable by group " + std::to_string(st.st_gid) +
           ", and a gated root's files may be written by nobody else";
  if ((st.st_mode & S_IWGRP) != 0 && (!gated_group || st.st_gid != *gated_group))
    return Quoted(name) + " is writable by group " + std::to_string(st.st_gid) +
           ", which is not the gated group";
  return {};
}

}  // namespace

bool WritableByAccount(int dir_fd, const char* name, const struct stat& st,
                       const Account& account) {
  // For root the answer comes from st alone: a root-owned file of mode 0644 is closed, while mode
  // 0664 or another owner makes it writable.
  if (account.uid == 0) return st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (st.st_uid == account.uid) return true;
  // The switch below reads the errno of this call, so nothing may come between them.
  if (faccessat(dir_fd, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0) return true;
  switch (errno) {
    case EACCES:
    case EPERM:
    case EROFS: return false;
    // The kernel's refusal lasts only as long as the program runs, so it does not prove the file
    // closed; the mode bits decide instead.
    case ETXTBSY: return ModeBitsWritable(st, account);
    default: return true;  // no clear answer: the worse one
  }
}

std::string CheckFolderPath(const std::string& path, const char* what, const Account& account,
                            std::string* resolved) {
  if (std::string reason = Resolve(path, what, resolved); !reason.empty()) return reason;
  return CheckChain(*resolved, what, account);
}

std::string CheckLockFolder(const std::string& folder, const Account& account, uid_t owner,
                            std::optional<gid_t> gated_group) {
  const int dir_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return "the lock's folder " + Quoted(folder) + ": " + ErrnoText(errno);
  // fdopendir takes over the descriptor it is given and closedir closes it. The duplicate leaves
  // dir_fd open for fstatat in the loop and for fstat after it.
  const int list_fd = dup(dir_fd);
  DIR* dir = list_fd < 0 ? nullptr : fdopendir(list_fd);
  if (dir == nullptr) {
    // Saved first, since the close calls may overwrite errno before the reason is put together.
    const int error = errno;
    if (list_fd >= 0) close(list_fd);
    close(dir_fd);
    return "the lock's folder " + Quoted(folder) + ": " + ErrnoText(error);
  }
  std::string reason;
  bool has_list = false;
  bool has_log = false;
  while (reason.empty()) {
    // readdir returns null both at the end and on an error, and only errno tells them apart; it
    // must be cleared before each call, as the checks in the loop may have set it.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) reason = "the lock's folder cannot be read: " + ErrnoText(errno);
      break;
    }
    const std::string name = entry->d_name;
    // On a file system that tells case apart, NMS.DEF and nms.def can stand side by side. Both
    // match the table, and each is judged.
    const LockFile* file = FindLockFile(Lower(name));
    if (file == nullptr) continue;
    struct stat st {};
    // Looked up relative to the open folder, so the answer belongs to the folder being listed even
    // if its path is renamed meanwhile.
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      reason = Quoted(name) + ": " + ErrnoText(errno);
    else if (file->rule == FileRule::kLog)
      reason = CheckLogFile(name, st, account, owner, gated_group);
    else
      reason = CheckClosedFile(dir_fd, name, st, account, file->rule);
    // Set even when the file has just failed its check; that does no harm, since both flags are
    // read only while reason is empty.
    has_list = has_list || file->rule == FileRule::kList;
    has_log = has_log || file->rule == FileRule::kLog;
  }
  closedir(dir);
  if (reason.empty() && !has_list) reason = "there is no NMS.DEF in " + Quoted(folder);
  if (reason.empty() && !has_log) {
    struct stat st {};
    if (fstat(dir_fd, &st) != 0)
      reason = "the lock's folder: " + ErrnoText(errno);
    else if (st.st_uid != 0 && st.st_uid != owner)
      reason = "the folder in which system.use would be created belongs to uid " +
               std::to_string(st.st_uid) + ", neither root nor the owner";
  }
  close(dir_fd);
  return reason;
}

std::string CheckProgram(const std::string& path, const char* what, const Account& account,
                         std::string* resolved) {
  if (std::string reason = Resolve(path, what, resolved); !reason.empty()) return reason;
  // CheckChain wants a folder at every level, so the file name is cut off first and the file
  // judged by itself below.
  if (std::string reason = CheckChain(Parent(*resolved), what, account); !reason.empty())
    return reason;
  struct stat st {};
  if (lstat(resolved->c_str(), &st) != 0)
    return std::string(what) + " " + Quoted(*resolved) + ": " + ErrnoText(errno);
  if (!S_ISREG(st.st_mode))
    return std::string(what) + " " + Quoted(*resolved) + " is not a plain file";
  if (WritableByAccount(AT_FDCWD, resolved->c_str(), st, account))
    return std::string(what) + " " + Quoted(*resolved) + " is writable by the account";
  if (faccessat(AT_FDCWD, resolved->c_str(), X_OK, AT_EACCESS) != 0)
    return std::string(what) + " " + Quoted(*resolved) + " cannot be run: " + ErrnoText(errno);
  return {};
}

std::string CheckGuessRecord(const std::string& budget, const Account& account, std::string* path) {
  constexpr const char* kWhat = "the guess budget's folder";
  // Without a name the path built below would end in a slash and mean the folder itself.
  if (account.name.empty()) return "the account has no name for its guess record";
  std::string folder;
  if (std::string reason = CheckFolderPath(budget, kWhat, account, &folder); !reason.empty())
    return reason;
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0)
    return std::string(kWhat) + " " + Quoted(folder) + ": " + ErrnoText(errno);
  // CheckFolderPath asked only about this account. This test covers the others: a folder of mode
  // 0755 owned by uid 1001 may pass for uid 1000 above, but is refused here.
  if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::string(kWhat) + " " + Quoted(folder) + " is writable by others than root";
  *path = folder + "/" + account.name;
  const std::string record = "the guess record " + Quoted(*path);
  if (lstat(path->c_str(), &st) != 0) {
    if (errno == ENOENT)
      return record + " is missing; make it with: install -m 0600 -o " + account.name +
             " /dev/null " + *path;
    return record + ": " + ErrnoText(errno);
  }
  if (!S_ISREG(st.st_mode)) return record + " is not a plain file";
  if (st.st_uid != account.uid) return record + " does not belong to the account";
  // 077 covers the group and other bits: mode 0600 leaves nothing and passes, while 0640 leaves
  // 040 and is refused.
  if ((st.st_mode & 077) != 0) return record + " is open to others than the account";
  return {};
}

std::string ReadSettingsFile(const char* path, const Account& account, std::string* text) {
  constexpr const char* kWhat = "the settings";
  std::string resolved;
  if (std::string reason = Resolve(path, kWhat, &resolved); !reason.empty()) return reason;
  if (std::string reason = CheckChain(Parent(resolved), kWhat, account); !reason.empty())
    return reason;
  const int fd = open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "the settings " + Quoted(resolved) + ": " + ErrnoText(errno);
  struct stat st {};
  std::string reason;
  // Asked of the open descriptor, so type, owner and size are those of the very file that is read
  // below.
  if (fstat(fd, &st) != 0)
    reason = ErrnoText(errno);
  else if (!S_ISREG(st.st_mode))
    reason = "not a plain file";
  else if (st.st_uid != 0)
    reason = "owned by uid " + std::to_string(st.st_uid) + ", not by root";
  else if (WritableByAccount(AT_FDCWD, resolved.c_str(), st, account))
    reason = "writable by the account";
  else if (static_cast<size_t>(st.st_size) > kMaxSettingsBytes)
    reason = "larger than 64 KiB";
  // Cleared even when the file is already refused, so no old text stays behind. A read that fails
  // later can leave part of the file here.
  text->clear();
  char buffer[4096];
  while (reason.empty()) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text->append(buffer, static_cast<size_t>(n));
      // Counted again because the file may have grown since fstat. Exactly 64 KiB still passes.
      if (text->size() > kMaxSettingsBytes) reason = "larger than 64 KiB";
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      reason = ErrnoText(errno);
    }
  }
  // Refusals after the open do not return early but fall through to here, so the descriptor is
  // closed on each path.
  close(fd);
  return reason.empty() ? std::string() : "the settings " + Quoted(resolved) + ": " + reason;
}

}  // namespace vormak::gate
