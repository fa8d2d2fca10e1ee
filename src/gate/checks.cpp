/*
 * Decides whether a folder, a program or the settings file is out of the account's reach. Each of
 * the three public checks first resolves its path, then walks the folders from / down, and leaves
 * the question of write access to WritableByAccount. The first step that fails supplies the reason
 * and ends the check, so *resolved and *text are fit for use only after an empty answer.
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

#include "shared/folder_rules.h"

namespace vormak::gate {

namespace {

constexpr size_t kMaxSettingsBytes = 64 * 1024;

// Appended piece by piece: a literal before a temporary string inserts at
// its front, which GCC 12 at -O2 takes for an overlapping copy of 2^63 bytes.
std::string Quoted(std::string_view name) { return std::string("'").append(name).append("'"); }

std::string ErrnoText(int error) { return std::strerror(error); }

// Leaves *resolved untouched on failure. On success it is absolute, without links, dots or a
// trailing slash, which Parent and CheckChain rely on.
std::string Resolve(const std::string& path, const char* what, std::string* resolved) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr)
    return std::string(what) + " " + Quoted(path) + ": " + ErrnoText(errno);
  *resolved = buffer;
  return {};
}

// "/opt/x" gives "/opt"; "/x" has its only slash at 0 and gives "/", not an empty string.
std::string Parent(const std::string& resolved) {
  const size_t slash = resolved.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : resolved.substr(0, slash);
}

// Every folder from / down to resolved (which has no links in it).
std::string CheckChain(const std::string& resolved, const char* what, const Account& account) {
  // end is the length of the prefix under test, 0 standing for the root. "/usr/lib" is judged as
  // "/", then "/usr" (end 4), then whole (end 8).
  size_t end = 0;
  for (;;) {
    const std::string prefix = end == 0 ? "/" : resolved.substr(0, end);
    struct stat st {};
    if (lstat(prefix.c_str(), &st) != 0)
      return std::string(what) + ": " + Quoted(prefix) + ": " + ErrnoText(errno);
    // lstat does not follow links, so a component turned into a link after Resolve fails here too.
    if (!S_ISDIR(st.st_mode)) return std::string(what) + ": " + Quoted(prefix) + " is not a folder";
    if (WritableByAccount(AT_FDCWD, prefix.c_str(), st, account))
      return std::string(what) + ": the folder " + Quoted(prefix) + " is writable by the account";
    if (end == resolved.size()) return {};
    end = resolved.find('/', end + 1);
    if (end == std::string::npos) end = resolved.size();
  }
}

}  // namespace

shared::FileFacts FactsOf(const struct stat& st) {
  shared::FileFacts facts;
  facts.kind = S_ISREG(st.st_mode)   ? shared::FileFacts::Kind::kRegular
               : S_ISDIR(st.st_mode) ? shared::FileFacts::Kind::kFolder
               : S_ISLNK(st.st_mode) ? shared::FileFacts::Kind::kLink
                                     : shared::FileFacts::Kind::kOther;
  // The low twelve bits: permissions with setuid, setgid and sticky. The file type is already in
  // kind.
  facts.mode = st.st_mode & 07777;
  facts.uid = st.st_uid;
  facts.gid = st.st_gid;
  return facts;
}

// Account holds the real gid, so the gate's own effective group does not enter the judgement.
shared::Judged JudgedOf(const Account& account) {
  shared::Judged who;
  who.uid = account.uid;
  who.gid = account.gid;
  who.groups.assign(account.groups.begin(), account.groups.end());
  return who;
}

bool WritableByAccount(int dir_fd, const char* name, const struct stat& st,
                       const Account& account) {
  // For root, a root-owned 0755 passes, while 0775 counts as writable whatever its group.
  if (account.uid == 0) return st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (st.st_uid == account.uid) return true;
  // The account's real ids, not the gate's effective group.
  if (faccessat(dir_fd, name, W_OK, AT_SYMLINK_NOFOLLOW) == 0) return true;
  // errno is still faccessat's here; a call put in between could change the verdict.
  switch (errno) {
    case EACCES:
    case EPERM:
    case EROFS: return false;
    // A program that is being run refuses write access whatever its mode, so the answer says
    // nothing about the account; owner, groups and mode bits decide instead.
    case ETXTBSY: return shared::MayWrite(FactsOf(st), JudgedOf(account));
    default: return true;  // no clear answer: the worse one
  }
}

std::string CheckFolderPath(const std::string& path, const char* what, const Account& account,
                            std::string* resolved) {
  if (std::string reason = Resolve(path, what, resolved); !reason.empty()) return reason;
  return CheckChain(*resolved, what, account);
}

// The gate passes one string as both path and *resolved, so path must not be read once Resolve has
// succeeded; later reasons quote *resolved.
std::string CheckProgram(const std::string& path, const char* what, const Account& account,
                         std::string* resolved) {
  if (std::string reason = Resolve(path, what, resolved); !reason.empty()) return reason;
  if (std::string reason = CheckChain(Parent(*resolved), what, account); !reason.empty())
    return reason;
  struct stat st {};
  if (lstat(resolved->c_str(), &st) != 0)
    return std::string(what) + " " + Quoted(*resolved) + ": " + ErrnoText(errno);
  if (!S_ISREG(st.st_mode))
    return std::string(what) + " " + Quoted(*resolved) + " is not a plain file";
  if (WritableByAccount(AT_FDCWD, resolved->c_str(), st, account))
    return std::string(what) + " " + Quoted(*resolved) + " is writable by the account";
  // Without AT_EACCESS this asks for the real ids, those the lock runs under once the group is
  // dropped.
  if (faccessat(AT_FDCWD, resolved->c_str(), X_OK, 0) != 0)
    return std::string(what) + " " + Quoted(*resolved) + " cannot be run: " + ErrnoText(errno);
  return {};
}

std::string ReadSettingsFile(const char* path, const Account& account, std::string* text) {
  constexpr const char* kWhat = "the settings";
  std::string resolved;
  if (std::string reason = Resolve(path, kWhat, &resolved); !reason.empty()) return reason;
  if (std::string reason = CheckChain(Parent(resolved), kWhat, account); !reason.empty())
    return reason;
  // O_NONBLOCK keeps a FIFO from stalling the open before the plain file test, and O_NOFOLLOW
  // refuses a link put in the last place since Resolve.
  const int fd = open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "the settings " + Quoted(resolved) + ": " + ErrnoText(errno);
  struct stat st {};
  std::string reason;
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
  // Cleared even when a reason is already set: the loop is then skipped and the caller gets no old
  // text.
  text->clear();
  char buffer[4096];
  while (reason.empty()) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text->append(buffer, static_cast<size_t>(n));
      // Counted again because the file may grow after fstat. The text stops at 69,632 bytes at
      // most: the limit plus one buffer.
      if (text->size() > kMaxSettingsBytes) reason = "larger than 64 KiB";
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // An interrupted read sets no reason, so the loop simply tries again.
      reason = ErrnoText(errno);
    }
  }
  close(fd);
  return reason.empty() ? std::string() : "the settings " + Quoted(resolved) + ": " + reason;
}

}  // namespace vormak::gate
