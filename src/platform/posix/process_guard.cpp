#include "platform/posix/process_guard.h"

#include <sys/prctl.h>

namespace vormak::platform {

void CloseToOtherProcesses() {
  // Never fails for the value 0. A child program (the screen saver) is
  // dumpable again from its exec on; it holds nothing of the list.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace vormak::platform
