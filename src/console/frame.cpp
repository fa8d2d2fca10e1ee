// The program frame. The console's frame record holds what start-up found
// (the DOS version, whether the standard streams are the console), the
// error being reported and the reset of the program above the frame. The
// two reset lists, the one of program start and the one after a child
// program, are written out here and nowhere else.
//
// The report is the program's last act: once an error is recorded nothing
// can be caught any more. A failure inside the report's own steps (a file
// that will not close, say) abandons that step and the report goes on; the
// first error stays the one reported. A failure anywhere else while the
// report is in progress ends the program at once.
#include "console/frame.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "console/context.h"
#include "console/files.h"
#include "console/keyboard.h"
#include "console/tones.h"
#include "console/video_pages.h"

namespace vormak {

namespace {

// The pause between the wait prompt and emptying the type-ahead buffer, so
// that keys still being typed when the report appeared do not dismiss it.
constexpr int64_t kWaitPromptPauseNs = 200'000'000;

// Thrown by a failure inside a report step; the step catches it and the
// report goes on.
struct SecondFailure {};

// The host never returns from its end; should one ever do so, stopping here
// is safer than going on past the lock.
[[noreturn]] void EndProcess(Console& console, int exit_code) {
  console.host.process().Exit(exit_code);
  std::abort();
}

int ExitCodeOf(const ErrorEntry& entry) {
  return entry.kind == ErrorClass::kFault ? kExitFault : kExitRefused;
}

void Teletype(Console& console, std::string_view text) {
  for (char c : text) TeletypeOutput(console, static_cast<uint8_t>(c));
}

// Runs one step of the report; a failure inside it ends only that step.
template <typename Step>
void AbsorbingFailures(Console& console, Step step) {
  struct Depth {
    explicit Depth(int& steps) : steps_(steps) { ++steps_; }
    ~Depth() { --steps_; }
    int& steps_;
  } depth(console.frame.absorbing_steps);
  try {
    step();
  } catch (const SecondFailure&) {
  }
}

void PrintReport(Console& console, const ErrorEntry& entry, const Where& where) {
  Teletype(console, "\r\n");
  if (entry.kind == ErrorClass::kFault) {
    Teletype(console, "run-time error ");
    Teletype(console, entry.message);
    Teletype(console, "\r\n");
    Teletype(console, entry.fault_text);
    Teletype(console, "\r\n");
    return;
  }
  Teletype(console, entry.message);
  if (entry.kind != ErrorClass::kStartup) {
    Teletype(console, " in ");
    Teletype(console, "module ");
    Teletype(console, kModuleName);
    Teletype(console, " at address ");
    Teletype(console, ErrorLocation(where));
  }
  Teletype(console, "\r\n");
}

void ShowWaitPrompt(Console& console) {
  platform::Host& host = console.host;
  Teletype(console, "\r\nHit any key to return to system");
  host.clock().SleepUntil(host.clock().MonotonicNs() + kWaitPromptPauseNs);
  host.screen().FlushKeys();
  platform::KeyWord key = 0;
  while (!host.screen().TakeKeyWord(key)) host.screen().WaitForKey(platform::Host::kForever);
  Teletype(console, "\r\n");
}

// The handler every raise reaches once the program has started.
[[noreturn]] void ReportAndEnd(Console& console, int code, const Where& where) {
  if (console.frame.reporting) {
    if (console.frame.absorbing_steps > 0) throw SecondFailure{};
    EndProcess(console, ExitCodeOf(FindError(console.frame.error_code)));
  }
  console.frame.reporting = true;
  console.frame.error_code = code;
  const ErrorEntry& entry = FindError(code);

  AbsorbingFailures(console, [&] { PrintReport(console, entry, where); });
  AbsorbingFailures(console, [&] { CloseAllFiles(console); });
  AbsorbingFailures(console, [&] { StopTones(console); });
  const bool waits = entry.kind == ErrorClass::kOperation || entry.kind == ErrorClass::kFatal;
  if (waits && !console.frame.input_not_console && !console.frame.output_not_console)
    AbsorbingFailures(console, [&] { ShowWaitPrompt(console); });
  EndProcess(console, ExitCodeOf(entry));
}

// Everything program start resets, the program above the frame last.
void ResetForProgramStart(Console& console, std::function<void()> reset_above) {
  platform::Host& host = console.host;
  console.frame = FrameRecord{};  // no error recorded, no report in progress
  console.frame.input_not_console = !host.screen().InputIsConsole();
  console.frame.output_not_console = !host.screen().OutputIsConsole();
  console.frame.reset_above = std::move(reset_above);
  console.raise.Install(
      [&console](int code, const Where& where) { ReportAndEnd(console, code, where); });
  host.process().SetEndRequestHandler([&console] { EndProgram(console, kExitRefused); });
  ResetKeyboard(console, [&console] { EndProgram(console, kExitRefused); });
  ResetConsole(console);
  ResetVideoPages(console);
  ResetTones(console);
  ResetFiles(console);
  if (console.frame.reset_above) console.frame.reset_above();
}

}  // namespace

void StartProgram(Console& console, std::function<void()> reset_above) {
  ResetForProgramStart(console, std::move(reset_above));
  console.frame.dos_version = console.host.facts().DosVersion();
  // DOS 1 cannot even show a message the way later versions do.
  if (console.frame.dos_version.major < 2) EndProcess(console, kExitRefused);
  if (console.frame.dos_version.major == 2 && console.frame.dos_version.minor < 10)
    RaiseError(kErrorRequiresDos210);
}

void EndProgram(Console& console, int exit_code) {
  if (console.frame.reporting) {
    // An end request while the report waits for its key: the files are
    // already closed, and nothing may start a second report.
    AbsorbingFailures(console, [&] { CloseAllFiles(console); });
    StopTones(console);
    EndProcess(console, exit_code);
  }
  // A file that cannot be written out is reported, never passed over.
  CloseAllFiles(console);
  StopTones(console);
  EndProcess(console, exit_code);
}

void ResetProgramState(Console& console) {
  StopTones(console);
  CloseAllFiles(console);
  if (console.frame.reset_above) console.frame.reset_above();
}

int RecordedErrorCode(const Console& console) { return console.frame.error_code; }

}  // namespace vormak
