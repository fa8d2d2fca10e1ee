// The quiet host: the real files and clock for a run that only reads files
// and reports on its own standard streams. Only main includes it.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"

namespace vormak::platform {

// A host that leaves the terminal, the speaker and the signals alone: the
// real files (relative names from directory, the working directory when
// empty) and the clock; nothing is shown, no key ever comes, no child runs.
std::unique_ptr<Host> CreateQuietHost(const std::string& directory, const Settings& settings);

}  // namespace vormak::platform
