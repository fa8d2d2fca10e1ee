// The program frame on the fake machine: the error report byte for byte and
// on the screen, the wait prompt, the exit code of every way out, what every
// way out undoes (tones, files), the guard against a second report, the
// state reset, and running a command through a named interpreter.
#include "console/frame.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "console/child_programs.h"
#include "console/console.h"
#include "console/context.h"
#include "console/files.h"
#include "console/keyboard.h"
#include "console/tones.h"
#include "platform/fake/fake_host.h"
#include "support/faulty_files.h"
#include "support/lock_run.h"
#include "support/open_descriptors.h"

namespace vormak {
namespace {

using platform::ChildOutcome;
using platform::FakeHost;
using platform::FakeTimeLimit;
using platform::ProgramExit;
using testing::kMs;
using testing::kSecond;
using testing::RowBytes;
using testing::TempFolder;

// Names each case of a table after its name field.
struct CaseName {
  // The call operator is a template so that one functor serves the redirection, report and exit
  // tables alike. gtest accepts letters, digits and underscores in the returned name and no
  // duplicates within a suite, which is why the name fields are single words such as
  // "InputRedirected".
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& param) const {
    return param.param.name;
  }
};

// The exit code the program ends with inside body; -1 when it goes on.
int ExitCode(const std::function<void()>& body) {
  // Only ProgramExit is turned into a code. An unrelated exception, or a failed expectation inside
  // body, still reaches gtest as a failure of the test.
  try {
    body();
  } catch (const ProgramExit& e) {
    return e.code;
  }
  // Tables can therefore use -1 as an expected result, as for DOS 2.10 at start-up or a state
  // reset that returns to its caller.
  return -1;
}

// The address comes from the same ErrorLocation that a report uses, so these comparisons fix the
// wording around it. The address format and one literal value are checked by the ErrorLocation
// tests near the end.
std::string ReportLine(const std::string& message, const Where& where) {
  return message + " in module VORMAK_3 at address " + ErrorLocation(where);
}

// Each row is searched on its own, from 1 to kRows, so a text that wraps from one row to the next
// is not found. Look for pieces short enough to stay on one row.
bool ScreenShows(const platform::Grid& grid, const std::string& text) {
  for (int row = 1; row <= platform::kRows; ++row)
    if (RowBytes(grid, row).find(text) != std::string::npos) return true;
  return false;
}

// --- The report ---------------------------------------------------------

TEST(ErrorReport, RedirectedOutputReceivesTheReportByteForByte) {
  // Redirected output collects in fake.output, which lets the whole report be compared, including
  // the line end before and after it. No key is scripted, because a redirected report does not
  // wait.
  FakeHost fake;
  Console console(fake);
  fake.output_is_console = false;
  StartProgram(console);
  // The site is captured once and passed on explicitly. Left to its default, RaiseError would name
  // its own line and the expected address would not match.
  const Where where = Where::current();
  EXPECT_EQ(ExitCode([&] { RaiseError(62, where); }), kExitRefused);
  EXPECT_EQ(fake.output, "\r\n" + ReportLine("Input past end of file", where) + "\r\n");
  EXPECT_EQ(RecordedErrorCode(console), 62);
}

// The report has to leave the cursor's row alone. From row 10 its leading line end moves to row
// 11, column 1, where the text goes. Its closing line end moves to row 12, and the prompt appears
// on row 13.
TEST(ErrorReport, ConsoleShowsTheReportBelowTheCursorAndWaitsForAKey) {
  FakeHost fake;
  Console console(fake);
  StartProgram(console);
  MoveCursor(console, 10, 5);
  // The key arrives two seconds in, after the report is on the screen. A key already waiting at
  // that moment would not count as the answer, as the next test shows.
  fake.PressKey(platform::MakeKeyWord('y', 0x15), 2 * kSecond);
  const Where where = Where::current();
  EXPECT_EQ(ExitCode([&] { RaiseError(70, where); }), kExitRefused);

  const std::string line = ReportLine("Permission denied", where);
  EXPECT_EQ(RowBytes(fake.grid(), 11, 1, static_cast<int>(line.size())), line);
  const std::string prompt = "Hit any key to return to system";
  EXPECT_EQ(RowBytes(fake.grid(), 13, 1, static_cast<int>(prompt.size())), prompt);
  // The fake clock proves the wait: ending without the key would leave it below two seconds. The
  // empty queue then shows that the key was taken and not left for whatever runs next.
  EXPECT_GE(fake.MonotonicNs(), 2 * kSecond) << "ended before the key";
  EXPECT_EQ(fake.keys_waiting(), 0u);
}

// The three keys are in the queue before the error is raised. If the prompt took one of them, the
// program would end with an exit code. Since no later key comes, the wait runs into the fake's
// time limit instead.
TEST(ErrorReport, KeysTypedBeforeTheReportDoNotDismissIt) {
  FakeHost fake;
  Console console(fake);
  StartProgram(console);
  fake.Type("abc");
  EXPECT_THROW(RaiseError(5), FakeTimeLimit);
}

struct RedirectionCase {
  const char* name;
  bool input_is_console;
  bool output_is_console;
};

// The prompt needs both a keyboard to answer it and a screen to show it, so redirecting either
// side is enough to leave it out. The three cases cover each side alone and both together.
class WaitPromptUnderRedirection : public ::testing::TestWithParam<RedirectionCase> {};

// No key is scripted: a prompt that waited would run into the time limit.
TEST_P(WaitPromptUnderRedirection, IsNotShown) {
  FakeHost fake;
  Console console(fake);
  fake.input_is_console = GetParam().input_is_console;
  fake.output_is_console = GetParam().output_is_console;
  StartProgram(console);
  EXPECT_EQ(ExitCode([&] { RaiseError(53); }), kExitRefused);
  // Both places are checked because the output goes to a different one in different cases: to the
  // grid when input alone is redirected, to fake.output when the output is.
  EXPECT_EQ(fake.output.find("Hit any key"), std::string::npos);
  EXPECT_FALSE(ScreenShows(fake.grid(), "Hit any key"));
}

INSTANTIATE_TEST_SUITE_P(Frame, WaitPromptUnderRedirection,
                         ::testing::Values(RedirectionCase{"InputRedirected", false, true},
                                           RedirectionCase{"OutputRedirected", true, false},
                                           RedirectionCase{"BothRedirected", false, false}),
                         CaseName{});

// The four classes of report: what each prints, whether it waits for a key
// on a console, and its exit code.
struct ReportCase {
  const char* name;
  int code;
  std::string expected;  // "@" stands for " in module VORMAK_3 at address L"
  // Applies when input and output are both the console. With either redirected, even a report of a
  // waiting class ends at once.
  bool waits;
  int exit_code;
};

class ReportForm : public ::testing::TestWithParam<ReportCase> {};

// Redirecting the output does two jobs here: the full text can be compared byte for byte, and the
// classes that would wait end without a scripted key.
TEST_P(ReportForm, PrintsItsTextAndEndsWithItsCode) {
  const ReportCase& c = GetParam();
  FakeHost fake;
  Console console(fake);
  fake.output_is_console = false;
  StartProgram(console);
  const Where where = Where::current();
  EXPECT_EQ(ExitCode([&] { RaiseError(c.code, where); }), c.exit_code);
  std::string expected = c.expected;
  // "\r\nDisk full@\r\n" becomes "\r\nDisk full in module VORMAK_3 at address " with the location
  // and a line end. The start-up and low-level texts hold no "@" and are compared as they stand,
  // so an address added to them by mistake would fail.
  if (const size_t at = expected.find('@'); at != std::string::npos)
    expected.replace(at, 1, " in module VORMAK_3 at address " + ErrorLocation(where));
  EXPECT_EQ(fake.output, expected);
}

// No key is scripted, so the two outcomes are easy to tell apart: a report that waits runs into
// FakeTimeLimit, one that does not ends with its exit code.
TEST_P(ReportForm, WaitsForAKeyOnlyWhenItsClassDoes) {
  const ReportCase& c = GetParam();
  FakeHost fake;
  Console console(fake);
  StartProgram(console);
  if (c.waits)
    EXPECT_THROW(RaiseError(c.code), FakeTimeLimit);
  else
    EXPECT_EQ(ExitCode([&] { RaiseError(c.code); }), c.exit_code);
}

// Code 200 has no text of its own but still belongs to the operation class: it prints the address,
// waits and ends as a refusal. The low-level faults are the rows that end with kExitFault.
INSTANTIATE_TEST_SUITE_P(
    Frame, ReportForm,
    ::testing::Values(
        ReportCase{"Operation", 61, "\r\nDisk full@\r\n", true, kExitRefused},
        ReportCase{"OperationWithoutText", 200, "\r\nUnprintable error@\r\n", true, kExitRefused},
        ReportCase{"Fatal", kErrorOutOfStackSpace, "\r\nOut of stack space@\r\n", true,
                   kExitRefused},
        ReportCase{"StartUp", kErrorMemoryArena, "\r\nDOS memory-arena error\r\n", false,
                   kExitRefused},
        ReportCase{"StackOverflow", kFaultStackOverflow,
                   "\r\nrun-time error R6000\r\n- stack overflow\r\n", false, kExitFault},
        ReportCase{"NoFloatingPoint", kFaultNoFloatingPoint,
                   "\r\nrun-time error R6002\r\n- floating point not loaded\r\n", false,
                   kExitFault}),
    CaseName{});

// The texts are part of the program's visible output, so a changed letter must fail here. Two
// codes share "Out of memory": 7 while running and kErrorStartupOutOfMemory at start-up.
TEST(ErrorMessages, EveryCodeHasItsTextAndOthersAreUnprintable) {
  const std::vector<std::pair<int, std::string>> table = {
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {11, "Division by zero"},
      {14, "Out of string space"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {kErrorStringSpaceCorrupt, "String space corrupt"},
      {kErrorOutOfStackSpace, "Out of stack space"},
      {kErrorRequiresDos210, "Requires DOS 2.10 or later"},
      {kErrorRuntimeInitialization, "Error during run-time initialization"},
      {kErrorStartupOutOfMemory, "Out of memory"},
      {kErrorMemoryArena, "DOS memory-arena error"},
      {kErrorFarHeapCorrupt, "Far heap corrupt"},
  };
  // The table holds std::string, so this compares the characters and not two pointers.
  for (const auto& [code, message] : table)
    EXPECT_EQ(ErrorMessage(code), message) << "code " << code;
  // These codes include gaps inside the listed range, such as 8, 50 and 56, as well as values
  // outside it. A lookup that took the nearest entry would fail on them.
  for (int code : {0, 1, 8, 50, 56, 255, 1000})
    EXPECT_STREQ(ErrorMessage(code), "Unprintable error") << "code " << code;
}

// StartProgram leaves a new-handler installed, the function that operator new calls when it finds
// no memory. Calling it directly gives the same path without having to use up the heap, and it
// must end the program with error 7.
TEST(ErrorReport, AllocationThatFailsIsReportedAsOutOfMemory) {
  FakeHost fake;
  Console console(fake);
  fake.output_is_console = false;
  StartProgram(console);
  const std::new_handler on_failure = std::get_new_handler();
  // An empty handler must stop the test here, since calling it through std::function would throw
  // bad_function_call and hide the real cause.
  ASSERT_NE(on_failure, nullptr);
  EXPECT_EQ(ExitCode(on_failure), kExitRefused);
  EXPECT_EQ(RecordedErrorCode(console), 7);
  EXPECT_NE(fake.output.find("\r\nOut of memory in module VORMAK_3"), std::string::npos);
}

// --- Start-up -----------------------------------------------------------

struct DosVersionCase {
  // The minor number counts in hundredths, so {2, 10} is DOS 2.10 while {2, 9} is 2.09 and too
  // old.
  uint8_t major, minor;
  std::string output;  // what start-up prints before it ends
  int exit_code;       // -1: the program goes on
};

// The limit lies between minor 9 and minor 10 of version 2. Version 1.25 is refused with the same
// exit code but prints nothing, so its row expects an empty output.
TEST(StartUp, EndsOnDosVersionsBelow210) {
  const DosVersionCase cases[] = {
      {1, 25, "", kExitRefused},
      {2, 0, "\r\nRequires DOS 2.10 or later\r\n", kExitRefused},
      {2, 9, "\r\nRequires DOS 2.10 or later\r\n", kExitRefused},
      {2, 10, "", -1},
      {3, 0, "", -1},
      {5, 0, "", -1},
  };
  // Each version gets a new fake and console, so that output printed for one row cannot show up in
  // the comparison of the next.
  for (const DosVersionCase& c : cases) {
    FakeHost fake;
    Console console(fake);
    fake.output_is_console = false;
    fake.dos_version = {c.major, c.minor};
    const std::string version = std::to_string(c.major) + "." + std::to_string(c.minor);
    EXPECT_EQ(ExitCode([&] { StartProgram(console); }), c.exit_code) << version;
    EXPECT_EQ(fake.output, c.output) << version;
  }
}

// --- The ways out -------------------------------------------------------

struct ExitCase {
  const char* name;
  // Runs before StartProgram, for conditions that have to hold at start-up, such as the DOS
  // version or redirected input. It may be null.
  std::function<void(FakeHost&)> setup;
  // Runs once the program has started. It is not reached when start-up itself ends the program, as
  // in the DosTooOld case.
  std::function<void(FakeHost&, Console&)> body;
  int exit_code;
};

class WayOut : public ::testing::TestWithParam<ExitCase> {};

TEST_P(WayOut, EndsWithItsExitCode) {
  const ExitCase& c = GetParam();
  FakeHost fake;
  Console console(fake);
  if (c.setup) c.setup(fake);
  // StartProgram is called inside the measured body because it can be the way out itself. Called
  // outside, its ProgramExit would escape and fail the test.
  EXPECT_EQ(ExitCode([&] {
              StartProgram(console);
              c.body(fake, console);
            }),
            c.exit_code);
  // The code is compared twice: as carried by the exception and as recorded by the fake machine. A
  // way out that set one without the other would be noticed.
  EXPECT_EQ(fake.exit_code, c.exit_code);
}

INSTANTIATE_TEST_SUITE_P(
    Frame, WayOut,
    ::testing::Values(
        ExitCase{"Grant", nullptr,
                 [](FakeHost&, Console& console) { EndProgram(console, kExitGranted); },
                 kExitGranted},
        ExitCase{"ErrorReportAfterTheKey", nullptr,
                 [](FakeHost& f, Console&) {
                   // This report goes to a console and waits, so without the scripted key the case
                   // would end in the time limit and not in an exit code.
                   f.PressKey(' ', kSecond);
                   RaiseError(53);
                 },
                 kExitRefused},
        ExitCase{"EndRequest", nullptr, [](FakeHost& f, Console&) { f.RequestEndNow(); },
                 kExitRefused},
        ExitCase{"EndOfRedirectedInput",
                 [](FakeHost& f) {
                   f.input_is_console = false;
                   f.input_bytes = "ab";
                 },
                 [](FakeHost&, Console& console) {
                   // Two bytes are available, so the first two polls return "a" and "b" and the
                   // third meets the end of the input, which ends the program.
                   for (int k = 0; k < 3; ++k) GetPendingKey(console);
                 },
                 kExitRefused},
        ExitCase{"LowLevelFault", nullptr,
                 [](FakeHost&, Console&) { RaiseError(kFaultStackOverflow); }, kExitFault},
        ExitCase{"DosTooOld",
                 [](FakeHost& f) {
                   // Minor number 1 means 2.01, not 2.10, so this version is below the limit.
                   f.dos_version = {2, 1};
                 },
                 [](FakeHost&, Console&) {}, kExitRefused}),
    CaseName{});

TEST(WayOut, EndRequestDuringTheWaitPromptEndsWithoutTheKey) {
  FakeHost fake;
  Console console(fake);
  StartProgram(console);
  // The hook runs while the program waits, which places the end request in the middle of the
  // prompt. With no key scripted, an exit code can come from nowhere but that request.
  fake.on_wait = [](FakeHost& f) { f.RequestEndNow(); };
  EXPECT_EQ(ExitCode([&] { RaiseError(5); }), kExitRefused);
}

// Every way out, and the state reset, cuts a sounding tone and writes out
// what was written to an open file.
class WhatEndingUndoes : public ::testing::TestWithParam<ExitCase> {};

// The tone lasts 36.4 / 18.2 = 2 seconds and the body runs at 0.5 seconds, so a tone left alone
// would be recorded as ending at 2 seconds. A tone that was cut ends no later than 500 ms.
TEST_P(WhatEndingUndoes, CutsTonesAndWritesOutFiles) {
  TempFolder dir;
  FakeHost fake{dir.path()};
  Console console(fake);
  // With redirected output the ErrorReport case needs no key.
  fake.output_is_console = false;
  StartProgram(console);
  PlayTone(console, 440, 36.4f);  // two seconds
  OpenFile(console, "O", 1, "OUT.TXT");
  WriteLine(console, 1, "kept");
  fake.Advance(500 * kMs);
  EXPECT_EQ(ExitCode([&] { GetParam().body(fake, console); }), GetParam().exit_code);
  // Without this check the loop below would pass on an empty list, that is, when no tone had been
  // recorded at all.
  ASSERT_FALSE(fake.tones.empty());
  for (const platform::ToneRecord& tone : fake.tones) EXPECT_LE(tone.end_ns, 500 * kMs);
  EXPECT_EQ(dir.Read("OUT.TXT"), "kept\r\n");
}

// Three of the bodies end the program. ResetProgramState returns, hence its -1, yet has to undo
// the same things.
INSTANTIATE_TEST_SUITE_P(
    Frame, WhatEndingUndoes,
    ::testing::Values(
        ExitCase{"EndProgram", nullptr,
                 [](FakeHost&, Console& console) { EndProgram(console, kExitGranted); },
                 kExitGranted},
        ExitCase{"ErrorReport", nullptr, [](FakeHost&, Console&) { RaiseError(57); }, kExitRefused},
        ExitCase{"EndRequest", nullptr, [](FakeHost& f, Console&) { f.RequestEndNow(); },
                 kExitRefused},
        ExitCase{"ResetProgramState", nullptr,
                 [](FakeHost&, Console& console) { ResetProgramState(console); }, -1}),
    CaseName{});

// --- A failure while the report is in progress ---------------------------

// A file whose writes, syncs and closes fail from the moment the line is
// written to it.
struct FailingFixture {
  // The order of these members matters: the host is built on the folder's path and the console on
  // the host. They are destroyed in reverse, so neither outlives what it was built on.
  TempFolder dir;
  FakeHost fake{dir.path()};
  Console console{fake};
  // Not owned. The object belongs to the host after UseFiles, and this pointer lets the
  // constructor switch the faults on later.
  testing::FaultyFiles* files = nullptr;

  explicit FailingFixture(bool output_is_console) {
    auto owned = std::make_unique<testing::FaultyFiles>(dir.path());
    // The raw pointer is taken before the move, which leaves owned empty.
    files = owned.get();
    fake.UseFiles(std::move(owned));
    fake.output_is_console = output_is_console;
    StartProgram(console);
    OpenFile(console, "O", 1, "OUT.TXT");
    WriteLine(console, 1, "line");
    // Set last on purpose. Earlier faults could make the opening or the writing raise an error
    // inside the constructor, before the test has begun.
    files->faults = {{"write", ENOSPC}, {"sync", EIO}, {"close", EIO}};
  }
};

// The report goes on past the file: the wait prompt still comes.
TEST(SecondFailure, FileThatWillNotCloseDuringAReportIsNotReportedAgain) {
  // The prompt must still come although the file cannot be closed, and this key answers it.
  FailingFixture f(/*output_is_console=*/true);
  f.fake.PressKey(' ', kSecond);
  EXPECT_EQ(ExitCode([&] { RaiseError(62); }), kExitRefused);
  EXPECT_EQ(RecordedErrorCode(f.console), 62);
  // Counts the rows that hold a report line, adding each comparison as 0 or 1. A second report for
  // the failed close would make it 2.
  int reports = 0;
  for (int row = 1; row <= platform::kRows; ++row)
    reports += RowBytes(f.fake.grid(), row).find(" in module ") != std::string::npos;
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(ScreenShows(f.fake.grid(), "Input past end of file in module"));
  EXPECT_TRUE(ScreenShows(f.fake.grid(), "Hit any key to return to system"));
}

TEST(SecondFailure, FileThatWillNotCloseAtTheGrantIsReportedNotPassedOver) {
  FailingFixture f(/*output_is_console=*/false);
  // The caller asks for kExitGranted, but data that could not be written out turns the ending into
  // an error report and a refusal.
  EXPECT_EQ(ExitCode([&] { EndProgram(f.console, kExitGranted); }), kExitRefused);
  // Any error will do here; the test does not fix which code a failed close gives.
  EXPECT_NE(RecordedErrorCode(f.console), 0);
  EXPECT_NE(f.fake.output.find(" in module VORMAK_3 at address "), std::string::npos);
}

TEST(SecondFailure, ErrorDuringTheWaitPromptEndsWithTheFirstReportOnly) {
  FakeHost fake;
  Console console(fake);
  StartProgram(console);
  // The second error is raised from inside the first report's wait. It must end the program with
  // the first report's exit code and leave both the screen and the recorded code as they were.
  fake.on_wait = [](FakeHost&) { RaiseError(5); };
  EXPECT_EQ(ExitCode([&] { RaiseError(64); }), kExitRefused);
  EXPECT_EQ(RecordedErrorCode(console), 64);
  EXPECT_TRUE(ScreenShows(fake.grid(), "Bad file name in module"));
  EXPECT_FALSE(ScreenShows(fake.grid(), "Illegal function call"));
}

// ExitCode catches the first ending, so the test can raise another error in a program that has
// already reported. Error 5 alone would end with kExitRefused; getting kExitFault shows that the
// first exit code is kept.
TEST(SecondFailure, ErrorAfterTheReportEndsAtOnceWithoutPrinting) {
  FakeHost fake;
  Console console(fake);
  fake.output_is_console = false;
  StartProgram(console);
  EXPECT_EQ(ExitCode([&] { RaiseError(kFaultStackOverflow); }), kExitFault);
  // A copy taken between the two errors, so that anything the second one printed would show as a
  // difference.
  const std::string printed = fake.output;
  EXPECT_EQ(ExitCode([&] { RaiseError(5); }), kExitFault);
  EXPECT_EQ(fake.output, printed);
  EXPECT_EQ(RecordedErrorCode(console), kFaultStackOverflow);
}

// --- The state reset ----------------------------------------------------

TEST(ResetProgramState, RunsTheLockHookAndClosesFilesThousandsOfTimes) {
  TempFolder dir;
  FakeHost fake{dir.path()};
  Console console(fake);
  int resets = 0;
  // The hook is handed over at program start and runs once there. The counter then goes back to 0,
  // so that the final 3100 counts the cycles below alone: 100 + 3000.
  StartProgram(console, [&resets] { ++resets; });
  EXPECT_EQ(resets, 1) << "program start resets the lock too";
  resets = 0;
  auto cycle = [&] {
    OpenFile(console, "A", 1, "LOG.TXT");  // "File already open" unless the reset closed it
    WriteLine(console, 1, "x");
    ResetProgramState(console);
  };
  // A first hundred cycles let buffers and other one-time allocations settle before the baseline
  // is taken, so that they are not mistaken for a leak.
  for (int k = 0; k < 100; ++k) cycle();
  const int descriptors = testing::OpenDescriptors();
  // uordblks is glibc's count of the heap bytes now in use.
  const size_t heap = mallinfo2().uordblks;
  for (int k = 0; k < 3000; ++k) cycle();
  EXPECT_EQ(testing::OpenDescriptors(), descriptors);
  // The allowance is 65,536 bytes over 3000 cycles, about 21.8 bytes each. A leak of 22 bytes per
  // cycle would come to 66,000 and fail.
  EXPECT_LT(mallinfo2().uordblks, heap + 64 * 1024);
  EXPECT_EQ(resets, 3100);
  // Each cycle appends "x" and a two-byte line end, 3 bytes, so 3100 cycles give 9300. A smaller
  // size would mean that a reset lost a line.
  EXPECT_EQ(dir.Read("LOG.TXT").size(), 3100u * 3);
}

TEST(ResetProgramState, ARestartedProgramForgetsTheEarlierHook) {
  FakeHost fake;
  Console console(fake);
  int calls = 0;
  StartProgram(console, [&calls] { ++calls; });
  StartProgram(console);
  ResetProgramState(console);
  // The single call comes from the first start. The second start, given no hook, must drop the old
  // one; otherwise that start or the reset would raise the count.
  EXPECT_EQ(calls, 1);
}

// --- Running a command through the named interpreter ----------------------

struct InterpreterFixture {
  TempFolder dir;
  FakeHost fake{dir.path()};
  Console console{fake};

  // Redirected output keeps error reports from waiting for a key. A test that needs the screen
  // sets it back before starting the program.
  InterpreterFixture() { fake.output_is_console = false; }
  std::string Make(const std::string& name, bool executable = true) const {
    dir.Write(name, "#!/bin/sh\n");
    // The mode is set explicitly because whether a file may be run is the very thing some tests
    // depend on: 0755 can be executed, 0644 cannot.
    chmod((dir.path() + "/" + name).c_str(), executable ? 0755 : 0644);
    return dir.path() + "/" + name;
  }
  // Settings must be in place before this call, since it starts the program itself. The result is
  // a copy of the calls recorded so far by this fixture's host.
  std::vector<platform::ChildCall> Run(const Text& command) {
    StartProgram(console);
    RunCommand(console, command);
    return fake.child_calls;
  }
};

// The first argument repeats the program's path, as is usual for a child process. After it come
// "/C" and the command as one argument, so "idle -x" is not split at the space.
TEST(RunCommand, HandsTheCommandToTheInterpreterComspecNames) {
  struct Case {
    const char* name;
    std::vector<std::string> environment;  // "@" stands for the folder
    Text command;
    std::string program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"slash C and the command",
       {"PATH=/bin", "COMSPEC=@/shell"},
       "idle -x",
       "@/shell",
       {"@/shell", "/C", "idle -x"}},
      {"empty command: no arguments", {"COMSPEC=@/shell"}, "", "@/shell", {"@/shell"}},
      {"the first COMSPEC counts",
       {"COMSPEC=@/shell", "COMSPEC=@/other"},
       "idle",
       "@/shell",
       {"@/shell", "/C", "idle"}},
      {"relative to the current folder",
       {"COMSPEC=shell"},
       "idle",
       "@/shell",
       {"@/shell", "/C", "idle"}},
      {"a DOS name in any case", {"COMSPEC=SHELL"}, "idle", "@/shell", {"@/shell", "/C", "idle"}},
      {"COMSPEC in small letters is another variable",
       {"comspec=@/shell", "COMSPECX=@/shell"},
       "idle",
       "@/IDLE.EXE",
       {"@/IDLE.EXE"}},
  };
  // Replaces the first "@" only, which is enough because no string in the table has two.
  auto expand = [](std::string s, const std::string& dir) {
    if (const size_t at = s.find('@'); at != std::string::npos) s.replace(at, 1, dir);
    return s;
  };
  // The same three files exist for every case. "other" is there to be wrongly chosen by the
  // duplicate COMSPEC, and IDLE.EXE to be found when no variable named exactly COMSPEC is set.
  for (const Case& c : cases) {
    InterpreterFixture f;
    f.Make("shell");
    f.Make("other");
    f.Make("IDLE.EXE");
    std::vector<std::string> environment;
    for (const std::string& entry : c.environment)
      environment.push_back(expand(entry, f.dir.path()));
    f.fake.settings() = platform::ReadSettings(environment);
    const auto calls = f.Run(c.command);
    // An assertion and not an expectation, because the lines below index the first call.
    ASSERT_EQ(calls.size(), 1u) << c.name;
    EXPECT_EQ(calls[0].program, expand(c.program, f.dir.path())) << c.name;
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a, f.dir.path()));
    EXPECT_EQ(calls[0].args, args) << c.name;
  }
}

