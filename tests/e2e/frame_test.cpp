// The program frame around the real lock on a real terminal: the error
// report and its wait for a key, the report into a redirected standard
// output, the end of a redirected standard input, end requests during the
// report, and the screen saver run through the command interpreter with the
// terminal as it was found.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "e2e/support/lock_fixture.h"

namespace vormak::e2e {
namespace {

// The location follows this text directly, so a match's position plus this length is where the
// nine characters for IsLocation start.
constexpr std::string_view kReport = "Input past end of file in module VORMAK_3 at address ";

// Accepts four digits, a colon and four digits, in upper-case hexadecimal: "01A3:0F2C" passes,
// "01a3:0F2C" fails on its lower-case letter. The length test comes first because a line cut short
// yields fewer than nine characters, and t[4] must exist before it is read.
bool IsLocation(std::string_view t) {
  if (t.size() != 9 || t[4] != ':') return false;
  for (size_t k = 0; k < t.size(); ++k)
    if (k != 4 && !std::isdigit(static_cast<unsigned char>(t[k])) && (t[k] < 'A' || t[k] > 'F'))
      return false;
  return true;
}

void WriteProgram(const TempFolder& dir, const std::string& name, const std::string& body) {
  dir.Write(name, "#!/bin/sh\n" + body);
  chmod((dir.path() + "/" + name).c_str(), 0755);
}

std::optional<ExitStatus> Ends(TerminalSession& session) { return session.WaitExit(kEndLimit); }

// The ASSERT leaves only this helper, not the calling test, but it keeps an empty status from
// being dereferenced below.
void ExpectExit(const std::optional<ExitStatus>& status, int code) {
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(status->exited) << "killed by signal " << status->signal;
  EXPECT_EQ(status->code, code);
}

TEST(ErrorReportOnTheTerminal, WaitsForAKeyThenEndsWithOneAndTheReportStays) {
  TempFolder dir;
  TerminalSession session;
  ASSERT_TRUE(StartLockWithList(session, dir, kShortList));
  ASSERT_TRUE(session.WaitForText(kWaitPrompt, kStartLimit)) << Screen(session);
  // Row 0 stands for text that is not on the screen.
  const int row = session.FindRow(kReport);
  ASSERT_NE(row, 0) << Screen(session);
  const std::string line = session.RowText(row);
  const size_t at = line.find(kReport) + kReport.size();
  EXPECT_TRUE(IsLocation(line.substr(at, 9))) << line;
  EXPECT_EQ(session.FindRow(kWaitPrompt), row + 2) << Screen(session);

  // No key is sent during this half second, so a lock that ends by itself is caught here and not
  // mistaken for one that obeyed the key.
  session.Pump(milliseconds{500});
  EXPECT_TRUE(session.Running()) << "ended without the key";
  ExpectExit(session.PressUntilExit("x", kEndLimit), 1);
  EXPECT_TRUE(session.ScreenContains(kReport)) << Screen(session);
  EXPECT_EQ(session.ModesNow(), session.ModesBefore());
  EXPECT_TRUE(session.CursorVisible());
}

TEST(ErrorReportOnTheTerminal, EndRequestDuringTheWaitEndsWithOne) {
  // Each signal ends its lock, so each needs a new folder and session. ExpectExit also demands a
  // normal exit: a lock killed by the signal fails.
  for (int sig : {SIGTERM, SIGHUP}) {
    TempFolder dir;
    TerminalSession session;
    ASSERT_TRUE(StartLockWithList(session, dir, kShortList));
    ASSERT_TRUE(session.WaitForText(kWaitPrompt, kStartLimit)) << Screen(session);
    session.Signal(sig);
    ExpectExit(Ends(session), 1);
    EXPECT_EQ(session.ModesNow(), session.ModesBefore()) << "signal " << sig;
  }
}

TEST(ErrorReportRedirected, GoesToTheFileWithoutAWait) {
  TempFolder dir;
  TerminalSession session;
  ASSERT_TRUE(StartLockWithList(session, dir, kShortList, {.stdout_path = dir / "out.txt"}));
  // No key is ever sent, so a lock that waited for one would still be running at the limit.
  ExpectExit(session.WaitExit(kStartLimit), 1);
  const std::string out = dir.Read("out.txt");
  // The last match is taken because anything else the lock prints lands in the same file. The
  // leading line end requires the report to start a line of its own.
  const size_t at = out.rfind("\r\n" + std::string(kReport));
  ASSERT_NE(at, std::string::npos) << out;
  // Skips the two bytes of the line end and the report's text, which leaves the nine-character
  // location and its closing line end.
  const std::string tail = out.substr(at + 2 + kReport.size());
  EXPECT_TRUE(IsLocation(tail.substr(0, 9))) << tail;
  EXPECT_EQ(tail.substr(9), "\r\n") << "nothing may follow the report";
  EXPECT_EQ(session.ModesNow(), session.ModesBefore());
}

TEST(RedirectedInput, GrantEndsWithZeroAndTheEndOfInputWithOne) {
  // The first input holds a whole name and code, the second stops after a name's worth of keys,
  // the third ends before any key.
  const std::pair<const char*, int> cases[] = {{"ALICE1234", 0}, {"BOB", 1}, {"", 1}};
  for (const auto& [typed, code] : cases) {
    TempFolder dir;
    dir.Write("keys.txt", typed);
    TerminalSession session;
    ASSERT_TRUE(StartLockWithList(session, dir, kAccessList, {.stdin_path = dir / "keys.txt"}));
    const std::optional<ExitStatus> status = session.WaitExit(kStartLimit);
    ASSERT_TRUE(status) << "\"" << typed << "\" still running";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, code) << "\"" << typed << "\"";
  }
}

// The saver records what it was given and the terminal's modes as it found
// them, then ends; the lock must start afresh.
struct SaverCase {
  const char* name;
  bool through_comspec;
  // With no arguments printf still applies its format once, giving a lone "|"; the two arguments
  // /C and idle give "/C|idle|".
  std::string recorded;  // the arguments, each followed by "|"
};

class ScreenSaver : public ::testing::TestWithParam<SaverCase> {};

TEST_P(ScreenSaver, GetsTheTerminalAsFoundAndTheLockStartsAgain) {
  const SaverCase& c = GetParam();
  TempFolder dir;
  // The modes are written before the arguments, so once args.txt exists modes.txt is complete.
  // Both land beside the script, whatever the working directory.
  const std::string record =
      "stty -g > \"$(dirname \"$0\")/modes.txt\"\n"
      "printf '%s|' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n";
  std::vector<std::string> env = {kShortPasses};
  if (c.through_comspec) {
    // This file only has to be present; the program named by COMSPEC does the recording.
    dir.Write("idle.exe", "not run: the interpreter named is\n");
    WriteProgram(dir, "shell", record);
    env.push_back("COMSPEC=" + dir.path() + "/shell");
  } else {
    WriteProgram(dir, "idle.exe", record);
  }
  TerminalSession session;
  ASSERT_TRUE(StartLockWithList(session, dir, kAccessList, {.env = env}));
  const std::string args_file = dir.path() + "/args.txt";
  // The saver's output goes to files, so the wait watches for one of them instead of the screen.
  ASSERT_TRUE(session.WaitFor([&] { return std::filesystem::exists(args_file); }, kIdleLimit))
      << Screen(session);
  // The lock draws its start-up screen again and goes on.
  session.Pump(milliseconds{200});
  ASSERT_TRUE(session.WaitForText(kNamePrompt, kStartLimit)) << Screen(session);
  EXPECT_TRUE(session.Running());
  // stty ends its line with a newline, which has to go before the comparison with ModesBefore.
  std::string modes = dir.Read("modes.txt");
  if (!modes.empty() && modes.back() == '\n') modes.pop_back();
  EXPECT_EQ(modes, session.ModesBefore());
  EXPECT_EQ(dir.Read("args.txt"), c.recorded);

  // The restarted lock is waiting for a name and would not end by itself here.
  session.Signal(SIGTERM);
  ExpectExit(Ends(session), 1);
  EXPECT_EQ(session.ModesNow(), session.ModesBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Frame, ScreenSaver,
    ::testing::Values(SaverCase{"OwnInterpreter", false, "|"},
                      SaverCase{"InterpreterNamedByComspec", true, "/C|idle|"}),
    [](const ::testing::TestParamInfo<SaverCase>& param) { return std::string(param.param.name); });

TEST(ScreenSaverInterpreterMissing, EndsTheLockWithIllegalFunctionCall) {
  TempFolder dir;
  // The saver itself is a valid script, which leaves the missing interpreter as the cause of the
  // error.
  WriteProgram(dir, "idle.exe", "exit 0\n");
  TerminalSession session;
  ASSERT_TRUE(StartLockWithList(session, dir, kAccessList,
                                {.env = {kShortPasses, "COMSPEC=" + dir.path() + "/none"}}));
  // The error comes only once the lock has been idle long enough to run its saver, hence the
  // longer limit.
  ASSERT_TRUE(session.WaitForText(kWaitPrompt, kIdleLimit)) << Screen(session);
  EXPECT_TRUE(session.ScreenContains("Illegal function call in module VORMAK_3 at address "))
      << Screen(session);
  ExpectExit(session.PressUntilExit(" ", kEndLimit), 1);
  EXPECT_EQ(session.ModesNow(), session.ModesBefore());
}

}  // namespace
}  // namespace vormak::e2e
