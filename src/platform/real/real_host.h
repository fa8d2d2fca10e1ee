// The real host: the terminal the program runs on (drawn with its terminfo
// description, keys read from its descriptor), the Linux kernel's clock,
// files, devices and child programs. Only main includes it.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"

namespace vormak::platform {

// Sets up the signal dispositions, takes the terminal (or notes that the
// standard streams are redirected) and returns the host, which hands the
// settings on to what it opens and to the program. Never ends the process
// on its own: a terminal it cannot describe gets a basic ANSI description.
// With gate_fd, the lock was started by the gate and asks it over that
// socket (see GateLink).
std::unique_ptr<Host> CreateRealHost(const Settings& settings, int gate_fd = -1);

// The name of the account this process acts as (its effective user), or
// its number when the account has no name.
std::string EffectiveAccountName();

}  // namespace vormak::platform
