#include "gate/held_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "gate/checks.h"

namespace vormak::gate {

namespace {

// A list is a few hundred bytes; this much is read at most.
constexpr size_t kMostListBytes = 1 << 20;
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

void Close(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The kernel's answer for the account's real ids, made worse by the mode
// bits' (the kernel counts ACLs; the bits are what the check sees too). No
// clear answer counts as the worse one. Root may read anything: that is
// never held against it.
shared::MayDo MayDoOf(const std::string& path, const shared::FileFacts& facts,
                      const Account& account) {
  const shared::Judged who = JudgedOf(account);
  shared::MayDo may{shared::MayRead(facts, who), shared::MayWrite(facts, who)};
  // Only when the gate runs for the account do its real ids answer for it.
  if (account.uid == 0 || getuid() != account.uid) return may;
  for (const int mode : {R_OK, W_OK}) {
    const int answer = faccessat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW);
    const bool yes = answer == 0 || (errno != EACCES && errno != EPERM && errno != EROFS);
    if (mode == R_OK) may.read = may.read || yes;
    if (mode == W_OK) may.write = may.write || yes;
  }
  return may;
}

struct Found {
  std::string name;  // as the folder spells it
  shared::LockFile rule = shared::LockFile::kNone;
};

}  // namespace

HeldFiles::~HeldFiles() { CloseAll(); }

void HeldFiles::CloseAll() {
  Close(folder_fd_);
  Close(log_fd_);
  Close(records_fd_);
  Close(record_fd_);
}

std::string HeldFiles::OpenLockFolder(const std::string& folder, const Account& account,
                                      const shared::LockGroup& group) {
  folder_ = folder;
  account_ = &account;
  group_ = group;
  folder_fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder_fd_ < 0) return "the lock's folder " + Quoted(folder) + ": " + std::strerror(errno);
  return Reload();
}

std::string HeldFiles::Reload() {
  missing_ = false;
  list_ = shared::ListReading{};
  Close(log_fd_);
  return JudgeFolder();
}

std::string HeldFiles::JudgeFolder() {
  struct stat st {};
  if (fstat(folder_fd_, &st) != 0) return "the lock's folder: " + std::string(std::strerror(errno));
  const shared::FileFacts folder_facts = FactsOf(st);
  if (std::string reason = shared::JudgeLockFolder(
          folder_, folder_facts, MayDoOf(folder_, folder_facts, *account_), group_);
      !reason.empty())
    return reason;

  // The folder's names, each rule's file at most once.
  const int list_fd = dup(folder_fd_);
  DIR* dir = list_fd < 0 ? nullptr : fdopendir(list_fd);
  if (dir == nullptr) {
    if (list_fd >= 0) close(list_fd);
    return "the lock's folder cannot be listed: " + std::string(std::strerror(errno));
  }
  rewinddir(dir);
  std::vector<Found> found;
  std::string reason;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0)
        reason = "the lock's folder cannot be read: " + std::string(std::strerror(errno));
      break;
    }
    const shared::LockFile rule = shared::LockFileFor(entry->d_name);
    if (rule == shared::LockFile::kNone) continue;
    found.push_back({entry->d_name, rule});
  }
  closedir(dir);
  if (!reason.empty()) return reason;

  bool has_list = false;
  bool has_log = false;
  for (const Found& file : found) {
    const std::string path = folder_ + "/" + file.name;
    bool& seen = file.rule == shared::LockFile::kList ? has_list : has_log;
    if (file.rule != shared::LockFile::kSaver && seen)
      return "the lock's folder holds two files named " + Quoted(file.name) +
             " in some letter case; the lock could take either";
    if (file.rule != shared::LockFile::kSaver) seen = true;
    // Judged on what is opened, never through a link, never waiting on a
    // FIFO; the saver is only looked at.
    const int access = file.rule == shared::LockFile::kList  ? O_RDONLY
                       : file.rule == shared::LockFile::kLog ? O_RDWR
                                                             : O_PATH;
    const int fd = openat(folder_fd_, file.name.c_str(), access | kOpenFlags);
    if (fd < 0)
      return Quoted(path) + (errno == ELOOP ? std::string(" is a symbolic link")
                                            : ": " + std::string(std::strerror(errno)));
    if (fstat(fd, &st) != 0) {
      const int error = errno;
      close(fd);
      return Quoted(path) + ": " + std::strerror(error);
    }
    const shared::FileFacts facts = FactsOf(st);
    if (std::string why =
            shared::JudgeLockFile(file.rule, path, facts, MayDoOf(path, facts, *account_), group_);
        !why.empty()) {
      close(fd);
      return why;
    }
    if (file.rule == shared::LockFile::kList) {
      reason = ReadList(fd, path);
      close(fd);
      if (!reason.empty()) return reason;
    } else if (file.rule == shared::LockFile::kLog) {
      log_fd_ = fd;
    } else {
      close(fd);
    }
  }
  if (!has_list) {
    missing_ = true;
    return "there is no NMS.DEF in " + Quoted(folder_);
  }
  if (list_.log_switch == 1.0f && log_fd_ < 0) return shared::MissingLogReason(folder_, group_);
  return {};
}

