// A folder's entry names read straight from the kernel into a small buffer
// on the stack. The C library's folder streams allocate a 32 kB buffer
// each, which a lock that looks into a folder at start would keep dirty in
// its heap for the rest of its wait.
#pragma once

#include <functional>
#include <string_view>

namespace vormak::platform {

// Calls visit with the name of every entry of the folder open as fd but
// "." and "..", from the descriptor's position on; fd stays the caller's.
// False, with errno, when the folder cannot be read.
bool ReadFolderEntries(int fd, const std::function<void(std::string_view)>& visit);

}  // namespace vormak::platform
