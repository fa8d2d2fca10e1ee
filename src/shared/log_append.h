// A line appended to the log system.use whole or not at all: under the
// file's lock (waited for a bounded time), at the end, or over an end mark
// (Ctrl-Z) in the last 128 bytes that only end marks and zero bytes follow;
// after a CR LF of its own when the file's last byte does not end a line;
// synced. A write that is short or refused, or a sync that fails, puts the
// file back as it was (cut back, the end mark written back), so a log never
// keeps half a line for the next grant to be glued onto.
#pragma once

#include <string_view>

namespace vormak::shared {

// 0 when the line (without its CR LF) is in the log on fd, else the errno
// (EWOULDBLOCK: another process held the log's lock past the bound).
int AppendLogLine(int fd, std::string_view line);

}  // namespace vormak::shared
