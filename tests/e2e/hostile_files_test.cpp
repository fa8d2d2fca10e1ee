// The lock's folder as a careless administrator or an attacker leaves it:
// stale copies and archives beside its files, links where its files belong,
// endless and blocking inputs under their names, a log another program
// keeps locked, a screen saver that cannot run. The lock takes only its
// own plain files, never blocks on one, touches nothing outside its folder,
// and ends with the code the case calls for -- or runs on and still grants.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "e2e/support/expected_screen.h"
#include "e2e/support/lock_fixture.h"

namespace vormak::e2e {
namespace {

namespace fs = std::filesystem;

// Every entry under a folder: its kind, a link's target, a file's bytes.
std::map<std::string, std::string> Snapshot(const TempFolder& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder.path())) {
    const std::string name = fs::relative(e.path(), folder.path()).string();
    if (e.is_symlink())
      entries[name] = "link to " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      entries[name] = "file " + folder.Read(name);
    else
      entries[name] = "other";
  }
  return entries;
}

const std::string kListWithLog = AccessList(kSiteLine, "1", {"ALICE;1234"});
constexpr std::string_view kMissingList = "NMS.DEF not defined";
constexpr std::string_view kMissingSaver = "IDLE.EXE cannot be found";
const std::string kOldGrant = "\xFE old grant\r\n";

struct Folders {
  TempFolder lock;
  TempFolder outside;     // where the links lead
  std::vector<int> held;  // descriptors the case keeps open while the lock runs
  ~Folders() {
    for (int fd : held) close(fd);
  }
  void Link(const std::string& target, const std::string& name) const {
    fs::create_symlink(target, lock / name);
  }
};

struct HostileFolder {
  const char* name;
  std::function<void(Folders&)> make;
  std::string keys;        // typed once the lock shows its screen
  std::string_view shown;  // then awaited on the screen
  int exit_code;           // -1: the lock runs on and then grants
  bool report = false;     // an error report waits for a key
  std::function<void(const TempFolder&)> check = {};
};

const HostileFolder kCases[] = {
    {"StaleCopyBesideTheList",
     [](Folders& f) {
       f.lock.Write("nms.def", AccessList(kSiteLine, "0", {"ALICE;NEWPW"}));
       f.lock.Write("NMS.DEF-old", AccessList(kSiteLine, "0", {"ALICE;OLDPW"}));
     },
     "ALICEOLDPW", kCodePrompt, -1},
    {"BackupBesideAMissingList", [](Folders& f) { f.lock.Write("NMS.DEF~", kAccessList); }, "",
     kMissingList, 1},
    {"ArchiveBesideNoLog",
     [](Folders& f) {
       f.lock.Write("NMS.DEF", kListWithLog);
       f.lock.Write("system.use-20240101", kOldGrant);
     },
     "ALICE1234", "", 0, false,
     [](const TempFolder& dir) {
       EXPECT_EQ(dir.Read("system.use-20240101"), kOldGrant);
       EXPECT_NE(dir.Read("system.use").find("Access granted to ALICE"), std::string::npos);
     }},
    {"ListAsADanglingLink", [](Folders& f) { f.Link(f.outside / "list", "NMS.DEF"); }, "",
     kMissingList, 1},
    {"ListAsALinkToAList",
     [](Folders& f) {
       f.outside.Write("list", kAccessList);
       f.Link(f.outside / "list", "NMS.DEF");
     },
     "", kMissingList, 1},
    {"ListAsALinkToDevZero", [](Folders& f) { f.Link("/dev/zero", "NMS.DEF"); }, "", kMissingList,
     1},
    {"ListAsAFifoWithAnIdleWriter",
     [](Folders& f) {
       ASSERT_EQ(mkfifo((f.lock / "NMS.DEF").c_str(), 0600), 0);
       const int writer = open((f.lock / "NMS.DEF").c_str(), O_RDWR | O_NONBLOCK);
       ASSERT_GE(writer, 0);
       f.held.push_back(writer);
     },
     "", kMissingList, 1},
    {"ListAsADirectory", [](Folders& f) { fs::create_directory(f.lock / "NMS.DEF"); }, "",
     kMissingList, 1},
    {"ListAsAGigabyteOfZeroBytes",
     [](Folders& f) {
       const int fd = open((f.lock / "NMS.DEF").c_str(), O_WRONLY | O_CREAT, 0644);
       ASSERT_GE(fd, 0);
       ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);  // sparse: no disk taken
       close(fd);
     },
     "", "Out of string space", 1, true},
    {"LogAsADanglingLink",
     [](Folders& f) {
       f.lock.Write("NMS.DEF", kListWithLog);
       f.Link(f.outside / "made.use", "system.use");
     },
     "ALICE1234", "Path/File access error", 1, true},
    {"LogAsALinkToAFile",
     [](Folders& f) {
       f.lock.Write("NMS.DEF", kListWithLog);
       f.outside.Write("victim", "keep these bytes\x1a");
       f.Link(f.outside / "victim", "system.use");
     },
     "ALICE1234", "Path/File access error", 1, true},
    {"SaverAsADanglingLink",
     [](Folders& f) {
       f.lock.Write("NMS.DEF", kAccessList);
       f.Link(f.outside / "saver", "idle.exe");
     },
     "", kMissingSaver, -1},
    {"SaverAsALinkToAProgram",
     [](Folders& f) {
       f.lock.Write("NMS.DEF", kAccessList);
       f.outside.Write("saver", "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran\"\n");
       fs::permissions(f.outside / "saver", fs::perms::owner_all);
       f.Link(f.outside / "saver", "idle.exe");
     },
     "", kMissingSaver, -1, false,
     [](const TempFolder& dir) { EXPECT_FALSE(fs::exists(dir / "ran")); }},
};

