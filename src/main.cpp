// vormak: the access lock. Takes no arguments; ends with exit code 0 only
// after a listed name and its access code were typed.
#include "console/frame.h"
#include "lock/lock.h"
#include "platform/real_host.h"

int main() {
  auto host = vormak::platform::CreateRealHost();
  vormak::StartProgram(*host, vormak::ResetLock);
  vormak::RunLock();
}
