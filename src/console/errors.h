// The program's errors: their codes by name, the one table of their
// messages, the location a report gives, and RaiseError. Every module that
// can fail includes this one; it includes nothing of the console, so the
// program frame that prints the reports can sit on top of them all.
//
// What a raise does is up to the handler installed. Program start installs
// the frame's report-and-end, for as long as the console it reports on
// lives. A caller that wants to take errors itself (a check that reads the
// access list and records what is wrong instead of ending) installs its own
// for a scope:
//
//   struct Refused { int code; };
//   ScopedErrorHandler take([](int code, const Where&) { throw Refused{code}; });
//   try { ... } catch (const Refused& r) { ... }
//
// A handler never returns to the raise: it ends the program or throws, and
// the throw unwinds back to the caller like any exception.
#pragma once

#include <functional>
#include <source_location>
#include <string>

namespace vormak {

using Where = std::source_location;

// The operation errors, codes 1-255.
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kDivisionByZero = 11;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kDeviceFault = 25;
inline constexpr int kOutOfPaper = 27;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;

// Errors beyond the operation codes 1-255. Each class has a report of its
// own: fatal errors read like operation errors, start-up errors show only
// their message, low-level faults show "run-time error " and end the
// program as a fault.
inline constexpr int kErrorStringSpaceCorrupt = 256;
inline constexpr int kErrorOutOfStackSpace = 257;
inline constexpr int kErrorRequiresDos210 = 300;
inline constexpr int kErrorRuntimeInitialization = 301;
inline constexpr int kErrorStartupOutOfMemory = 302;
inline constexpr int kErrorMemoryArena = 303;
inline constexpr int kErrorFarHeapCorrupt = 304;
inline constexpr int kFaultStackOverflow = 6000;
inline constexpr int kFaultNoFloatingPoint = 6002;

enum class ErrorClass { kOperation, kFatal, kStartup, kFault };

struct ErrorEntry {
  int code;
  ErrorClass kind;
  const char* message;
  const char* fault_text;  // the second line of a low-level fault
};

// The table's entry for the code; an operation error "Unprintable error"
// for a code without a text.
const ErrorEntry& FindError(int code);
// The message of an operation error code ("Unprintable error" when none);
// for the other classes their message, for a low-level fault its number
// ("R6000").
const char* ErrorMessage(int code);
// "SSSS:OOOO", the stable location of a call site in a report.
std::string ErrorLocation(const Where& where);

// Receives every raised error; must end the program or throw.
using ErrorHandler = std::function<void(int code, const Where& where)>;

// Hands the error to the installed handler. Without one (nothing has
// started the program) or should the handler return, the process aborts
// with a message: going on past a failed operation is never safe.
[[noreturn]] void RaiseError(int code, Where where = Where::current());

// The program's own handler, which program start installs: the frame's
// report. Raises are process-wide because they come from where no context
// is at hand -- deep inside the text operations, and from a failed
// allocation, which the C++ runtime reports through a new handler that takes
// no argument. So the handler in use, and that new handler (raising "Out of
// memory"), are the one process-wide state of the console; they are keyed
// to this object, which the console's context holds, and taken out again
// when it goes, so that a raise after its console is gone aborts with a
// reason instead of reaching a report with nothing under it.
class ProgramErrorHandler {
 public:
  ProgramErrorHandler() = default;
  ~ProgramErrorHandler();
  ProgramErrorHandler(const ProgramErrorHandler&) = delete;
  ProgramErrorHandler& operator=(const ProgramErrorHandler&) = delete;

  // Makes handler the one raises reach, and a failed allocation a raise.
  void Install(ErrorHandler handler);
};

// Installs a handler for its lifetime and puts the one before it back.
class ScopedErrorHandler {
 public:
  explicit ScopedErrorHandler(ErrorHandler handler);
  ~ScopedErrorHandler();
  ScopedErrorHandler(const ScopedErrorHandler&) = delete;
  ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

 private:
  ErrorHandler previous_;
};

}  // namespace vormak
