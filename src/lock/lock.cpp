#include "lock/lock.h"
#include "console/frame.h"
namespace vormak {
void RunLock() { EndProgram(kExitGranted); }
}  // namespace vormak
