// The process facet of the real host: child programs on the terminal, and
// the end of the process with the terminal given back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/real/real_screen.h"
#include "platform/real/real_speaker.h"

namespace vormak::platform {

class RealProcess final : public Process {
 public:
  // The terminal a child gets and the end gives back, the speaker silenced
  // for both, and the lock's folder a child starts in; the search path for
  // a child's program.
  RealProcess(RealScreen& terminal, RealSpeaker& speaker, PosixFileSystem& files,
              std::optional<std::string> path)
      : terminal_(terminal), speaker_(speaker), files_(files), path_(std::move(path)) {}

  ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& args,
                        ProgramFile file = ProgramFile::kAsFound) override;
  [[noreturn]] void Exit(int code) override;

  // The program's own handler for an end request, called from inside a wait.
  void EndRequested() { RequestEnd(); }

 private:
  RealScreen& terminal_;
  RealSpeaker& speaker_;
  PosixFileSystem& files_;
  std::optional<std::string> path_;
  bool exiting_ = false;
};

}  // namespace vormak::platform