// The limit is checked from both sides: 124 characters start a child, 125 raise error 5 before one
// is started, so the count of calls stays at 1.
TEST(RunCommand, CommandsOfUpTo124CharactersRun) {
  InterpreterFixture f;
  f.fake.settings().comspec = f.Make("shell");
  StartProgram(f.console);
  RunCommand(f.console, std::string(124, 'x'));
  EXPECT_EQ(f.fake.child_calls.size(), 1u);

  const Where where = Where::current();
  EXPECT_EQ(ExitCode([&] { RunCommand(f.console, std::string(125, 'x'), where); }), kExitRefused);
  EXPECT_EQ(RecordedErrorCode(f.console), 5);
  EXPECT_EQ(f.fake.child_calls.size(), 1u);
  // The report names the caller's call, not a place inside the frame.
  EXPECT_NE(f.fake.output.find(ErrorLocation(where)), std::string::npos);
}

TEST(RunCommand, InterpreterThatCannotBeRunIsIllegalFunctionCall) {
  InterpreterFixture f;
  f.Make("data", /*executable=*/false);
  // The three settings run on one fixture, with the program restarted for each, so the check after
  // the loop covers them together: none may have started a child.
  for (const char* named : {"COMSPEC=/nonexistent/shell", "COMSPEC=data", "COMSPEC="}) {
    f.fake.settings() = platform::ReadSettings({named});
    StartProgram(f.console);
    EXPECT_EQ(ExitCode([&f] { RunCommand(f.console, "idle"); }), kExitRefused) << named;
    EXPECT_EQ(RecordedErrorCode(f.console), 5) << named;
  }
  EXPECT_TRUE(f.fake.child_calls.empty());
}

