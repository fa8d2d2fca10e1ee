#include "platform/real/real_process.h"

#include <unistd.h>

#include <cstdio>

#include "platform/posix/child_process.h"
#include "platform/posix/signals.h"
#include "platform/terminal/write_all.h"
#include "shared/bounded_lock.h"

namespace vormak::platform {

namespace {

constexpr int64_t kFinalWriteNs = 50'000'000;

}  // namespace

ChildOutcome RealProcess::RunChild(const std::string& program, const std::vector<std::string>& args,
                                   ProgramFile file) {
  speaker_.SpeakerOff();
  terminal_.HandOver();
  // An end request while the child runs is passed on to it (the screen
  // saver is no reason to outlive a shutdown or a hang-up) and honoured
  // here once it has ended.
  // The child starts in the lock's folder, held since the start, and a
  // program of that folder is named from there.
  const ChildOutcome outcome = RunChildProcess(
      files_.FromFolder(program), args, file, path_, signals::WaitMask(),
      [this] { return terminal_.TakeEndSignal(); }, terminal_.tty_fd(), files_.FolderHandle());
  EndLeftoverChildren();
  terminal_.TakeBack();
  return outcome;
}

void RealProcess::Exit(int code) {
  // An end request that arrives while ending changes nothing.
  if (exiting_) _exit(code);
  exiting_ = true;
  // What gives the terminal back gets a short time of its own, whatever
  // asked for the end; a terminal that does not drain loses the rest.
  SetWriteWatch(WriteWatch{nullptr, nullptr, shared::MonotonicNs() + kFinalWriteNs});
  speaker_.SpeakerOff();
  speaker_.Close();
  terminal_.GiveBack();
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace vormak::platform
