// The gate's side of a lock's run: it answers the lock's requests over the
// socket pair from what it holds (the list, the record, the log) and
// decides. The lock is trusted for nothing: a code key waits for its turn
// in the record whatever the lock says, a verdict is the gate's own tail
// test, and the grant line is the gate's, built from its own clock, with
// the matched name and the lock's percentage checked to be 0 to 100.
#pragma once

#include <string>

#include "gate/held_files.h"

namespace vormak::gate {

struct ServiceEnd {
  bool granted = false;  // a grant line was logged (or the log is off) and shown
  std::string refusal;   // why the service ended otherwise, empty at a plain end
};

// Serves the lock on fd until it closes its end or a request is refused;
// guess_ns is one code key's slot.
ServiceEnd Serve(int fd, HeldFiles& held, int64_t guess_ns);

// The grant line, as the lock shows and logs it.
std::string GrantLine(const std::string& name, const std::string& percentage);

}  // namespace vormak::gate
