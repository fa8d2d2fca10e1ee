// How the gate was asked to start, and whether it may. A login runs it
// without arguments; "ssh host command", scp, su -c and ~/.ssh/rc run it as
// "-c COMMAND", which is refused unless COMMAND is on the settings'
// allowlist, exactly. Under sshd's ForceCommand the gate is run as
// "-c <its own path>" for every session, commands and subsystems included;
// then the client's request, if any, is in SSH_ORIGINAL_COMMAND and is
// judged in the same way. An allowed command, too, runs only after a grant.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vormak::gate {

struct Invocation {
  enum class Kind { kLogin, kCommand, kRefused };
  Kind kind = Kind::kRefused;
  std::string command;  // kCommand: what the shell runs after a grant
  std::string reason;   // kRefused
};

// args are argv[1] on; self is the gate's own path; original is
// SSH_ORIGINAL_COMMAND when it is set.
Invocation JudgeInvocation(const std::vector<std::string>& args, std::string_view self,
                           const std::optional<std::string>& original,
                           const std::vector<std::string>& allowed);

}  // namespace vormak::gate
