// What a pseudo-terminal's master side has been sent so far, for the tests
// that drive the terminal writer on a terminal of their own. Header-only.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>

namespace vormak::testing {

// Reads until nothing more comes within 50 ms.
inline std::string Drain(int master) {
  std::string bytes;
  char buffer[4096];
  pollfd p{master, POLLIN, 0};
  while (poll(&p, 1, 50) > 0) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace vormak::testing
