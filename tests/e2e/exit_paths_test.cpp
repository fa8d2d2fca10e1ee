// The terminal is always given back: on every way the lock can end, the
// terminal's settings afterwards equal those it found (read with stty -g by
// the shell that started it, after setting some that are not the defaults)
// and the cursor is visible again.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e/support/expected_screen.h"
#include "e2e/support/lock_fixture.h"

namespace vormak::e2e {
namespace {

// Modes of its own first, so that a lock restoring some default instead of
// what it found is caught; then the record before and after.
constexpr const char* kWrapper =
    "stty -ixon intr '^X' erase '^H' susp '^P' -echoctl cols 80 rows 25; "
    "stty -g > before.txt; \"$0\"; rc=$?; stty -g > after.txt; exit $rc";

struct ExitPath {
  const char* name;
  std::string_view list;   // empty: no access list at all
  std::string_view ready;  // on the screen once the lock waits
  std::string_view then;   // keys typed then
  int signal;              // sent to the lock then, 0 for none
  int shell_code;          // the lock's exit code, or 128 + its signal
};

class ExitPaths : public ::testing::TestWithParam<ExitPath> {};

TEST_P(ExitPaths, GiveTheTerminalBackAsFound) {
  const ExitPath& c = GetParam();
  TempFolder dir;
  TerminalSession session;
  ASSERT_TRUE(StartLockWithList(
      session, dir, c.list,
      {.args = {"/bin/sh", "-c", kWrapper, VORMAK_BINARY}, .env = {kShortPasses}}));
  std::optional<ExitStatus> status;
  if (!c.ready.empty()) {
    ASSERT_TRUE(session.WaitForText(c.ready, kStartLimit)) << Screen(session);
    const pid_t lock = FirstChildOf(session.pid());
    ASSERT_GT(lock, 0);
    // While it waits the terminal is the lock's: otherwise there is
    // nothing to give back and the test proves nothing.
    EXPECT_NE(session.ModesNow() + "\n", dir.Read("before.txt"));
    EXPECT_FALSE(session.CursorVisible());
    // The report's prompt throws away keys typed before its short pause.
    if (c.ready.starts_with("Hit any key") && c.signal == 0) {
      status = session.PressUntilExit(c.then, kStartLimit);
    } else {
      session.Send(c.then);
    }
    if (c.signal != 0) kill(lock, c.signal);
  }
  if (!status) status = session.WaitExit(kStartLimit);
  ASSERT_TRUE(status) << "still running\n" << Screen(session);
  ASSERT_TRUE(status->exited) << "shell killed by signal " << status->signal;
  EXPECT_EQ(status->code, c.shell_code);
  const std::string before = dir.Read("before.txt");
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(dir.Read("after.txt"), before);
  EXPECT_TRUE(session.CursorVisible()) << Screen(session);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ExitPaths,
    ::testing::Values(ExitPath{"Grant", kAccessList, kSiteLine, "ALICE1234", 0, 0},
                      ExitPath{"ErrorReport", kShortList, kWaitPrompt, "x", 0, 1},
                      ExitPath{"MissingList", {}, {}, {}, 0, 1},
                      ExitPath{"Sigterm", kAccessList, kSiteLine, {}, SIGTERM, 1},
                      ExitPath{"SigtermDuringTheReport", kShortList, "Hit any key", {}, SIGTERM, 1},
                      ExitPath{"Sighup", kAccessList, kSiteLine, {}, SIGHUP, 1},
                      ExitPath{"Sigsegv", kAccessList, kSiteLine, {}, SIGSEGV, 128 + SIGSEGV},
                      ExitPath{"Sigabrt", kAccessList, kSiteLine, {}, SIGABRT, 128 + SIGABRT},
                      ExitPath{"Sigbus", kAccessList, kSiteLine, {}, SIGBUS, 128 + SIGBUS},
                      ExitPath{"SigfpeDuringTheCodePhase", kAccessList, kSiteLine, "ALICE12",
                               SIGFPE, 128 + SIGFPE}),
    [](const ::testing::TestParamInfo<ExitPath>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vormak::e2e