// An interpreter that cannot be started is error 5, or 7 without room for
// it. Our own interpreter, which always starts, says why a program it
// found cannot run and returns, as any interpreter would, a program it has
// no room to start (a process limit reached) included.
TEST(RunCommand, ChildThatCannotStartRaisesFiveOrSevenWhenOutOfMemory) {
  // For each errno there are two expected error codes, one for each kind of interpreter. 0 means
  // that RunCommand returns and no error is recorded.
  const struct {
    int error;
    int through_comspec;
    int built_in;
  } cases[] = {{ENOENT, 5, 0}, {EACCES, 5, 0}, {ENOEXEC, 5, 0},
               {E2BIG, 5, 0},  {ENOMEM, 7, 0}, {EAGAIN, 7, 0}};
  // Six errnos with two kinds of interpreter make twelve runs. Without a COMSPEC setting the
  // command goes to the built-in interpreter, which finds IDLE.EXE in the folder.
  for (bool through_comspec : {true, false}) {
    for (const auto& c : cases) {
      InterpreterFixture f;
      const std::string shell = f.Make("shell");
      f.Make("IDLE.EXE");
      if (through_comspec) f.fake.settings().comspec = shell;
      const int error = c.error;
      f.fake.on_child = [error](const std::string&, const std::vector<std::string>&) {
        // Stands for a child that was not started, with the errno as the reason.
        return ChildOutcome{false, error, 0};
      };
      StartProgram(f.console);
      const int code = through_comspec ? c.through_comspec : c.built_in;
      if (code != 0) {
        EXPECT_EQ(ExitCode([&f] { RunCommand(f.console, "idle"); }), kExitRefused);
      } else {
        // Called without ExitCode, so an error raised here would escape as an exception and fail
        // the test.
        RunCommand(f.console, "idle");
      }
      EXPECT_EQ(RecordedErrorCode(f.console), code)
          << "errno " << error << (through_comspec ? " via COMSPEC" : " built in");
    }
  }
}

