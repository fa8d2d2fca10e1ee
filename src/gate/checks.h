// What the gate makes sure of before it runs the lock, in the manner of
// sshd's StrictModes: nothing the lock reads or runs before a grant may be
// changeable by the account that is logging in. Each check answers with an
// empty string when all is well, else the reason for refusing, in words fit
// for the log and the terminal.
//
// "Writable by the account" is the kernel's own answer for the account's
// real ids (faccessat without AT_EACCESS: the gate's effective group is its
// own, not the account's; ACLs and read-only mounts count), and
// also true of whatever the account owns, since an owner may change the
// mode bits at will. Root may write anything, so a gated root is judged by
// owner and mode bits instead: only what root owns and nobody else may
// write counts as closed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "gate/account.h"
#include "shared/folder_rules.h"

namespace vormak::gate {

// A stat as the shared rules take it, and the account they judge for.
shared::FileFacts FactsOf(const struct stat& st);
shared::Judged JudgedOf(const Account& account);

bool WritableByAccount(int dir_fd, const char* name, const struct stat& st, const Account& account);

// The folder path resolved (links followed) into *resolved, then that folder
// and every folder above it closed to the account. what names it in reasons.
std::string CheckFolderPath(const std::string& path, const char* what, const Account& account,
                            std::string* resolved);

// A program the gate runs before a grant: a plain file the account can run
// but not change, in folders closed to it. Its resolved path in *resolved.
std::string CheckProgram(const std::string& path, const char* what, const Account& account,
                         std::string* resolved);

// The settings file: a plain file (no link) owned by root, closed to the
// account, in folders closed to it; its text in *text.
std::string ReadSettingsFile(const char* path, const Account& account, std::string* text);

}  // namespace vormak::gate
