// The interpreter COMSPEC names is looked for as a host path first and then
// as the DOS name it would be; without COMSPEC our own interpreter carries
// out the line. Either way the child finds the speaker silent.
#include "console/child_programs.h"

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/command_interpreter.h"
#include "console/console.h"
#include "console/context.h"
#include "console/errors.h"
#include "console/files.h"
#include "console/tones.h"

namespace vormak {

namespace {

constexpr size_t kMaxCommandLength = 124;

bool IsExecutableFile(platform::FileSystem& files, const std::string& path) {
  platform::FileStatus status;
  int err = 0;
  return !path.empty() && files.Stat(path, status, err) && status.is_regular && status.executable;
}

// The host path of the interpreter named by COMSPEC: a host path as it
// stands, else the DOS name it would be; empty when neither names a program.
std::string ResolveInterpreter(Console& console, const std::string& named) {
  platform::FileSystem& files = console.host.files();
  std::string path = named;
  if (!IsExecutableFile(files, path)) path = HostPathForDosName(console, named);
  if (!IsExecutableFile(files, path)) return {};
  if (path.front() != '/') {
    std::string dir = files.CurrentDirectory();
    if (dir != "/") dir += '/';
    path = dir + path;
  }
  return path;
}

[[noreturn]] void RaiseChildFailure(int error, const Where& where) {
  const bool no_room = error == ENOMEM || error == EAGAIN;
  RaiseError(no_room ? kOutOfMemory : kIllegalFunctionCall, where);
}

}  // namespace

bool RunCommand(Console& console, const Text& command, Where where) {
  platform::Host& host = console.host;
  if (command.size() > kMaxCommandLength) RaiseError(kIllegalFunctionCall, where);
  // The interpreter COMSPEC names; none means our own.
  const std::optional<std::string>& named = host.settings().comspec;
  StopTones(console);
  // The child prints on from the print position, with the cursor shown there.
  host.screen().cursor() = {CursorRow(console), CursorColumn(console)};
  if (!named) return InterpretCommand(console, command).started;
  const std::string interpreter = ResolveInterpreter(console, *named);
  if (interpreter.empty()) RaiseError(kIllegalFunctionCall, where);
  std::vector<std::string> args{interpreter};
  if (!command.empty()) {
    args.emplace_back("/C");
    args.push_back(command);
  }
  const platform::ChildOutcome outcome = host.process().RunChild(interpreter, args);
  if (!outcome.started) RaiseChildFailure(outcome.error, where);
  return true;
}

}  // namespace vormak
