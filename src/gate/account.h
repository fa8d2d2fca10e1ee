// The account the gate runs for. The gate is linked statically, and a
// static program that asked the name service would load its shared modules
// after all: so the uid and the groups come from the kernel, and the name,
// home and shell from /etc/passwd read as plain text.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/account_texts.h"

namespace vormak::gate {

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // the supplementary groups
  std::string name;           // empty when /etc/passwd has no line for uid
  std::string home;
  std::string shell;

  bool InGroup(gid_t group) const;
};

using shared::FindPasswdEntry;
using shared::GroupsListing;
using shared::LookUpGroup;
using shared::LookUpUser;
using shared::ParseId;
using shared::PasswdEntries;
using shared::PasswdEntry;
using shared::ReadTextFile;

// The running account: ids from the kernel, the rest from /etc/passwd.
Account CurrentAccount();

}  // namespace vormak::gate
