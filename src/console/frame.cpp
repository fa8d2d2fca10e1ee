// STUB: to be replaced by the program frame.
#include "console/frame.h"
#include "console/machine.h"
#include "console/console.h"
#include "console/files.h"
#include "console/tones.h"
namespace vormak {
namespace { int recorded = 0; std::function<void()> reset_hook; }
void StartProgram(platform::Host& host) { BindMachine(host); recorded = 0; ResetConsole(); ResetTones(); ResetFiles(); }
void EndProgram(int code) { Machine().Exit(code); }
void RunCommand(const Text&, Where) {}
void ResetProgramState() { if (reset_hook) reset_hook(); }
void SetProgramStateReset(std::function<void()> r) { reset_hook = std::move(r); }
void RaiseError(int code, Where) { recorded = code; Machine().Exit(kExitRefused); }
const char* ErrorMessage(int) { return "Unprintable error"; }
int RecordedErrorCode() { return recorded; }
Text ErrorLocation(const Where&) { return "0000:0000"; }
}  // namespace vormak
