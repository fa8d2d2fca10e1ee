// What the gate holds for a login: the lock's folder and the records folder
// by descriptors opened once, and in them the list, the log and the
// account's guess record, each opened by its exact name (found in any
// letter case, as the lock finds it), judged on the opened descriptor and
// kept open. Nothing is created in the lock's folder; the record is made
// by the gate in the records folder, the account's own, 0600.
#pragma once

#include <sys/types.h>

#include <string>

#include "gate/account.h"
#include "shared/access_list.h"
#include "shared/folder_rules.h"

namespace vormak::gate {

class HeldFiles {
 public:
  HeldFiles() = default;
  ~HeldFiles();
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;

  // Opens and judges the lock's folder (resolved already) and reads the
  // list: empty, or the reason for refusing.
  std::string OpenLockFolder(const std::string& folder, const Account& account,
                             const shared::LockGroup& group);
  // Opens (makes when missing) and judges the account's record in the
  // records folder (resolved already).
  std::string OpenRecord(const std::string& records, const Account& account,
                         const shared::LockGroup& group);

  // Reads the list again and judges the folder again (after the screen
  // saver): empty, or the reason; missing() tells a list that is gone.
  std::string Reload();
  bool missing() const { return missing_; }
  const shared::ListReading& list() const { return list_; }
  int log_fd() const { return log_fd_; }
  int record_fd() const { return record_fd_; }
  // Every descriptor closed: before the shell.
  void CloseAll();

 private:
  std::string JudgeFolder();
  std::string ReadList(int fd, const std::string& path);

  std::string folder_;
  const Account* account_ = nullptr;
  shared::LockGroup group_;
  int folder_fd_ = -1;
  int log_fd_ = -1;
  int records_fd_ = -1;
  int record_fd_ = -1;
  bool missing_ = false;
  shared::ListReading list_;
};

}  // namespace vormak::gate
