// /etc/passwd and /etc/group read as plain text, the same way by the gate
// (which is static and asks no name service) and by the lock's check of a
// folder on an account's behalf, so that the two never read an account
// otherwise. Accounts known only through the name service (LDAP, sssd) are
// not found here, on purpose.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vormak::shared {

struct PasswdEntry {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
  std::string shell;
};

// A decimal number of at most 10 digits that fits an id, else nullopt.
std::optional<unsigned> ParseId(std::string_view text);

// The first line of an /etc/passwd text that has this uid.
std::optional<PasswdEntry> FindPasswdEntry(std::string_view passwd_text, uid_t uid);

// A user (or group) given by name or number: a number stands for itself,
// a name is looked up in the text of /etc/passwd (or /etc/group).
std::optional<uid_t> LookUpUser(std::string_view passwd_text, std::string_view user);
std::optional<gid_t> LookUpGroup(std::string_view group_text, std::string_view group);

// Every entry of an /etc/passwd text, in order.
std::vector<PasswdEntry> PasswdEntries(std::string_view passwd_text);

// The groups an /etc/group text lists the user as a member of.
std::vector<gid_t> GroupsListing(std::string_view group_text, std::string_view user);

// A small text file read whole (at most 1 MiB); nullopt when it cannot be.
std::optional<std::string> ReadTextFile(const char* path);

}  // namespace vormak::shared
