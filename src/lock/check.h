// The administrator's check of an access list: what the lock would make of
// it, read by the lock's own reading code, and the traps a list can hold
// that the lock never reports (a blank that must be typed, a name that is
// never recognised whole, lines past the last one read). It writes nothing
// and shows nothing; it needs the program started on a host whose current
// directory holds the list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "console/texts.h"

namespace vormak {

struct CheckRequest {
  // How the list is named in the findings ("NMS.DEF", "/etc/site/NMS.DEF").
  std::string shown;
  // The names the lock tests for and opens in the current directory.
  Text test_name = "nms.def";
  Text list_name = "NMS.DEF";
  // The account the check runs as, named in the summary: the access tests
  // (the list, system.use, idle.exe) are that account's.
  std::string account;
  // How a byte shows on the lock's screen, for the findings' quotes.
  std::function<std::string(uint8_t)> glyph;
};

// Writes one line a finding, "FILE:LINE: error: ..." or "FILE:LINE:
// warning: ..." ("FILE: ..." for the file as a whole), then a summary line.
// Returns 0 when nothing was found, 1 otherwise.
int CheckAccessList(const CheckRequest& request, std::string& out);

}  // namespace vormak
