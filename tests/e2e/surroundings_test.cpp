// The lock in surroundings that go wrong under it: its folder removed
// while it waits, its standard input closed, a saver that leaves terminal
// modes on, no room for one more process at the idle limit, a broken
// terminal description. It never goes on somewhere else, never hangs, and
// always gives the terminal back.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "e2e/support/expected_screen.h"
#include "e2e/support/lock_fixture.h"

namespace vormak::e2e {
namespace {

// User and group numbers no account has, so that no process but the lock
// counts against a process limit for them and nothing of theirs is
// writable outside the test's folders.
constexpr const char* kNobodyUid = "61733";

// As root, the lock as that account; as anyone else, as themselves (who
// cannot write / either).
std::vector<std::string> AsUnprivileged(std::vector<std::string> command) {
  if (geteuid() != 0) return command;
  std::vector<std::string> args = {"/usr/bin/setpriv", std::string("--reuid=") + kNobodyUid,
                                   std::string("--regid=") + kNobodyUid, "--clear-groups"};
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

void CopyFixture(const TempFolder& dir, const char* fixture, const std::string& as) {
  const std::string to = dir.path() + "/" + as;
  std::filesystem::copy_file(std::string(VORMAK_SOURCE_DIR) + "/tests/e2e/fixtures/" + fixture, to);
  chmod(to.c_str(), 0755);
}

// The gauge's percentage on the screen; -1 when none shows.
int GaugePercent(const TerminalSession& session) {
  static const std::regex number(" ([0-9]+) %");
  std::smatch match;
  const std::string row = session.RowText(19);
  return std::regex_search(row, match, number) ? std::stoi(match[1]) : -1;
}

std::vector<std::string> EntriesOf(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path))
    names.push_back(entry.path().filename().string());
  return names;
}

TEST(Surroundings, AFolderRemovedWhileTheLockWaitsIsAFileErrorAndNothingGoesElsewhere) {
  TempFolder outer;
  chmod(outer.path().c_str(), 0755);
  const std::string lock_dir = outer.path() + "/lock";
  ASSERT_EQ(mkdir(lock_dir.c_str(), 0755), 0);
  ASSERT_TRUE(outer.Write("lock/NMS.DEF", AccessList(kSiteLine, "1", {"ALICE;1234"})));
  CopyFixture(outer, "saver_exits_at_once.sh", "lock/idle.exe");
  const bool root_had_log = std::filesystem::exists("/system.use");

  TerminalSession session;
  ASSERT_TRUE(session.Start({.args = AsUnprivileged({VORMAK_BINARY}),
                             .dir = lock_dir,
                             .env = {kShortPasses, "COMSPEC"}}));
  ASSERT_TRUE(session.WaitForText(kSiteLine, kStartLimit)) << Screen(session);
  std::filesystem::remove_all(lock_dir);
  // At the idle limit the saver is looked for in the folder, which is gone.
  ASSERT_TRUE(session.WaitForText("Path not found", kIdleLimit)) << Screen(session);
  session.Send("ALICE1234");
  const std::optional<ExitStatus> status = session.PressUntilExit("x", kStartLimit);
  ASSERT_TRUE(status) << Screen(session);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 1);
  EXPECT_TRUE(EntriesOf(outer.path()).empty());
  EXPECT_EQ(std::filesystem::exists("/system.use"), root_had_log);
  EXPECT_FALSE(outer.Has("saver.log"));
}

TEST(Surroundings, AClosedStandardInputEndsTheLockAsAnEndedInputDoes) {
  TempFolder dir;
  TerminalSession session;
  ASSERT_TRUE(StartLockWithList(
      session, dir, kAccessList,
      {.args = {"/bin/sh", "-c", "exec \"$0\" 0<&-", VORMAK_BINARY}, .env = {kShortPasses}}));
  const std::optional<ExitStatus> status = session.WaitExit(kStartLimit);
  ASSERT_TRUE(status) << "still running\n" << Screen(session);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 1);
  EXPECT_EQ(session.ModesNow(), session.ModesBefore());
}

