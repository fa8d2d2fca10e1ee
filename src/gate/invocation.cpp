/*
 * Sorts the gate's start into login, command or refusal: the shape of the arguments is tested
 * first, then the one command string left is looked up in the allowlist.
 */
#include "gate/invocation.h"

#include <algorithm>

namespace vormak::gate {

namespace {

Invocation Judge(const std::string& command, const std::vector<std::string>& allowed) {
  if (std::find(allowed.begin(), allowed.end(), command) != allowed.end())
    return {Invocation::Kind::kCommand, command, {}};
  return {Invocation::Kind::kRefused, {}, "the command '" + command + "' is not allowed"};
}

}  // namespace

Invocation JudgeInvocation(const std::vector<std::string>& args, std::string_view self,
                           const std::optional<std::string>& original,
                           const std::vector<std::string>& allowed) {
  if (args.empty()) return {Invocation::Kind::kLogin, {}, {}};
  if (args.size() != 2 || args[0] != "-c")
    return {Invocation::Kind::kRefused, {}, "arguments other than -c COMMAND"};
  // With an unknown own path, an empty COMMAND would equal it and pass as a login.
  if (self.empty() || args[1] != self) return Judge(args[1], allowed);
  if (!original) return {Invocation::Kind::kLogin, {}, {}};
  // A request that is set but empty is judged as a command, not a login.
  return Judge(*original, allowed);
}

}  // namespace vormak::gate
