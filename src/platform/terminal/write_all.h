// Writing bytes out in full to a terminal, a pipe or a file, without ever
// waiting on a reader that does not read: a wait for room lets the
// program's signals in, asks whether to give up once one came, and may have
// a time limit.
#pragma once

#include <signal.h>

#include <cstdint>
#include <functional>
#include <string_view>

namespace vormak::platform {

struct WriteWatch {
  // The signal mask a wait for room holds; a signal taken there has
  // give_up asked. nullptr: the caller's mask, and no signal ends the wait.
  const sigset_t* wait_mask = nullptr;
  // True: the rest of the bytes is dropped. Asked once a signal came during
  // a wait for room, and before each write where there is no ended.
  std::function<bool()> give_up;
  // On the monotonic clock; once it is reached the rest is dropped.
  int64_t deadline_ns = INT64_MAX;
  // Asked before each write instead of give_up: a check that needs no
  // system call, since a waiting lock writes a few times a second.
  std::function<bool()> ended = {};
};

// How every WriteAll of the process waits from now on. Without a watch it
// waits for room as long as it takes.
void SetWriteWatch(WriteWatch watch);

// A descriptor of its own for writing, in non-blocking mode, to what fd is
// open on: fd's description may be shared (a shell's terminal) and block,
// and a blocking write waits past any deadline. -1 when none can be opened.
int OpenNonBlockingWriter(int fd);

// Writes all of bytes to fd (blocking or not), again after an interrupted
// or would-block write, waiting for room as the watch says; on any other
// error (a closed pipe, a full disk) the rest is lost.
void WriteAll(int fd, std::string_view bytes);

}  // namespace vormak::platform
