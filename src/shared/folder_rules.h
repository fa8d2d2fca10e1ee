// The rules the lock's folder, its files and the guess records are judged
// by, one table for the gate that refuses a login on them and for the
// check that tells the administrator beforehand. What an account could do
// is judged by its own ids (owner, its groups, the mode bits) and never by
// the gate's effective group; the gate adds the kernel's answer for the
// account's real ids, which also counts ACLs.
//
// The layout (GROUP is the gate's own group, which no account belongs to):
//   the lock's folder   root:GROUP 0751  entered by the accounts, not listed
//   NMS.DEF             root:GROUP 0640  read by the gate alone
//   system.use          root:GROUP 0660  made in advance, appended by the gate
//   idle.exe (.com/.bat) root 0755       run by the account, changed by none
//   the records folder  root:GROUP 0770  nothing for others
//   a record            the account's or root's, 0600, made by the gate
// Each reason names the file and says the command that puts it right.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vormak::shared {

// Who a judgement is for: the account's ids.
struct Judged {
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::vector<uint32_t> groups;  // supplementary
  bool InGroup(uint32_t group) const;
};

struct FileFacts {
  enum class Kind { kRegular, kFolder, kLink, kOther } kind = Kind::kOther;
  uint32_t mode = 0;  // the permission bits
  uint32_t uid = 0;
  uint32_t gid = 0;
};

// What the mode bits let the account do (the class of bits that applies to
// it, as the kernel picks them). Root may do anything, so for root "may
// write" is what root does not own alone: owned by another, or writable by
// every account; "may read" is never held against root.
bool MayRead(const FileFacts& file, const Judged& who);
bool MayWrite(const FileFacts& file, const Judged& who);

// The gate's own group, as the rules and their fixes name it.
struct LockGroup {
  uint32_t gid = 0;
  std::string name = "vormak-lock";
};

// The files of the lock's folder the rules name, by name in any letter
// case: what the lock's built-in interpreter would run for idle counts with
// idle.exe.
enum class LockFile { kNone, kList, kSaver, kLog };
LockFile LockFileFor(std::string_view name);

// The account's answers for a file: the mode bits', made worse by what the
// caller knows besides (the kernel's answer for the account's real ids).
struct MayDo {
  bool read = false;
  bool write = false;
};

// Each is empty when the rule holds, else the reason with its fix; path is
// the file's path as the fix should name it.
std::string JudgeLockFolder(const std::string& path, const FileFacts& folder, MayDo may,
                            const LockGroup& group);
std::string JudgeLockFile(LockFile rule, const std::string& path, const FileFacts& file, MayDo may,
                          const LockGroup& group);
// For a list whose log switch is on and a folder without a system.use.
std::string MissingLogReason(const std::string& folder, const LockGroup& group);
std::string JudgeRecordsFolder(const std::string& path, const FileFacts& folder, MayDo may,
                               const LockGroup& group);
// A record found in the records folder (the gate makes a missing one).
std::string JudgeRecord(const std::string& path, const FileFacts& record, const Judged& who);

}  // namespace vormak::shared