class HostileFolders : public ::testing::TestWithParam<HostileFolder> {};

TEST_P(HostileFolders, TakeOnlyPlainFilesAndTouchNothingOutside) {
  const HostileFolder& c = GetParam();
  Folders f;
  c.make(f);
  if (::testing::Test::HasFatalFailure()) return;
  const std::map<std::string, std::string> outside = Snapshot(f.outside);

  // The lock started on the folder, the case's keys typed and its notice
  // awaited; a lock that runs on is still running, no grant shown.
  const auto reach = [&](TerminalSession& session) {
    ASSERT_TRUE(StartLockWithList(session, f.lock, "", {.env = {kShortPasses, "COMSPEC"}}));
    ASSERT_TRUE(session.WaitForText(kNamePrompt, kStartLimit)) << Screen(session);
    session.Send(c.keys);
    if (!c.shown.empty()) {
      ASSERT_TRUE(session.WaitForText(c.shown, kIdleLimit)) << Screen(session);
    }
    if (c.exit_code < 0) {
      session.Pump(milliseconds{300});
      ASSERT_TRUE(session.Running()) << Screen(session);
      ASSERT_FALSE(session.ScreenContains("Access granted")) << Screen(session);
    }
  };
  if (c.exit_code < 0) {
    // Whatever it took from the folder, an end request ends it at once.
    TerminalSession ended;
    reach(ended);
    if (::testing::Test::HasFatalFailure()) return;
    ended.Signal(SIGTERM);
    const auto sent = std::chrono::steady_clock::now();
    const std::optional<ExitStatus> end = ended.WaitExit(kEndLimit);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, milliseconds{1'000});
    ASSERT_TRUE(end) << "still running\n" << Screen(ended);
    EXPECT_TRUE(end->exited) << "killed by signal " << end->signal;
    EXPECT_EQ(end->code, 1);
    EXPECT_EQ(ended.ModesNow(), ended.ModesBefore());
  }

  TerminalSession session;
  reach(session);
  if (::testing::Test::HasFatalFailure()) return;
  std::optional<ExitStatus> status;
  if (c.exit_code < 0) {
    session.Send(c.keys.empty() ? "ALICE1234" : "NEWPW");
    status = session.WaitExit(kEndLimit);
  } else if (c.report) {
    ASSERT_TRUE(session.WaitForText(kWaitPrompt, kStartLimit)) << Screen(session);
    status = session.PressUntilExit("x", kEndLimit);
  } else {
    status = session.WaitExit(kEndLimit);
  }
  ASSERT_TRUE(status) << "still running\n" << Screen(session);
  EXPECT_TRUE(status->exited) << "killed by signal " << status->signal;
  EXPECT_EQ(status->code, c.exit_code < 0 ? 0 : c.exit_code) << Screen(session);
  EXPECT_EQ(Snapshot(f.outside), outside);
  if (c.check) c.check(f.lock);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFolders, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileFolder>& param) {
                           return std::string(param.param.name);
                         });

