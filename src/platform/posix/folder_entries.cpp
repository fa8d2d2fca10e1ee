#include "platform/posix/folder_entries.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace vormak::platform {

namespace {

// Room for a few dozen entries a call; a folder of any size takes more
// calls, never more memory.
constexpr size_t kBufferBytes = 2048;

}  // namespace

bool ReadFolderEntries(int fd, const std::function<void(std::string_view)>& visit) {
  alignas(dirent64) char buffer[kBufferBytes];
  while (true) {
    const ssize_t got = getdents64(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (size_t at = 0; at < static_cast<size_t>(got);) {
      unsigned short length = 0;
      std::memcpy(&length, buffer + at + offsetof(dirent64, d_reclen), sizeof length);
      if (length == 0) break;
      const char* name = buffer + at + offsetof(dirent64, d_name);
      const std::string_view text(name, strnlen(name, length - offsetof(dirent64, d_name)));
      if (text != "." && text != "..") visit(text);
      at += length;
    }
  }
}

}  // namespace vormak::platform
