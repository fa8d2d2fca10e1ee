// The program frame: start-up, error reports, the orderly end with its exit
// code, child programs through the command interpreter, and the reset of the
// program state before the lock starts again.
#pragma once

#include <functional>

#include "console/texts.h"
#include "platform/host.h"

namespace vormak {

// Exit codes: only a grant lets the caller through.
inline constexpr int kExitGranted = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitFault = 255;

inline constexpr const char kModuleName[] = "VORMAK_3";

// The operation errors the console, texts, files and frame raise, by name.
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;

// Errors beyond the operation codes 1-255. Each class has a report of its
// own: fatal errors read like operation errors, start-up errors show only
// their message, low-level faults show "run-time error " and end with
// kExitFault.
inline constexpr int kErrorStringSpaceCorrupt = 256;
inline constexpr int kErrorOutOfStackSpace = 257;
inline constexpr int kErrorRequiresDos210 = 300;
inline constexpr int kErrorRuntimeInitialization = 301;
inline constexpr int kErrorStartupOutOfMemory = 302;
inline constexpr int kErrorMemoryArena = 303;
inline constexpr int kErrorFarHeapCorrupt = 304;
inline constexpr int kFaultStackOverflow = 6000;
inline constexpr int kFaultNoFloatingPoint = 6002;

// Binds the host, resets every module's state, checks the DOS version and
// notes the redirections. Start-up errors end the program here.
void StartProgram(platform::Host& host);
[[noreturn]] void EndProgram(int exit_code);
// Runs the command through the command interpreter (COMSPEC, else our own
// "\COMMAND.COM") and waits for it; error 5 past 124 characters or when the
// interpreter cannot be run, 7 when the system is out of memory.
void RunCommand(const Text& command, Where where = Where::current());
// Stops tones, closes all files and resets the lock's variables through the
// hook the lock registered; the caller then continues at its first step.
void ResetProgramState();
void SetProgramStateReset(std::function<void()> reset);

// Prints the error report at the cursor, waits for a key unless a standard
// stream is redirected, and ends the program (exit code 1).
[[noreturn]] void RaiseError(int code, Where where = Where::current());
// The message of an operation error code ("Unprintable error" when none);
// for the other classes their message, for a low-level fault its number
// ("R6000").
const char* ErrorMessage(int code);
// The code of the report in progress or printed; 0 when none.
int RecordedErrorCode();
// "SSSS:OOOO", the stable location of a call site in a report.
Text ErrorLocation(const Where& where);

}  // namespace vormak