TEST(Surroundings, ModesASaverLeftOnAreSwitchedOffOnReturnAndAtTheEnd) {
  TempFolder dir;
  CopyFixture(dir, "saver_leaves_modes_on.sh", "idle.exe");
  TerminalSession session;
  ASSERT_TRUE(StartLockWithList(session, dir, kGoldenList, {.env = {kShortPasses, "COMSPEC"}}));
  ASSERT_TRUE(session.WaitFor([&] { return dir.Read("saver.log") == "done\n"; }, kIdleLimit))
      << Screen(session);
  ASSERT_TRUE(session.WaitFor(
      [&] { return StartScreenDifference(session).empty() && !session.CursorVisible(); },
      kStartLimit))
      << StartScreenDifference(session) << Screen(session);
  session.Send("ALICE1234");
  const std::optional<ExitStatus> status = session.WaitExit(kEndLimit);
  ASSERT_TRUE(status) << Screen(session);
  EXPECT_EQ(status->code, 0);

  const std::string& out = session.Output();
  const size_t saver = out.find("SAVER WAS HERE");
  ASSERT_NE(saver, std::string::npos);
  const std::string after = out.substr(saver);
  for (const char* off :
       {"\033[?1049l", "\033[?1000l", "\033[?1002l", "\033[?1003l", "\033[?1006l", "\033[?2004l"}) {
    const size_t first = after.find(off);
    ASSERT_NE(first, std::string::npos) << "never switched off: " << off + 1;
    // Once when the terminal is taken back, once when it is given back.
    EXPECT_NE(after.find(off, first + 1), std::string::npos) << "not at the end: " << off + 1;
  }
}

TEST(Surroundings, NoRoomForTheSaverIsReportedAndTheLockStartsAgain) {
  if (geteuid() != 0) GTEST_SKIP() << "a process limit holds for an account of its own only";
  TempFolder dir;
  chmod(dir.path().c_str(), 0755);
  CopyFixture(dir, "saver_exits_at_once.sh", "idle.exe");
  std::vector<std::string> lock = AsUnprivileged({VORMAK_BINARY});
  lock.insert(lock.begin(), {"/usr/bin/prlimit", "--nproc=1"});
  TerminalSession session;
  ASSERT_TRUE(StartLockWithList(session, dir, kAccessList,
                                {.args = lock, .env = {kShortPasses, "COMSPEC"}}));
  ASSERT_TRUE(session.WaitFor([&] { return GaugePercent(session) >= 90; }, kIdleLimit))
      << Screen(session);
  // The saver could not start; the lock starts again from 0.
  ASSERT_TRUE(session.WaitFor(
      [&] {
        const int percent = GaugePercent(session);
        return percent >= 0 && percent < 50;
      },
      kIdleLimit))
      << Screen(session);
  EXPECT_FALSE(session.ScreenContains("Out of memory")) << Screen(session);
  EXPECT_FALSE(dir.Has("saver.log"));
  session.Send("ALICE1234");
  const std::optional<ExitStatus> status = session.WaitExit(kEndLimit);
  ASSERT_TRUE(status) << Screen(session);
  EXPECT_EQ(status->code, 0);
}

// With the descriptors used up, the list's test cannot tell whether the
// list is there: the report says why, not that the list is missing.
TEST(Surroundings, NoDescriptorLeftForTheListIsTooManyFiles) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' run-time checks open descriptors of their own (a pipe
  // to test whether memory can be read), and with none left they report
  // the lock's own objects as broken.
  GTEST_SKIP() << "a sanitizer's run time needs descriptors of its own";
