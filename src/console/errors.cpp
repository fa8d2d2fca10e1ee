// The error table and the raise. The table lists each code once, by name;
// the handler in use, and whose it is, is this module's only state, and the
// console's only process-wide state (errors.h says why).
#include "console/errors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>
#include <utility>

namespace vormak {

namespace {

// FindError searches this from the top, so a code listed twice would get its first row. Texts need
// not be unique: "Out of memory" stands for both an operation and a start-up error, so tell errors
// apart by code, not message.
constexpr ErrorEntry kErrors[] = {
    {kIllegalFunctionCall, ErrorClass::kOperation, "Illegal function call", nullptr},
    {kOverflow, ErrorClass::kOperation, "Overflow", nullptr},
    {kOutOfMemory, ErrorClass::kOperation, "Out of memory", nullptr},
    {kDivisionByZero, ErrorClass::kOperation, "Division by zero", nullptr},
    {kOutOfStringSpace, ErrorClass::kOperation, "Out of string space", nullptr},
    {kDeviceTimeout, ErrorClass::kOperation, "Device timeout", nullptr},
    {kDeviceFault, ErrorClass::kOperation, "Device fault", nullptr},
    {kOutOfPaper, ErrorClass::kOperation, "Out of paper", nullptr},
    {kBadFileNameOrNumber, ErrorClass::kOperation, "Bad file name or number", nullptr},
    {kFileNotFound, ErrorClass::kOperation, "File not found", nullptr},
    {kBadFileMode, ErrorClass::kOperation, "Bad file mode", nullptr},
    {kFileAlreadyOpen, ErrorClass::kOperation, "File already open", nullptr},
    {kDeviceIoError, ErrorClass::kOperation, "Device I/O error", nullptr},
    {kDiskFull, ErrorClass::kOperation, "Disk full", nullptr},
    {kInputPastEnd, ErrorClass::kOperation, "Input past end of file", nullptr},
    {kBadFileName, ErrorClass::kOperation, "Bad file name", nullptr},
    {kTooManyFiles, ErrorClass::kOperation, "Too many files", nullptr},
    {kDeviceUnavailable, ErrorClass::kOperation, "Device unavailable", nullptr},
    {kPermissionDenied, ErrorClass::kOperation, "Permission denied", nullptr},
    {kDiskNotReady, ErrorClass::kOperation, "Disk not ready", nullptr},
    {kDiskMediaError, ErrorClass::kOperation, "Disk-media error", nullptr},
    {kPathFileAccess, ErrorClass::kOperation, "Path/File access error", nullptr},
    {kPathNotFound, ErrorClass::kOperation, "Path not found", nullptr},
    {kErrorStringSpaceCorrupt, ErrorClass::kFatal, "String space corrupt", nullptr},
    {kErrorOutOfStackSpace, ErrorClass::kFatal, "Out of stack space", nullptr},
    {kErrorRequiresDos210, ErrorClass::kStartup, "Requires DOS 2.10 or later", nullptr},
    {kErrorRuntimeInitialization, ErrorClass::kStartup, "Error during run-time initialization",
     nullptr},
    {kErrorStartupOutOfMemory, ErrorClass::kStartup, "Out of memory", nullptr},
    {kErrorMemoryArena, ErrorClass::kStartup, "DOS memory-arena error", nullptr},
    {kErrorFarHeapCorrupt, ErrorClass::kStartup, "Far heap corrupt", nullptr},
    {kFaultStackOverflow, ErrorClass::kFault, "R6000", "- stack overflow"},
    {kFaultNoFloatingPoint, ErrorClass::kFault, "R6002", "- floating point not loaded"},
};

// Its code is 0, not the one asked for, so a caller that reports the number must keep its own
// copy.
constexpr ErrorEntry kUnprintable{0, ErrorClass::kOperation, "Unprintable error", nullptr};

struct ErrorsState {
  ErrorHandler handler;
  // The program's handler whose install this is; null when none is.
  const ProgramErrorHandler* owner = nullptr;
};

ErrorsState errors;

// An allocation that cannot be satisfied is the operation error "Out of
// memory", reported like any other, rather than an abort that would leave
// the terminal as the program had set it.
void OnAllocationFailure() { RaiseError(kOutOfMemory); }

// Last resort when no handler can take the error: it goes straight to stderr, and abort ends the
// process without running destructors or exit handlers.
[[noreturn]] void AbortRaise(const char* why, int code) {
  std::fprintf(stderr, "vormak: error %d raised %s\n", code, why);
  std::abort();
}

}  // namespace

// The reference is to static storage, so it stays valid for the whole run.
const ErrorEntry& FindError(int code) {
  for (const ErrorEntry& entry : kErrors)
    if (entry.code == code) return entry;
  return kUnprintable;
}

const char* ErrorMessage(int code) { return FindError(code).message; }

// The segment names the source file by its own name only, so the location
// is the same whatever folder the program was built in; the offset is the
// line of the call.
std::string ErrorLocation(const Where& where) {
  std::string_view file = where.file_name();
  // Cuts after the last separator of either kind: "src/console/files.cpp" becomes "files.cpp", and
  // a bare name stays whole.
  if (const size_t slash = file.find_last_of("/\\"); slash != std::string_view::npos)
    file.remove_prefix(slash + 1);
  uint32_t hash = 2166136261u;  // FNV-1a
  for (char c : file) {
    // Where char is signed, a byte of 0x80 or more would sign-extend without the cast and alter
    // the upper 24 bits too.
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  // The shift binds tighter than the xor, so the upper half is folded onto the lower: 0x12345678
  // gives 0x1234 ^ 0x5678 = 0x444C.
  const unsigned segment = (hash >> 16 ^ hash) & 0xFFFFu;
  const unsigned offset = where.line() & 0xFFFFu;
  // Four digits, a colon, four digits and the terminator; the masks above keep each number to four
  // digits.
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", segment, offset);
  return text;
}

// The handler is called in place, not copied: a raise for want of memory
// must not need memory before it is reported.
void RaiseError(int code, Where where) {
  // Calling an empty std::function would throw std::bad_function_call instead of reporting the
  // code.
  if (!errors.handler) AbortRaise("before the program started", code);
  // A handler that throws leaves from here, so the abort below is reached only when it returns.
  errors.handler(code, where);
  AbortRaise("and its handler returned", code);
}

void ProgramErrorHandler::Install(ErrorHandler handler) {
  errors.handler = std::move(handler);
  errors.owner = this;
  std::set_new_handler(OnAllocationFailure);
}

ProgramErrorHandler::~ProgramErrorHandler() {
  if (errors.owner != this) return;
  errors.handler = nullptr;
  errors.owner = nullptr;
  std::set_new_handler(nullptr);
}

// Scopes nest if destroyed in reverse order of construction, since each one holds the handler it
// displaced.
ScopedErrorHandler::ScopedErrorHandler(ErrorHandler handler)
    : previous_(std::exchange(errors.handler, std::move(handler))) {}

ScopedErrorHandler::~ScopedErrorHandler() { errors.handler = std::move(previous_); }

}  // namespace vormak
