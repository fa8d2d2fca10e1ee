// The real host: the terminal the program runs on (through ncursesw), the
// Linux kernel's clock, files, devices and child programs.
#pragma once

#include <memory>

#include "platform/host.h"

namespace vormak::platform {

// Sets up the signal dispositions, takes the terminal (or notes that the
// standard streams are redirected) and returns the host. Never ends the
// process on its own: a terminal it cannot describe gets a basic ANSI
// description.
std::unique_ptr<Host> CreateRealHost();

}  // namespace vormak::platform
