/*
 * Builds the identity the gate judges by: real ids and supplementary groups from the kernel, then
 * the names and paths of the passwd line for that uid.
 */
#include "gate/account.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vormak::gate {

// The primary gid is tested apart, since getgroups need not list it.
bool Account::InGroup(gid_t group) const {
  if (group == gid) return true;
  for (gid_t g : groups)
    if (g == group) return true;
  return false;
}

Account CurrentAccount() {
  Account account;
  account.uid = getuid();
  account.gid = getgid();
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    account.groups.resize(static_cast<size_t>(count));
    const int got = getgroups(count, account.groups.data());
    // Trimmed to what the second call returned.
    account.groups.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  if (const std::optional<std::string> passwd = ReadTextFile("/etc/passwd")) {
    if (const std::optional<PasswdEntry> entry = FindPasswdEntry(*passwd, account.uid)) {
      account.name = entry->name;
      account.home = entry->home;
      account.shell = entry->shell;
    }
  }
  return account;
}

}  // namespace vormak::gate