TEST(RunCommand, ChildFindsTonesStoppedAndTheCursorStaysWhereItWas) {
  InterpreterFixture f;
  // The fixture redirects output; the cursor checks at the end need the screen.
  f.fake.output_is_console = true;
  f.fake.settings().comspec = f.Make("shell");
  StartProgram(f.console);
  MoveCursor(f.console, 7, 33);
  PlayTone(f.console, 1000, 36.4f);
  f.fake.Advance(100 * kMs);
  // Starts as true so that the test also fails if the hook is never called.
  bool tone_during_child = true;
  // The tone is asked about before the clock moves. It would last 2 seconds, so after the child's
  // 5 seconds it would be over anyway and the answer would prove nothing.
  f.fake.on_child = [&](const std::string&, const std::vector<std::string>&) {
    tone_during_child = TonePlaying(f.console);
    f.fake.Advance(5 * kSecond);
    return ChildOutcome{true, 0, 3};  // its exit code is no concern of ours
  };
  RunCommand(f.console, "idle");
  EXPECT_FALSE(tone_during_child);
  // The tone was started at 0 and the child at 100 ms. An end after 100 ms would mean that it was
  // still sounding when the child ran.
  for (const platform::ToneRecord& tone : f.fake.tones) EXPECT_LE(tone.end_ns, 100 * kMs);
  EXPECT_EQ(CursorRow(f.console), 7);
  EXPECT_EQ(CursorColumn(f.console), 33);
  EXPECT_EQ(RecordedErrorCode(f.console), 0);
}

