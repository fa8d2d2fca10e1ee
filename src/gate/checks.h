// What the gate makes sure of before it runs the lock, in the manner of
// sshd's StrictModes: nothing the lock reads or runs before a grant may be
// changeable by the account that is logging in. Each check answers with an
// empty string when all is well, else the reason for refusing, in words fit
// for the log and the terminal.
//
// "Writable by the account" is the kernel's own answer for the effective
// ids (faccessat with AT_EACCESS, so ACLs and read-only mounts count), and
// also true of whatever the account owns, since an owner may change the
// mode bits at will. Root may write anything, so a gated root is judged by
// owner and mode bits instead: only what root owns and nobody else may
// write counts as closed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "gate/account.h"

namespace vormak::gate {

bool WritableByAccount(int dir_fd, const char* name, const struct stat& st, const Account& account);

// The folder path resolved (links followed) into *resolved, then that folder
// and every folder above it closed to the account. what names it in reasons.
std::string CheckFolderPath(const std::string& path, const char* what, const Account& account,
                            std::string* resolved);

// The lock's folder (resolved already): NMS.DEF and any idle.com, idle.exe
// or idle.bat, in any letter case, are plain files closed to the account,
// and NMS.DEF is not readable by every account; system.use, in any letter
// case, is a plain file (no link) that belongs to root or to owner, is not
// writable by everyone, and is writable by a group only when that is the
// gated group and the account is not root; without a system.use, the
// folder in which the lock would create it belongs to root or to owner.
// The lock's own check, which the gate runs after these, judges the same
// rules and the list's contents.
std::string CheckLockFolder(const std::string& folder, const Account& account, uid_t owner,
                            std::optional<gid_t> gated_group);

// A program the gate runs before a grant: a plain file the account can run
// but not change, in folders closed to it. Its resolved path in *resolved.
std::string CheckProgram(const std::string& path, const char* what, const Account& account,
                         std::string* resolved);

// The account's guess record, in *path: the file named after the account in
// the budget folder, which only root may write (else another account could
// take the record away and leave the locks unbudgeted); the file a plain
// one (no link), the account's own, open to nobody else. A missing record
// is refused with the command that makes it.
std::string CheckGuessRecord(const std::string& budget, const Account& account, std::string* path);

// The settings file: a plain file (no link) owned by root, closed to the
// account, in folders closed to it; its text in *text.
std::string ReadSettingsFile(const char* path, const Account& account, std::string* text);

}  // namespace vormak::gate
