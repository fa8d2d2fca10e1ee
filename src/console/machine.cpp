#include "console/machine.h"

namespace vormak {

namespace {
platform::Host* bound_host = nullptr;
}

platform::Host& Machine() { return *bound_host; }
void BindMachine(platform::Host& host) { bound_host = &host; }

}  // namespace vormak