// --- The location in a report -------------------------------------------
// These sites sit at the end of the file because they renumber its lines.

Where SiteInBuildFolder();
Where SiteInOtherFolder();
Where SiteInBareName();
Where SiteOnNextLine();

TEST(ErrorLocation, IsTwoGroupsOfFourUpperCaseHexDigits) {
  auto well_formed = [](const Text& t) {
    // The length is tested first so that reading the character at index 4 stays within the text.
    if (t.size() != 9 || t[4] != ':') return false;
    for (size_t k : {0, 1, 2, 3, 5, 6, 7, 8})
      if (!std::isdigit(static_cast<unsigned char>(t[k])) && (t[k] < 'A' || t[k] > 'F'))
        return false;
    return true;
  };
  for (const Where& where : {Where::current(), SiteInBuildFolder(), SiteOnNextLine()})
    EXPECT_TRUE(well_formed(ErrorLocation(where))) << ErrorLocation(where);
}

TEST(ErrorLocation, NamesTheSiteTheSameWayWhereverTheProgramWasBuilt) {
  EXPECT_EQ(ErrorLocation(SiteInBuildFolder()), ErrorLocation(SiteInOtherFolder()));
  EXPECT_EQ(ErrorLocation(SiteInBuildFolder()), ErrorLocation(SiteInBareName()));
  EXPECT_NE(ErrorLocation(SiteInBuildFolder()), ErrorLocation(SiteOnNextLine()));
  // A location once shipped in a report must still mean the same site.
  EXPECT_EQ(ErrorLocation(SiteInBuildFolder()), "16F3:0042");
}

}  // namespace
}  // namespace vormak

// clang-format off
namespace vormak {
namespace {
#line 66 "/home/builder/vormak/src/lock/access_list.cpp"
Where SiteInBuildFolder() { return Where::current(); }
#line 66 "/opt/elsewhere/src/lock/access_list.cpp"
Where SiteInOtherFolder() { return Where::current(); }
#line 66 "access_list.cpp"
Where SiteInBareName() { return Where::current(); }
Where SiteOnNextLine() { return Where::current(); }
}  // namespace
}  // namespace vormak
// clang-format on
