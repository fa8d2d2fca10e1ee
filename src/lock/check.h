// The administrator's check of an access list: what the lock would make of
// it, read by the lock's own reading code, and the traps a list can hold
// that the lock never reports (a blank that must be typed, a name that is
// never recognised whole, lines past the last one read). It writes nothing
// and shows nothing; it needs the program started on a host whose current
// directory holds the list, and a lock to read it into.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/texts.h"
#include "shared/lock_files.h"

namespace vormak {

namespace lock {
struct Lock;
}

// Given these, the check judges the folder as the gate does too, for the
// account named (root may check on an account's behalf): nothing the lock
// reads or runs may be changeable by the account, the list and the log are
// the gate's group's alone.
struct GateRules {
  uint32_t account = 0;
  uint32_t account_group = 0;
  std::vector<uint32_t> groups;  // the account's supplementary groups
  uint32_t lock_group = 0;
  std::string lock_group_name = "vormak-lock";
};

struct CheckRequest {
  // How the list is named in the findings ("NMS.DEF", "/etc/site/NMS.DEF").
  std::string shown;
  // The names the lock tests for and opens in the current directory.
  Text test_name = Text(shared::kListFile);
  Text list_name = Text(shared::kListFile);
  // The account the check runs as, named in the summary: the access tests
  // (the list, system.use, idle.exe) are that account's.
  std::string account;
  uint32_t account_id = 0;
  // Set when the lock runs behind the gate, or the administrator asks for
  // the gate's view.
  std::optional<GateRules> gate;
  // How a byte shows on the lock's screen, for the findings' quotes.
  std::function<std::string(uint8_t)> glyph;
};

inline constexpr int kCheckClean = 0;
inline constexpr int kCheckErrors = 1;
inline constexpr int kCheckWarningsOnly = 3;

// Writes one line a finding, "FILE:LINE: error: ..." or "FILE:LINE:
// warning: ..." ("FILE: ..." for the file as a whole), then a summary line.
// An error is what lets a wrong person in or nobody at all; its words name
// the line and the kind of fault, never a name or a code of the list, since
// the gate shows them to whoever is logging in. Returns kCheckClean,
// kCheckErrors or kCheckWarningsOnly.
int CheckAccessList(lock::Lock& lock, const CheckRequest& request, std::string& out);

}  // namespace vormak
