// The host the console and everything above it reach the machine through,
// and the settings the program was started with.
#pragma once

#include "platform/host.h"

namespace vormak {

// The bound host; aborts with a message when none is bound yet.
platform::Host& Machine();
void BindMachine(platform::Host& host);

}  // namespace vormak
