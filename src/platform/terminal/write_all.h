// Writing bytes out in full to a terminal, a pipe or a file.
#pragma once

#include <string_view>

namespace vormak::platform {

// Writes all of bytes to fd, again after an interrupted or would-block
// write; on any other error (a closed pipe, a full disk) the rest is lost.
void WriteAll(int fd, std::string_view bytes);

}  // namespace vormak::platform
