// What a grant leaves in system.use on every kind of storage: a disk that
// fills up in the middle of the line, a file size limit, a log whose end
// is torn or holds a Ctrl-Z before whole lines, and a file system that
// keeps no locks, with two hundred locks granting at once. Each case ends
// with the log's exact bytes: whole lines or nothing, never half a line,
// never a line lost, glued or written twice.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "e2e/support/lock_fixture.h"
#include "e2e/support/piped_lock.h"

namespace vormak::e2e {
namespace {

bool CanMountPrivately() {
  return geteuid() == 0 && std::system("unshare -m --propagation private true 2>/dev/null") == 0;
}

// A lock run by sh in the folder L: the case's set-up, then the lock
// (through the case's wrapper), then the log copied out to O, all in one
// private mount namespace when the set-up mounts. Keys come through a pipe
// held by the test, so an error report ends the lock without a key.
pid_t StartLock(const std::string& script, bool private_mounts, const std::string& lock_dir,
                const std::string& out_dir, int& keys_fd, int& output_fd) {
  std::vector<std::string> args;
  if (private_mounts) args = {"/usr/bin/unshare", "-m", "--propagation", "private"};
  args.insert(args.end(),
              {"/bin/sh", "-c", script, VORMAK_BINARY, lock_dir, out_dir, FLOCK_REFUSED_BINARY});
  return StartPipedLock(
      {.args = args, .env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, .output_fd = &output_fd},
      keys_fd);
}

const std::regex kGrantLine(
    "\xFE Access granted to (USER[0-9]{2}) at [0-2][0-9]:[0-5][0-9]:[0-5][0-9] on "
    "[01][0-9]-[0-3][0-9]-[0-9]{4} ~ [0-9]{1,3}% timeout\\.\r\n");

// The log is the earlier bytes and then exactly the given lines' grants,
// once each, in any order.
::testing::AssertionResult EarlierThenGrants(const std::string& log, const std::string& earlier,
                                             std::map<std::string, int> expected) {
  if (!log.starts_with(earlier)) return ::testing::AssertionFailure() << "earlier bytes changed";
  std::string rest = log.substr(earlier.size());
  std::smatch match;
  while (!rest.empty()) {
    if (!std::regex_search(rest, match, kGrantLine, std::regex_constants::match_continuous))
      return ::testing::AssertionFailure() << "not a whole grant line: " << rest.substr(0, 80);
    if (--expected[match[1]] < 0)
      return ::testing::AssertionFailure() << match[1] << " logged more than once";
    rest = match.suffix();
  }
  for (const auto& [name, left] : expected)
    if (left != 0) return ::testing::AssertionFailure() << name << " not logged";
  return ::testing::AssertionSuccess();
}

struct StorageCase {
  const char* name;
  std::string earlier;  // system.use before the grants
  // Run by sh in the lock's folder before the lock; $L the folder.
  std::string set_up;
  // What runs the lock: "$0" is the binary, "$3" the flock-refusing wrapper.
  std::string run;
  bool needs_mounts;
  int locks;
  int exit_code;
  // What the log holds after the grants, the earlier bytes first.
  std::string log_start;  // for failed grants: the log exactly
  bool grants_logged;
};

// A log that ends 20 bytes before a page boundary, on a disk with no page
// left: the grant line's first 20 bytes fit, the rest does not.
const std::string kNearlyAPage = [] {
  std::string log;
  while (log.size() + 40 <= 4096 - 20) log += "\xFE earlier grant of forty bytes.........\r\n";
  log += std::string(4096 - 20 - log.size() - 2, '.') + "\r\n";
  return log;
}();

const StorageCase kStorageCases[] = {
    {"FullDiskInTheMiddleOfTheLine", kNearlyAPage,
     "mkdir disk && mount -t tmpfs -o size=64k tmpfs disk && cp NMS.DEF system.use disk/ && "
     "{ dd if=/dev/zero of=disk/fill bs=4k 2>/dev/null; true; } && "
     "{ dd if=/dev/zero of=disk/fill2 bs=1 2>/dev/null; true; } && mount --bind disk \"$L\"",
     "\"$0\"", true, 1, 1, kNearlyAPage, false},
    // Room for ten bytes of the line under the file size limit.
    {"FileSizeLimit", "\xFE earlier grant\r\n", "true",
     "prlimit --fsize=" + std::to_string(std::string("\xFE earlier grant\r\n").size() + 10) +
         " \"$0\"",
     false, 1, 1, "\xFE earlier grant\r\n", false},
    {"LogEndingInTheMiddleOfALine", "\xFE earlier gr", "true", "\"$0\"", false, 1, 0,
     "\xFE earlier gr\r\n", true},
    {"CtrlZThenWholeLines", "OLD0\r\n OLD1\r\n \x1A OLD2\r\n", "true", "\"$0\"", false, 1, 0,
     "OLD0\r\n OLD1\r\n \x1A OLD2\r\n", true},
    {"NoLocksAndTwoHundredGrantsAtOnce", "\xFE earlier grant\r\n", "true", "\"$3\" \"$0\"", false,
     200, 0, "\xFE earlier grant\r\n", true},
};

void PrintTo(const StorageCase& c, std::ostream* os) { *os << c.name; }

class LogStorage : public ::testing::TestWithParam<StorageCase> {};

TEST_P(LogStorage, KeepsWholeLinesOnly) {
  const StorageCase& c = GetParam();
  if (c.needs_mounts && !CanMountPrivately())
    GTEST_SKIP() << c.name << " needs root and a private mount namespace";
  TempFolder outer;
  const std::string lock_dir = outer.path() + "/lock";
  ASSERT_EQ(mkdir(lock_dir.c_str(), 0755), 0);
  ASSERT_TRUE(outer.Write("lock/NMS.DEF", AccessList("Storage Site", "1", NumberedEntries())));
  ASSERT_TRUE(outer.Write("lock/system.use", c.earlier));

  const std::string script = "L=\"$1\"; O=\"$2\"; cd \"$L\" || exit 120; " + c.set_up +
                             " || exit 121; cd \"$L\" || exit 122; " + c.run +
                             "; rc=$?; cat system.use > \"$O/log_after.$$\"; exit $rc";
  std::vector<pid_t> locks;
  std::vector<int> keys;
  std::vector<int> outputs;
  for (int i = 0; i < c.locks; ++i) {
    int fd = -1;
    int output = -1;
    const pid_t pid = StartLock(script, c.needs_mounts, lock_dir, outer.path(), fd, output);
    ASSERT_GT(pid, 0);
    locks.push_back(pid);
    keys.push_back(fd);
    outputs.push_back(output);
  }
  // Every lock waits for its keys before any gets them, then all get them
  // at once.
  EXPECT_TRUE(WaitUntilEachShows(outputs, "Storage Site",
                                 std::chrono::steady_clock::now() + std::chrono::seconds(120)));
  std::map<std::string, int> expected;
  ASSERT_TRUE(TypeNumberedEntries(keys, expected));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::map<int, int> exits;
  for (pid_t pid : locks) ++exits[WaitForPipedLock(pid, deadline)];
  for (int fd : outputs) close(fd);
  EXPECT_EQ(exits, (std::map<int, int>{{c.exit_code, c.locks}}));

  // The log as the last lock to end left it, seen from where it ran.
  const std::string log = c.needs_mounts ? outer.Read("log_after." + std::to_string(locks.back()))
                                         : outer.Read("lock/system.use");
  if (c.grants_logged) {
    EXPECT_TRUE(EarlierThenGrants(log, c.log_start, expected));
  } else {
    EXPECT_EQ(log, c.log_start);
  }
}

INSTANTIATE_TEST_SUITE_P(Logs, LogStorage, ::testing::ValuesIn(kStorageCases),
                         [](const ::testing::TestParamInfo<StorageCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vormak::e2e
