// The program frame. One program-wide record holds what start-up found (the
// DOS version, whether the standard streams are the console), the error
// being reported and the lock's reset hook.
//
// The report is the program's last act: once an error is recorded nothing
// can be caught any more. A failure inside the report's own steps (a file
// that will not close, say) abandons that step and the report goes on; the
// first error stays the one reported. A failure anywhere else while the
// report is in progress ends the program at once.
#include "console/frame.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "console/command_interpreter.h"
#include "console/console.h"
#include "console/files.h"
#include "console/machine.h"
#include "console/tones.h"

namespace vormak {

namespace {

enum class ErrorClass { kOperation, kFatal, kStartup, kFault };

struct ErrorEntry {
  int code;
  ErrorClass kind;
  const char* message;
  const char* fault_text;  // the second line of a low-level fault
};

constexpr ErrorEntry kErrors[] = {
    {5, ErrorClass::kOperation, "Illegal function call", nullptr},
    {6, ErrorClass::kOperation, "Overflow", nullptr},
    {7, ErrorClass::kOperation, "Out of memory", nullptr},
    {11, ErrorClass::kOperation, "Division by zero", nullptr},
    {14, ErrorClass::kOperation, "Out of string space", nullptr},
    {24, ErrorClass::kOperation, "Device timeout", nullptr},
    {25, ErrorClass::kOperation, "Device fault", nullptr},
    {27, ErrorClass::kOperation, "Out of paper", nullptr},
    {52, ErrorClass::kOperation, "Bad file name or number", nullptr},
    {53, ErrorClass::kOperation, "File not found", nullptr},
    {54, ErrorClass::kOperation, "Bad file mode", nullptr},
    {55, ErrorClass::kOperation, "File already open", nullptr},
    {57, ErrorClass::kOperation, "Device I/O error", nullptr},
    {61, ErrorClass::kOperation, "Disk full", nullptr},
    {62, ErrorClass::kOperation, "Input past end of file", nullptr},
    {64, ErrorClass::kOperation, "Bad file name", nullptr},
    {67, ErrorClass::kOperation, "Too many files", nullptr},
    {68, ErrorClass::kOperation, "Device unavailable", nullptr},
    {70, ErrorClass::kOperation, "Permission denied", nullptr},
    {71, ErrorClass::kOperation, "Disk not ready", nullptr},
    {72, ErrorClass::kOperation, "Disk-media error", nullptr},
    {75, ErrorClass::kOperation, "Path/File access error", nullptr},
    {76, ErrorClass::kOperation, "Path not found", nullptr},
    {kErrorStringSpaceCorrupt, ErrorClass::kFatal, "String space corrupt",
     nullptr},
    {kErrorOutOfStackSpace, ErrorClass::kFatal, "Out of stack space", nullptr},
    {kErrorRequiresDos210, ErrorClass::kStartup, "Requires DOS 2.10 or later",
     nullptr},
    {kErrorRuntimeInitialization, ErrorClass::kStartup,
     "Error during run-time initialization", nullptr},
    {kErrorStartupOutOfMemory, ErrorClass::kStartup, "Out of memory", nullptr},
    {kErrorMemoryArena, ErrorClass::kStartup, "DOS memory-arena error",
     nullptr},
    {kErrorFarHeapCorrupt, ErrorClass::kStartup, "Far heap corrupt", nullptr},
    {kFaultStackOverflow, ErrorClass::kFault, "R6000", "- stack overflow"},
    {kFaultNoFloatingPoint, ErrorClass::kFault, "R6002",
     "- floating point not loaded"},
};

constexpr ErrorEntry kUnprintable{0, ErrorClass::kOperation,
                                  "Unprintable error", nullptr};

// The pause between the wait prompt and emptying the type-ahead buffer, so
// that keys still being typed when the report appeared do not dismiss it.
constexpr int64_t kWaitPromptPauseNs = 200'000'000;

constexpr std::string_view kCommandInterpreterVariable = "COMSPEC=";
constexpr size_t kMaxCommandLength = 124;

struct FrameRecord {
  platform::DosVersionBytes dos_version;
  bool input_not_console = false;
  bool output_not_console = false;
  bool reporting = false;
  int error_code = 0;
  // How many report steps are running that absorb a second failure.
  int absorbing_steps = 0;
  std::function<void()> reset_hook;
};

FrameRecord frame;

// Thrown by a failure inside a report step; the step catches it and the
// report goes on.
struct SecondFailure {};

const ErrorEntry& FindError(int code) {
  for (const ErrorEntry& entry : kErrors)
    if (entry.code == code) return entry;
  return kUnprintable;
}

// The host never returns from its end; should one ever do so, stopping here
// is safer than going on past the lock.
[[noreturn]] void EndProcess(int exit_code) {
  Machine().Exit(exit_code);
  std::abort();
}

int ExitCodeOf(const ErrorEntry& entry) {
  return entry.kind == ErrorClass::kFault ? kExitFault : kExitRefused;
}

void Teletype(std::string_view text) {
  for (char c : text) TeletypeOutput(static_cast<uint8_t>(c));
}

// Runs one step of the report; a failure inside it ends only that step.
template <typename Step>
void AbsorbingFailures(Step step) {
  struct Depth {
    Depth() { ++frame.absorbing_steps; }
    ~Depth() { --frame.absorbing_steps; }
  } depth;
  try {
    step();
  } catch (const SecondFailure&) {
  }
}

void PrintReport(const ErrorEntry& entry, const Where& where) {
  Teletype("\r\n");
  if (entry.kind == ErrorClass::kFault) {
    Teletype("run-time error ");
    Teletype(entry.message);
    Teletype("\r\n");
    Teletype(entry.fault_text);
    Teletype("\r\n");
    return;
  }
  Teletype(entry.message);
  if (entry.kind != ErrorClass::kStartup) {
    Teletype(" in ");
    Teletype("module ");
    Teletype(kModuleName);
    Teletype(" at address ");
    Teletype(ErrorLocation(where));
  }
  Teletype("\r\n");
}

void ShowWaitPrompt() {
  platform::Host& host = Machine();
  Teletype("\r\nHit any key to return to system");
  host.SleepUntil(host.MonotonicNs() + kWaitPromptPauseNs);
  host.FlushKeys();
  platform::KeyWord key = 0;
  while (!host.TakeKeyWord(key)) host.WaitForKey(platform::Host::kForever);
  Teletype("\r\n");
}

// An allocation that cannot be satisfied is the operation error "Out of
// memory", reported like any other, rather than an abort that would leave
// the terminal as the program had set it.
void OnAllocationFailure() { RaiseError(kOutOfMemory); }

// The interpreter the environment names; none means our own.
std::optional<std::string> InterpreterFromEnvironment() {
  for (const std::string& entry : Machine().Environment())
    if (entry.starts_with(kCommandInterpreterVariable))
      return entry.substr(kCommandInterpreterVariable.size());
  return std::nullopt;
}

bool IsExecutableFile(const std::string& path) {
  platform::FileStatus status;
  int err = 0;
  return !path.empty() && Machine().files().Stat(path, status, err) &&
         status.is_regular && status.executable;
}

// The host path of the interpreter named by COMSPEC: a host path as it
// stands, else the DOS name it would be; empty when neither names a program.
std::string ResolveInterpreter(const std::string& named) {
  std::string path = named;
  if (!IsExecutableFile(path)) path = HostPathForDosName(named);
  if (!IsExecutableFile(path)) return {};
  if (path.front() != '/') {
    std::string dir = Machine().files().CurrentDirectory();
    if (dir != "/") dir += '/';
    path = dir + path;
  }
  return path;
}

[[noreturn]] void RaiseChildFailure(int error, const Where& where) {
  RaiseError(error == ENOMEM || error == EAGAIN ? 7 : 5, where);
}

}  // namespace

void StartProgram(platform::Host& host) {
  BindMachine(host);
  frame = FrameRecord{};
  ResetConsole();
  ResetTones();
  ResetFiles();
  std::set_new_handler(OnAllocationFailure);
  host.SetEndRequestHandler([] { EndProgram(kExitRefused); });
  frame.input_not_console = !host.InputIsConsole();
  frame.output_not_console = !host.OutputIsConsole();

  frame.dos_version = host.DosVersion();
  // DOS 1 cannot even show a message the way later versions do.
  if (frame.dos_version.major < 2) EndProcess(kExitRefused);
  if (frame.dos_version.major == 2 && frame.dos_version.minor < 10)
    RaiseError(kErrorRequiresDos210);
}

void EndProgram(int exit_code) {
  if (frame.reporting) {
    // An end request while the report waits for its key: the files are
    // already closed, and nothing may start a second report.
    AbsorbingFailures(CloseAllFiles);
    StopTones();
    EndProcess(exit_code);
  }
  // A file that cannot be written out is reported, never passed over.
  CloseAllFiles();
  StopTones();
  EndProcess(exit_code);
}

void RunCommand(const Text& command, Where where) {
  if (command.size() > kMaxCommandLength) RaiseError(kIllegalFunctionCall, where);
  const std::optional<std::string> named = InterpreterFromEnvironment();
  StopTones();
  if (!named) {
    const platform::ChildOutcome outcome = InterpretCommand(command);
    if (!outcome.started) RaiseChildFailure(outcome.error, where);
    return;
  }
  const std::string interpreter = ResolveInterpreter(*named);
  if (interpreter.empty()) RaiseError(kIllegalFunctionCall, where);
  std::vector<std::string> args{interpreter};
  if (!command.empty()) {
    args.emplace_back("/C");
    args.push_back(command);
  }
  const platform::ChildOutcome outcome = Machine().RunChild(interpreter, args);
  if (!outcome.started) RaiseChildFailure(outcome.error, where);
}

void ResetProgramState() {
  StopTones();
  CloseAllFiles();
  if (frame.reset_hook) frame.reset_hook();
}

void SetProgramStateReset(std::function<void()> reset) {
  frame.reset_hook = std::move(reset);
}

void RaiseError(int code, Where where) {
  if (frame.reporting) {
    if (frame.absorbing_steps > 0) throw SecondFailure{};
    EndProcess(ExitCodeOf(FindError(frame.error_code)));
  }
  frame.reporting = true;
  frame.error_code = code;
  const ErrorEntry& entry = FindError(code);

  AbsorbingFailures([&] { PrintReport(entry, where); });
  AbsorbingFailures(CloseAllFiles);
  AbsorbingFailures(StopTones);
  const bool waits = entry.kind == ErrorClass::kOperation ||
                     entry.kind == ErrorClass::kFatal;
  if (waits && !frame.input_not_console && !frame.output_not_console)
    AbsorbingFailures(ShowWaitPrompt);
  EndProcess(ExitCodeOf(entry));
}

const char* ErrorMessage(int code) { return FindError(code).message; }

int RecordedErrorCode() { return frame.error_code; }

// The segment names the source file by its own name only, so the location
// is the same whatever folder the program was built in; the offset is the
// line of the call.
Text ErrorLocation(const Where& where) {
  std::string_view file = where.file_name();
  if (const size_t slash = file.find_last_of("/\\");
      slash != std::string_view::npos)
    file.remove_prefix(slash + 1);
  uint32_t hash = 2166136261u;  // FNV-1a
  for (char c : file) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  const unsigned segment = (hash >> 16 ^ hash) & 0xFFFFu;
  const unsigned offset = where.line() & 0xFFFFu;
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", segment, offset);
  return text;
}

}  // namespace vormak
