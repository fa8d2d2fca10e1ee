// No granted line is lost: fifty locks granting at the same moment append
// fifty whole lines to one system.use, and a grant whose line cannot be
// appended shows the grant line, then the error report, ends with exit
// code 1 and leaves the access list as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "e2e/support/lock_fixture.h"
#include "e2e/support/piped_lock.h"

namespace vormak::e2e {
namespace {

constexpr int kLocks = 50;

TEST(ConcurrentGrants, FiftyLocksAtOnceLeaveFiftyWholeLines) {
  TempFolder dir;
  dir.Write("NMS.DEF", AccessList("Shared Site", "1", NumberedEntries()));

  std::vector<pid_t> locks;
  std::vector<int> keys;
  std::vector<int> outputs;
  for (int i = 0; i < kLocks; ++i) {
    int fd = -1;
    int output = -1;
    const pid_t pid = StartPipedLock({.dir = dir.path(), .output_fd = &output}, fd);
    ASSERT_GT(pid, 0);
    locks.push_back(pid);
    keys.push_back(fd);
    outputs.push_back(output);
  }
  // Every lock waits for its keys before any gets them, then all get them
  // at once.
  EXPECT_TRUE(WaitUntilEachShows(outputs, "Shared Site",
                                 std::chrono::steady_clock::now() + std::chrono::seconds(60)));
  std::map<std::string, int> expected;
  ASSERT_TRUE(TypeNumberedEntries(keys, expected));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);

  int granted = 0;
  for (pid_t pid : locks) granted += WaitForPipedLock(pid, deadline) == 0;
  for (int fd : outputs) close(fd);
  EXPECT_EQ(granted, kLocks);

  const std::string log = dir.Read("system.use");
  const std::regex line(
      "\xFE Access granted to (USER[0-9]{2}) at [0-2][0-9]:[0-5][0-9]:[0-5][0-9] on "
      "[01][0-9]-[0-3][0-9]-[0-9]{4} ~ [0-9]{1,3}% timeout\\.");
  std::map<std::string, int> logged;
  size_t at = 0;
  int lines = 0;
  while (at < log.size()) {
    const size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without its end: " << log.substr(at);
    const std::string text = log.substr(at, end - at);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << "line " << lines + 1 << ": " << text;
    ++logged[match[1]];
    ++lines;
    at = end + 2;
  }
  EXPECT_EQ(lines, kLocks);
  EXPECT_EQ(logged, expected);
}

// --- Appends that fail -------------------------------------------------------

bool CanMountPrivately() {
  return geteuid() == 0 && std::system("unshare -m --propagation private true 2>/dev/null") == 0;
}

struct FailingAppend {
  const char* name;
  // Run by sh in the folder L (the lock's folder, its parent writable);
  // as root in a private mount namespace, else as the user.
  const char* as_root;
  const char* as_user;  // nullptr: cannot be arranged without root
  bool log_exists;
};

class FailingAppends : public ::testing::TestWithParam<FailingAppend> {};

TEST_P(FailingAppends, ShowTheGrantLineThenTheReportAndEndWithOne) {
  const FailingAppend& c = GetParam();
  const bool root = CanMountPrivately();
  if (!root && c.as_user == nullptr)
    GTEST_SKIP() << c.name << " needs root and a private mount namespace";
  TempFolder outer;
  const std::string lock_dir = outer.path() + "/lock";
  ASSERT_EQ(mkdir(lock_dir.c_str(), 0755), 0);
  const std::string list = AccessList(kSiteLine, "1", {"ALICE;1234"});
  const std::string earlier = "\xFE earlier grant\r\n";
  outer.Write("lock/NMS.DEF", list);
  if (c.log_exists) outer.Write("lock/system.use", earlier);

  // The access list's bytes and time stamp, before and after, seen from
  // where the lock runs.
  const std::string script =
      std::string("L=\"$1\"; O=\"$2\"; cd \"$L\" || exit 120; ") + (root ? c.as_root : c.as_user) +
      " || exit 121; cd \"$L\" || exit 122; "
      "stat -c '%s %y' NMS.DEF > \"$O/list_before\"; cksum < NMS.DEF >> \"$O/list_before\"; "
      "cat system.use > \"$O/log_before\" 2>/dev/null; "
      "\"$0\"; rc=$?; "
      "stat -c '%s %y' NMS.DEF > \"$O/list_after\"; cksum < NMS.DEF >> \"$O/list_after\"; "
      "cat system.use > \"$O/log_after\" 2>/dev/null; exit $rc";
  std::vector<std::string> args;
  if (root) args = {"/usr/bin/unshare", "-m", "--propagation", "private"};
  for (const char* a : {"/bin/sh", "-c"}) args.push_back(a);
  args.push_back(script);
  args.push_back(VORMAK_BINARY);
  args.push_back(lock_dir);
  args.push_back(outer.path());

  TerminalSession session;
  ASSERT_TRUE(session.Start(args, lock_dir, {kShortPasses}));
  ASSERT_TRUE(session.WaitForText(kSiteLine, kStartLimit)) << Screen(session);
  session.Send("ALICE1234");
  ASSERT_TRUE(session.WaitForText(kWaitPrompt, kStartLimit)) << Screen(session);
  const int grant_row = session.FindRow("Access granted to ALICE at ");
  const int report_row = session.FindRow(" in module VORMAK_3 at address ");
  EXPECT_NE(grant_row, 0) << Screen(session);
  EXPECT_GT(report_row, grant_row) << Screen(session);
  const std::optional<ExitStatus> status = session.PressUntilExit("x", kStartLimit);
  ASSERT_TRUE(status) << Screen(session);
  ASSERT_TRUE(status->exited);
  EXPECT_EQ(status->code, 1) << Screen(session);

  const std::string list_before = outer.Read("list_before");
  EXPECT_FALSE(list_before.empty());
  EXPECT_EQ(outer.Read("list_after"), list_before);
  EXPECT_EQ(outer.Read("log_after"), outer.Read("log_before")) << "the log changed";
  if (!root) {
    EXPECT_EQ(outer.Read("lock/NMS.DEF"), list);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Logs, FailingAppends,
    ::testing::Values(FailingAppend{"ReadOnlyFolder",
                                    "mount --bind \"$L\" \"$L\" && mount -o remount,bind,ro \"$L\"",
                                    "chmod 0555 \"$L\"", false},
                      FailingAppend{"ReadOnlyFile",
                                    "mount --bind system.use system.use && "
                                    "mount -o remount,bind,ro system.use",
                                    "chmod 0444 system.use", true},
                      // A disk with no room left, the list copied onto it first; the log
                      // is new, so its first byte needs room.
                      FailingAppend{"FullDisk",
                                    "mkdir disk && mount -t tmpfs -o size=64k tmpfs disk && "
                                    "cp NMS.DEF disk/ && "
                                    "{ dd if=/dev/zero of=disk/fill bs=4k 2>/dev/null; true; } && "
                                    "mount --bind disk \"$L\"",
                                    nullptr, false}),
    [](const ::testing::TestParamInfo<FailingAppend>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace vormak::e2e
