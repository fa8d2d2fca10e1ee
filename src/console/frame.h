// The program frame: start-up, error reports, the orderly end with its exit
// code, and the reset of the program state before the lock starts again. It
// sits on top of the console's modules, the only one that includes them all;
// they raise errors through console/errors and know nothing of the frame.
#pragma once

#include <functional>

#include "console/errors.h"
#include "console/texts.h"

namespace vormak {

struct Console;

// Exit codes: only a grant lets the caller through.
inline constexpr int kExitGranted = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitFault = 255;

inline constexpr const char kModuleName[] = "VORMAK_3";

// Resets everything of the console (the program above the frame through
// reset_above: the lock's variables), installs its report as the handler of
// raises, notes the redirections and checks the DOS version. Start-up errors
// end the program here.
void StartProgram(Console& console, std::function<void()> reset_above = {});
[[noreturn]] void EndProgram(Console& console, int exit_code);
// The reset after a child program: stops tones, closes all files and runs
// the reset_above given at start; the caller then continues at its first
// step. The console is left alone: its print position is the cursor's.
void ResetProgramState(Console& console);

// The code of the report in progress or printed; 0 when none. The report
// itself is the handler program start installs for RaiseError: it prints
// at the cursor, waits for a key unless a standard stream is redirected,
// and ends the program (exit code 1, a low-level fault kExitFault).
int RecordedErrorCode(const Console& console);

}  // namespace vormak