std::string HeldFiles::ReadList(int fd, const std::string& path) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Quoted(path) + " cannot be read: " + std::strerror(errno);
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > kMostListBytes) return Quoted(path) + " is larger than 1 MiB";
  }
  list_ = shared::ReadList(bytes);
  shared::FindingWords words;
  words.shown = path;
  for (const shared::ListFinding& finding : shared::FindingsOnList(bytes, list_, words)) {
    if (!finding.error) continue;
    // The errors' words name a line and a kind of fault, never a name or a
    // code: they may be shown to whoever is logging in.
    // Built by appending: a literal before a temporary string inserts at its
    // front, which GCC 12 takes for an overlapping copy.
    std::string reason = "NMS.DEF";
    if (finding.line > 0) reason.append(":").append(std::to_string(finding.line));
    return reason.append(": ")
        .append(finding.text)
        .append(" (check it with: vormak --check --gate=account=")
        .append(account_->name.empty() ? std::to_string(account_->uid) : account_->name)
        .append(" ")
        .append(folder_)
        .append(")");
  }
  return {};
}

std::string HeldFiles::OpenRecord(const std::string& records, const Account& account,
                                  const shared::LockGroup& group) {
  if (account.name.empty()) return "the account has no name for its guess record";
  records_fd_ = open(records.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (records_fd_ < 0)
    return "the guess records' folder " + Quoted(records) + ": " + std::strerror(errno);
  struct stat st {};
  if (fstat(records_fd_, &st) != 0)
    return "the guess records' folder: " + std::string(std::strerror(errno));
  const shared::FileFacts facts = FactsOf(st);
  if (std::string reason =
          shared::JudgeRecordsFolder(records, facts, MayDoOf(records, facts, account), group);
      !reason.empty())
    return reason;
  const std::string path = records + "/" + account.name;
  record_fd_ = openat(records_fd_, account.name.c_str(), O_RDWR | kOpenFlags);
  if (record_fd_ < 0 && errno == ENOENT)
    record_fd_ =
        openat(records_fd_, account.name.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0600);
  // Another login of the account made it first.
  if (record_fd_ < 0 && errno == EEXIST)
    record_fd_ = openat(records_fd_, account.name.c_str(), O_RDWR | kOpenFlags);
  if (record_fd_ < 0)
    return "the guess record " + Quoted(path) +
           (errno == ELOOP ? std::string(" is a symbolic link")
                           : ": " + std::string(std::strerror(errno)));
  if (fstat(record_fd_, &st) != 0)
    return "the guess record " + Quoted(path) + ": " + std::strerror(errno);
  return shared::JudgeRecord(path, FactsOf(st), JudgedOf(account));
}

}  // namespace vormak::gate
