// The lock's own screen saver cannot hold it hostage: whatever idle.exe
// does (waits for a key, returns at once, is killed, stops itself, leaves
// the terminal raw and coloured, prints where it was left), the lock comes
// back with its start-up screen whole and a name and code are then granted,
// with the terminal given back as it was found. A saver starts with the
// cursor shown at the lock's print position.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/expected_screen.h"
#include "e2e/support/lock_fixture.h"

namespace vormak::e2e {
namespace {

struct Saver {
  const char* fixture;  // in tests/e2e/fixtures
  // What the saver logs once it is ready for what the test does to it.
  const char* ready;
  // What the test does then; it returns once the saver has ended.
  std::function<void(TerminalSession&, const TempFolder&)> act;
};

bool Logged(const TempFolder& dir, std::string_view line) {
  return dir.Read("saver.log").find(line) != std::string::npos;
}

bool Gone(pid_t pid) {
  const char state = ProcessState(pid);
  return state == 0 || state == 'Z';
}

void AwaitLogged(TerminalSession& s, const TempFolder& dir, std::string_view line) {
  ASSERT_TRUE(s.WaitFor([&] { return Logged(dir, line); }, kEndLimit)) << line;
}

const Saver kSavers[] = {
    {"saver_waits_for_key.sh", "waiting",
     [](TerminalSession& s, const TempFolder& dir) {
       s.Pump(milliseconds{500});
       ASSERT_FALSE(Logged(dir, "done")) << "returned without a key";
       s.Send("k");
       AwaitLogged(s, dir, "done");
     }},
    {"saver_exits_at_once.sh", "done", [](TerminalSession&, const TempFolder&) {}},
    {"saver_waits_to_be_killed.sh", "waiting",
     [](TerminalSession& s, const TempFolder& dir) {
       pid_t pid = 0;
       std::ifstream(dir.path() + "/saver.pid") >> pid;
       ASSERT_GT(pid, 0);
       ASSERT_EQ(kill(pid, SIGKILL), 0);
       ASSERT_TRUE(s.WaitFor([&] { return Gone(pid); }, kEndLimit));
     }},
    {"saver_stops_itself.sh", "stopping",
     [](TerminalSession& s, const TempFolder& dir) { AwaitLogged(s, dir, "done"); }},
    {"saver_leaves_terminal_raw.sh", "done", [](TerminalSession&, const TempFolder&) {}},
    // One that prints at once: its character lands at the print position
    // the last pass left, below the clock line, under a visible cursor.
    {"saver_marks_the_cursor.sh", "cursor",
     [](TerminalSession& s, const TempFolder& dir) {
       EXPECT_TRUE(Logged(dir, "cursor 11;2")) << dir.Read("saver.log");
       EXPECT_EQ(s.Cell(11, 1).ch, U'*') << Screen(s);
       EXPECT_TRUE(s.CursorVisible());
       s.Send("k");
       AwaitLogged(s, dir, "done");
     }},
};

class MisbehavingSaver : public ::testing::TestWithParam<Saver> {};

TEST_P(MisbehavingSaver, TheLockComesBackWholeAndGrants) {
  const Saver& c = GetParam();
  TempFolder dir;
  std::filesystem::copy_file(std::string(VORMAK_SOURCE_DIR) + "/tests/e2e/fixtures/" + c.fixture,
                             dir.path() + "/idle.exe");
  chmod((dir.path() + "/idle.exe").c_str(), 0755);
  TerminalSession session;
  ASSERT_TRUE(StartLockWithList(session, dir, kGoldenList, {.env = {kShortPasses, "COMSPEC"}}));
  ASSERT_TRUE(session.WaitFor([&] { return Logged(dir, c.ready); }, kIdleLimit)) << Screen(session);
  c.act(session, dir);
  if (::testing::Test::HasFatalFailure()) return;

  // A saver that leaves the screen alone leaves the old start-up screen
  // standing: the lock has it back once the cursor is hidden again.
  ASSERT_TRUE(session.WaitFor(
      [&] { return StartScreenDifference(session).empty() && !session.CursorVisible(); },
      kStartLimit))
      << StartScreenDifference(session) << Screen(session);
  EXPECT_TRUE(session.Running());
  session.Send("ALICE1234");
  const std::optional<ExitStatus> status = session.WaitExit(kEndLimit);
  ASSERT_TRUE(status) << "still running\n" << Screen(session);
  EXPECT_TRUE(status->exited) << "killed by signal " << status->signal;
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(session.ModesNow(), session.ModesBefore());
  EXPECT_TRUE(session.CursorVisible());
}

// What a saver starts and leaves behind ends with it, before the next
// user has the terminal, even in a session of its own and deaf to the
// hang-up; and a descriptor the lock inherited (the gate's, say) never
// reaches the saver.
TEST(SaverChildren, EndWithTheSaver) {
  TempFolder dir;
  std::filesystem::copy_file(
      std::string(VORMAK_SOURCE_DIR) + "/tests/e2e/fixtures/saver_leaves_children_behind.sh",
      dir.path() + "/idle.exe");
  chmod((dir.path() + "/idle.exe").c_str(), 0755);
  TerminalSession session;
  ASSERT_TRUE(
      StartLockWithList(session, dir, kGoldenList,
                        {.args = {"/bin/sh", "-c", "exec 7</dev/null; exec \"$0\"", VORMAK_BINARY},
                         .env = {kShortPasses, "COMSPEC"}}));
  ASSERT_TRUE(session.WaitFor([&] { return Logged(dir, "done"); }, kIdleLimit)) << Screen(session);
  std::vector<pid_t> children;
  std::ifstream pids(dir.path() + "/child.pid");
  for (pid_t pid = 0; pids >> pid;) children.push_back(pid);
  ASSERT_EQ(children.size(), 2u) << dir.Read("child.pid");
  for (const pid_t child : children)
    EXPECT_TRUE(session.WaitFor([&] { return Gone(child); }, kEndLimit))
        << "left running: " << child;
  EXPECT_FALSE(Logged(dir, "descriptor 7")) << dir.Read("saver.log");
  ASSERT_TRUE(session.WaitFor([&] { return StartScreenDifference(session).empty(); }, kStartLimit))
      << StartScreenDifference(session) << Screen(session);
  session.Send("ALICE1234");
  const std::optional<ExitStatus> status = session.WaitExit(kEndLimit);
  ASSERT_TRUE(status) << "still running\n" << Screen(session);
  EXPECT_EQ(status->code, 0);
  // Whatever a failing lock left behind, from every run of the saver.
  std::ifstream all(dir.path() + "/child.pid");
  for (pid_t pid = 0; all >> pid;)
    if (!Gone(pid)) kill(pid, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Savers, MisbehavingSaver, ::testing::ValuesIn(kSavers),
                         [](const ::testing::TestParamInfo<Saver>& param) {
                           std::string name = param.param.fixture;
                           name = name.substr(6, name.size() - 9);  // saver_..._.sh
                           std::string out;
                           bool up = true;
                           for (char ch : name) {
                             if (ch == '_') {
                               up = true;
                               continue;
                             }
                             out += up ? static_cast<char>(std::toupper(ch)) : ch;
                             up = false;
                           }
                           return out;
                         });

}  // namespace
}  // namespace vormak::e2e