#endif
  TempFolder dir;
  TerminalSession session;
  ASSERT_TRUE(StartLockWithList(
      session, dir, kAccessList,
      {.args = {"/usr/bin/prlimit", "--nofile=5", VORMAK_BINARY}, .env = {kShortPasses}}));
  // Too few even for the screen: the lock prints plain text.
  ASSERT_TRUE(session.WaitForText("Too many files", kStartLimit)) << Screen(session);
  EXPECT_FALSE(session.ScreenContains("not defined")) << Screen(session);
  const std::optional<ExitStatus> status = session.PressUntilExit("x", kStartLimit);
  ASSERT_TRUE(status) << Screen(session);
  EXPECT_EQ(status->code, 1);
}

// Under any limit that leaves room for the list, the lock shows its prompt
// and grants: what it keeps open for the whole run leaves it the few
// descriptors its own work takes at once (the list and its folder).
TEST(Surroundings, FewDescriptorsStillGrant) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's run time needs descriptors of its own";
#endif
  for (const int limit : {9, 10, 11, 12, 13, 16}) {
    TempFolder dir;
    TerminalSession session;
    ASSERT_TRUE(StartLockWithList(
        session, dir, kAccessList,
        {.args = {"/usr/bin/prlimit", "--nofile=" + std::to_string(limit), VORMAK_BINARY},
         .env = {kShortPasses}}));
    ASSERT_TRUE(session.WaitForText(kNamePrompt, kStartLimit)) << limit << "\n" << Screen(session);
    session.Send("ALICE1234");
    const std::optional<ExitStatus> status = session.WaitExit(kEndLimit);
    ASSERT_TRUE(status) << limit << "\n" << Screen(session);
    EXPECT_EQ(status->code, 0) << limit << "\n" << Screen(session);
    EXPECT_FALSE(session.ScreenContains("Too many files")) << limit << "\n" << Screen(session);
  }
}

// A compiled description whose one extended capability's name lies far
// outside its string table: the terminal library reads a wild address.
std::string BrokenDescription() {
  std::string entry;
  const auto put16 = [&entry](int value) {
    entry.push_back(static_cast<char>(value & 0xFF));
    entry.push_back(static_cast<char>((value >> 8) & 0xFF));
  };
  const std::string names = std::string("vtest|a broken description") + '\0';
  for (int value : {0432, static_cast<int>(names.size()), 0, 0, 0, 0}) put16(value);
  entry += names;
  if (entry.size() % 2 != 0) entry.push_back('\0');
  const std::string table = std::string("\033[x\0XY", 6) + '\0';
  // Extended: no flags or numbers, one string, two table entries.
  for (int value : {0, 0, 1, 2, static_cast<int>(table.size()), 0, 0x7000}) put16(value);
  return entry + table;
}

TEST(Surroundings, ABrokenTerminalDescriptionEndsAsAFaultWithTheTerminalGivenBack) {
  TempFolder dir;
  ASSERT_EQ(mkdir((dir.path() + "/terminfo").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir.path() + "/terminfo/v").c_str(), 0755), 0);
  ASSERT_TRUE(dir.Write("terminfo/v/vtest", BrokenDescription()));
  TerminalSession session;
  ASSERT_TRUE(StartLockWithList(
      session, dir, kAccessList,
      {.args = {"/bin/sh", "-c",
                "stty -g > before.txt; \"$0\"; rc=$?; stty -g > after.txt; exit $rc",
                VORMAK_BINARY},
       .env = {kShortPasses, "TERM=vtest", "TERMINFO=" + dir.path() + "/terminfo"}}));
  const std::optional<ExitStatus> status = session.WaitExit(kStartLimit);
  ASSERT_TRUE(status) << "still running\n" << Screen(session);
  ASSERT_TRUE(status->exited);
  EXPECT_EQ(status->code, 255);
  EXPECT_FALSE(dir.Read("before.txt").empty());
  EXPECT_EQ(dir.Read("after.txt"), dir.Read("before.txt"));
  EXPECT_TRUE(session.CursorVisible());
}

}  // namespace
}  // namespace vormak::e2e
