// The descriptors this process holds, for the tests that check that
// restarts, resets and devices leave none behind. Header-only.
#pragma once

#include <dirent.h>

namespace vormak::testing {

// The entries of /proc/self/fd, counted the same way before and after
// (the one the count itself opens included).
inline int OpenDescriptors() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++count;
    closedir(d);
  }
  return count;
}

}  // namespace vormak::testing
