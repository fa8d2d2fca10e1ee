// The program frame. One program-wide record holds what start-up found (the
// DOS version, whether the standard streams are the console), the error
// being reported and the reset of the program above the frame. The two reset
// lists, the one of program start and the one after a child program, are
// written out here and nowhere else.
//
// The report is the program's last act: once an error is recorded nothing
// can be caught any more. A failure inside the report's own steps (a file
// that will not close, say) abandons that step and the report goes on; the
// first error stays the one reported. A failure anywhere else while the
// report is in progress ends the program at once.
#include "console/frame.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "console/files.h"
#include "console/keyboard.h"
#include "console/machine.h"
#include "console/tones.h"
#include "console/video_pages.h"

namespace vormak {

namespace {

// The pause between the wait prompt and emptying the type-ahead buffer, so
// that keys still being typed when the report appeared do not dismiss it.
constexpr int64_t kWaitPromptPauseNs = 200'000'000;

struct FrameRecord {
  platform::DosVersionBytes dos_version;
  bool input_not_console = false;
  bool output_not_console = false;
  bool reporting = false;
  int error_code = 0;
  // How many report steps are running that absorb a second failure.
  int absorbing_steps = 0;
  std::function<void()> reset_above;
};

FrameRecord frame;

// Thrown by a failure inside a report step; the step catches it and the
// report goes on.
struct SecondFailure {};

// The host never returns from its end; should one ever do so, stopping here
// is safer than going on past the lock.
[[noreturn]] void EndProcess(int exit_code) {
  Machine().process().Exit(exit_code);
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
  host.clock().SleepUntil(host.clock().MonotonicNs() + kWaitPromptPauseNs);
  host.screen().FlushKeys();
  platform::KeyWord key = 0;
  while (!host.screen().TakeKeyWord(key)) host.screen().WaitForKey(platform::Host::kForever);
  Teletype("\r\n");
}

// The handler every raise reaches once the program has started.
[[noreturn]] void ReportAndEnd(int code, const Where& where) {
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
  const bool waits = entry.kind == ErrorClass::kOperation || entry.kind == ErrorClass::kFatal;
  if (waits && !frame.input_not_console && !frame.output_not_console)
    AbsorbingFailures(ShowWaitPrompt);
  EndProcess(ExitCodeOf(entry));
}

// An allocation that cannot be satisfied is the operation error "Out of
// memory", reported like any other, rather than an abort that would leave
// the terminal as the program had set it.
void OnAllocationFailure() { RaiseError(kOutOfMemory); }

// Everything program start resets, the program above the frame last.
void ResetForProgramStart(platform::Host& host, std::function<void()> reset_above) {
  frame = FrameRecord{};  // no error recorded, no report in progress
  frame.input_not_console = !host.screen().InputIsConsole();
  frame.output_not_console = !host.screen().OutputIsConsole();
  frame.reset_above = std::move(reset_above);
  SetErrorHandler(ReportAndEnd);
  std::set_new_handler(OnAllocationFailure);
  host.process().SetEndRequestHandler([] { EndProgram(kExitRefused); });
  ResetKeyboard([] { EndProgram(kExitRefused); });
  ResetConsole();
  ResetVideoPages();
  ResetTones();
  ResetFiles();
  if (frame.reset_above) frame.reset_above();
}

}  // namespace

void StartProgram(platform::Host& host, std::function<void()> reset_above) {
  BindMachine(host);
  ResetForProgramStart(host, std::move(reset_above));
  frame.dos_version = host.facts().DosVersion();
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

void ResetProgramState() {
  StopTones();
  CloseAllFiles();
  if (frame.reset_above) frame.reset_above();
}

int RecordedErrorCode() { return frame.error_code; }

}  // namespace vormak