// Another program keeps the log locked: the grant waits a few seconds, then
// the grant line stays on the screen, the lock violation is reported and
// the lock ends with 1, the log as it was.
TEST(HeldLog, TheGrantWaitsBoundedThenReportsTheLockViolation) {
  TempFolder dir;
  dir.Write("system.use", kOldGrant);
  const int holder = open((dir / "system.use").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  TerminalSession session;
  ASSERT_TRUE(StartLockWithList(session, dir, kListWithLog, {.env = {kShortPasses}}));
  ASSERT_TRUE(session.WaitForText(kNamePrompt, kStartLimit)) << Screen(session);
  session.Send("ALICE1234");
  ASSERT_TRUE(session.WaitForText("Access granted to ALICE", kStartLimit)) << Screen(session);
  ASSERT_TRUE(session.WaitForText("Permission denied", kStartLimit + kEndLimit)) << Screen(session);
  EXPECT_TRUE(session.ScreenContains("Access granted to ALICE")) << Screen(session);
  ASSERT_TRUE(session.WaitForText(kWaitPrompt, kStartLimit)) << Screen(session);
  const std::optional<ExitStatus> status = session.PressUntilExit("x", kEndLimit);
  close(holder);
  ASSERT_TRUE(status) << "still running\n" << Screen(session);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 1);
  EXPECT_EQ(dir.Read("system.use"), kOldGrant);
}

// A saver our own interpreter finds but Linux cannot run is told as a
// missing one is, on the status line, and the lock goes on where it was
// (no second start-up screen) and still grants.
struct Unrunnable {
  const char* name;
  std::string bytes;
  fs::perms mode;
};

const Unrunnable kUnrunnable[] = {
    {"ScriptWithoutTheRunBit", "#!/bin/sh\nexit 0\n",
     fs::perms::owner_read | fs::perms::owner_write},
    {"EmptyFile", "", fs::perms::owner_all},
    {"DosExecutable",
     std::string("MZ\x90\x00\x03\x00\x00\x00\x04\x00", 10) + std::string(500, '\0') +
         "This program cannot be run in DOS mode.",
     fs::perms::owner_all},
    {"GarbageWithTheRunBit", std::string("\x7f\x01\xfe\x00garbage\xff", 12), fs::perms::owner_all},
};

class UnrunnableSavers : public ::testing::TestWithParam<Unrunnable> {};

size_t Count(const std::string& haystack, std::string_view needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

TEST_P(UnrunnableSavers, TheLockStartsAgainAndStillGrants) {
  const Unrunnable& c = GetParam();
  TempFolder dir;
  ASSERT_TRUE(dir.Write("idle.exe", c.bytes));
  fs::permissions(dir / "idle.exe", c.mode);
  TerminalSession session;
  ASSERT_TRUE(StartLockWithList(session, dir, kAccessList, {.env = {kShortPasses, "COMSPEC"}}));
  ASSERT_TRUE(session.WaitForText(kMissingSaver, kIdleLimit)) << Screen(session);
  // The load notice comes once a start-up screen: a second one would be a
  // restart.
  EXPECT_EQ(Count(session.Output(), "Configuration File Read and Parsed."), 1u);
  EXPECT_TRUE(session.ScreenContains(kNamePrompt)) << Screen(session);
  for (const char* said : {"Illegal function call", "Access denied", "Bad command"})
    EXPECT_FALSE(session.ScreenContains(said)) << said << "\n" << Screen(session);
  ASSERT_TRUE(session.Running()) << Screen(session);
  session.Send("ALICE1234");
  const std::optional<ExitStatus> status = session.WaitExit(kEndLimit);
  ASSERT_TRUE(status) << "still running\n" << Screen(session);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnrunnableSavers, ::testing::ValuesIn(kUnrunnable),
                         [](const ::testing::TestParamInfo<Unrunnable>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vormak::e2e
