// The gate's rules that are finer than a login shows: the settings file's
// grammar, which caller variables reach the lock, how an invocation is
// judged, /etc/passwd read as text, a gated root judged by owner and mode
// bits (the kernel would let root write anything), and the service's answer
// to every request a lock could send.
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "gate/account.h"
#include "gate/checks.h"
#include "gate/environment.h"
#include "gate/held_files.h"
#include "gate/invocation.h"
#include "gate/service.h"
#include "gate/settings.h"
#include "shared/protocol.h"

namespace vormak::gate {
namespace {

// Calls the gate's parsers and judges directly, handing them text, lists and accounts built in
// place, and compares results and error messages word for word. Larger sets of inputs sit in
// tables, one row per case, and the loop over them prints the row that failed. The tests share no
// state and can run in any order. The last one works on real files: it builds a scratch folder,
// changes its owners and modes row by row, and is skipped unless it runs as root.
TEST(GateSettings, ReadsEveryKeyAndKeepsTheDefaults) {
  std::string error;
  // One text covers the forgiving side of the grammar: a comment, an empty line, blanks on either
  // side of a key or value, no blanks at all, and a carriage return before the newline.
  const auto s = ParseSettings(
      "# the lock\n\n folder = /var/lib/vormak \r\nlock=/usr/bin/vormak\nshell = /bin/bash\n"
      "group = vormak\npass_ms = 40\nsound = alsa\nallow = /usr/bin/uptime\n"
      "allow = echo a  b\n",
      &error);
  // ASSERT rather than EXPECT, since the lines below dereference the result.
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->folder, "/var/lib/vormak");
  EXPECT_EQ(s->lock, "/usr/bin/vormak");
  EXPECT_EQ(s->pass_ms, 40);
  EXPECT_EQ(s->sound, "alsa");
  // Unlike other keys, allow may repeat: each line adds one command, in file order. The two blanks
  // inside "echo a  b" must survive, because a command is later matched character for character.
  EXPECT_EQ(s->allowed_commands, (std::vector<std::string>{"/usr/bin/uptime", "echo a  b"}));
  // A folder alone makes a valid file; every other key falls back to its default.
  const auto defaults = ParseSettings("folder = /f\n", &error);
  ASSERT_TRUE(defaults) << error;
  EXPECT_EQ(defaults->pass_ms, 20);
  EXPECT_EQ(defaults->guess_ms, 20);
  EXPECT_EQ(defaults->budget, "/var/lib/vormak-budget");
  EXPECT_EQ(defaults->sound, "off");
  // Empty means not set: with empty colors the lock gets no VORMAK_COLORS entry at all, as the
  // environment test below expects.
  EXPECT_TRUE(defaults->home.empty() && defaults->colors.empty());
}

TEST(GateSettings, AnyMistakeInvalidatesTheWholeFile) {
  using namespace std::string_literals;
  struct Case {
    // A std::string and not a char pointer, so that the row with a NUL byte keeps what follows the
    // NUL.
    std::string text;
    const char* error;
  };
  // Lines count from 1 and a message names the line at fault; faults of the file as a whole, a
  // missing folder or a NUL byte, carry no line number. The ranges differ at the low end: pass_ms
  // may be 0, guess_ms may not.
  const Case cases[] = {
      {"", "no folder"},
      {"folder = /f\nfolder = /g\n", "line 2: 'folder' given twice"},
      {"folder = /f\nfolders = /g\n", "line 2: unknown key 'folders'"},
      {"folder = relative\n", "line 1: folder is not an absolute path"},
      {"folder = /f\npass_ms = 10001\n", "line 2: pass_ms is not 0 to 10000"},
      {"folder = /f\npass_ms = -1\n", "line 2: pass_ms is not 0 to 10000"},
      {"folder = /f\nguess_ms = 0\n", "line 2: guess_ms is not 1 to 10000"},
      {"folder = /f\nbudget = var/lib\n", "line 2: budget is not an absolute path"},
      {"folder = /f\nsound = loud\n", "line 2: sound is not off, console, pcspkr or alsa"},
      {"folder = /f\nallow =\n", "line 2: allow with no command"},
      {"folder = /f\njust words\n", "line 2: no '=' in it"},
      {"folder = /f\nallow = a\x1b[2Jb\n", "line 2: a control character in the value"},
      {"folder = /f\0\n"s, "a NUL byte in the file"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseSettings(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// Sections give accounts a folder of their own: the account's section
// beats the group sections, the first group section that matches wins,
// and the global keys are the rest's; a section the gate cannot place is
// left out and said, never closing the gate to others.
TEST(GateSettings, EachAccountGetsItsSectionAndOnlyItsOwn) {
  const std::string passwd =
      "alice:x:1001:1001::/home/alice:/usr/sbin/vormak-shell\n"
      "bob:x:1002:1002::/home/bob:/usr/sbin/vormak-shell\n"
      "carol:x:1003:1003::/home/carol:/usr/sbin/vormak-shell\n";
  const std::string group = "kiosks:x:2001:bob,carol\nnight:x:2002:carol\n";
  const std::string text =
      "folder = /srv/all\nallow = uptime\n"
      "[account alice]\nfolder = /srv/alice\n"
      "[group night]\nfolder = /srv/night\nallow = date\n"
      "[group kiosks]\nfolder = /srv/kiosks\n"
      "[account alice]\nfolder = /srv/alice-again\n"
      "[account nobody-here]\nfolder = /srv/x\n"
      "[group no-such-group]\nfolder = /srv/y\n";
  std::string error;
  const std::optional<SettingsFile> file = ReadSettingsText(text, &error);
  ASSERT_TRUE(file) << error;
  std::vector<std::string> ignored;
  const auto usable = UsableSections(*file, passwd, group, &ignored);
  EXPECT_EQ(ignored,
            (std::vector<std::string>{
                "[account alice] (line 10): a second section for it; the section is ignored",
                "[account nobody-here] (line 12): no such account; the section is ignored",
                "[group no-such-group] (line 14): no such group; the section is ignored"}));
  struct Case {
    const char* account;
    std::vector<unsigned> groups;
    const char* folder;
    const char* from;
    std::vector<std::string> allow;
  };
  const Case cases[] = {
      {"alice", {1001, 2001}, "/srv/alice", "[account alice]", {"uptime"}},
      {"bob", {1002, 2001}, "/srv/kiosks", "[group kiosks]", {"uptime"}},
      {"carol", {1003, 2001, 2002}, "/srv/night", "[group night]", {"date"}},
      {"dave", {1004}, "/srv/all", "the global keys", {"uptime"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    const ChosenSettings chosen =
        SettingsForAccount(*file, usable, c.account, group, [&](unsigned g) {
          return std::find(c.groups.begin(), c.groups.end(), g) != c.groups.end();
        });
    ASSERT_TRUE(chosen.settings) << chosen.error;
    EXPECT_EQ(chosen.settings->folder, c.folder);
    EXPECT_EQ(chosen.from, c.from);
    EXPECT_EQ(chosen.settings->allowed_commands, c.allow);
  }
  // Without a global folder, an account no section names is refused; the
  // others still get theirs.
  const auto sectioned = ReadSettingsText("[account alice]\nfolder = /srv/alice\n", &error);
  ASSERT_TRUE(sectioned) << error;
  const auto some = UsableSections(*sectioned, passwd, group, &ignored);
  const auto none = [](unsigned) { return false; };
  EXPECT_TRUE(SettingsForAccount(*sectioned, some, "alice", group, none).settings);
  const ChosenSettings dave = SettingsForAccount(*sectioned, some, "dave", group, none);
  EXPECT_FALSE(dave.settings);
  EXPECT_EQ(dave.error, "no folder");
  // A mistake inside a section is a mistake of the file.
  EXPECT_FALSE(ReadSettingsText("folder = /f\n[account a]\nfolders = /g\n", &error));
  EXPECT_EQ(error, "line 3: unknown key 'folders'");
  EXPECT_FALSE(ReadSettingsText("folder = /f\n[user a]\n", &error));
  EXPECT_EQ(error, "line 2: a section header is not [account NAME] or [group NAME]");
  EXPECT_FALSE(ReadSettingsText("folder = /f\n[account a]\npass_ms = 99999\n", &error));
  EXPECT_EQ(error, "line 3: pass_ms is not 0 to 10000");
}

// The example the package installs is a file the gate takes as it stands.
TEST(GateSettings, TheExampleIsValid) {
  std::ifstream in(VORMAK_EXAMPLE_SETTINGS);
  std::ostringstream text;
  text << in.rdbuf();
  ASSERT_FALSE(text.str().empty());
  std::string error;
  const auto settings = ParseSettings(text.str(), &error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->folder, "/var/lib/vormak");
  EXPECT_EQ(settings->budget, "/var/lib/vormak-budget");
}

TEST(GateEnvironment, OnlyTheAllowlistReachesTheLock) {
  Settings settings;
  settings.pass_ms = 20;
  settings.sound = "off";
  Account account;
  account.name = "kiosk";
  const std::vector<std::string> caller = {"TERM=xterm-256color",
                                           "TERM=vt100",
                                           "LANG=../../../tmp/x",
                                           "LC_ALL=de_DE.UTF-8@euro",
                                           "LC_CTYPE=/tmp/loc",
                                           "LC_=x",
                                           "LC_lower=C",
                                           "COLORTERM=truecolor",
                                           "USER=root",
                                           "LOGNAME=root",
                                           "PATH=/tmp/evil:/usr/bin",
                                           "HOME=/home/kiosk",
                                           "LD_PRELOAD=/tmp/e.so",
                                           "LD_LIBRARY_PATH=/tmp",
                                           "ALSA_CONFIG_PATH=/tmp/a",
                                           "TERMINFO=/tmp/t",
                                           "LOCPATH=/tmp",
                                           "GCONV_PATH=/tmp",
                                           "COMSPEC=/bin/sh",
                                           "VORMAK_PASS_MS=0",
                                           "VORMAK_SOUND=alsa",
                                           "VORMAK_COLORS=x",
                                           "SSH_ORIGINAL_COMMAND=id",
                                           "noequals"};
  EXPECT_EQ(LockEnvironment(caller, settings, "/var/lib/vormak", account),
            (std::vector<std::string>{"TERM=xterm-256color", "LC_ALL=de_DE.UTF-8@euro",
                                      "COLORTERM=truecolor", "USER=kiosk", "LOGNAME=kiosk",
                                      "PATH=/usr/bin:/bin", "HOME=/var/lib/vormak",
                                      "VORMAK_PASS_MS=20", "VORMAK_SOUND=off"}));
  // No line in /etc/passwd: the caller's USER if it is a plain name.
  settings.colors = "mono";
  EXPECT_EQ(LockEnvironment({"USER=../x"}, settings, "/h", Account{}),
            (std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=/h", "VORMAK_PASS_MS=20",
                                      "VORMAK_SOUND=off", "VORMAK_COLORS=mono"}));
}

TEST(GateEnvironment, PlainNamesNameNoFile) {
  for (const char* name : {"xterm-256color", "C.UTF-8", "sr_RS@latin", "screen.xterm+x"})
    EXPECT_TRUE(IsPlainName(name)) << name;
  // The last name holds only digits and a letter, so its length of 65 characters is all that can
  // rule it out.
  for (const char* name : {"", "../x", "/usr/x", "a/b", ".hidden", "a b", "x\n",
                           "0123456789012345678901234567890123456789012345678901234567890123X"})
    EXPECT_FALSE(IsPlainName(name)) << name;
}

TEST(GateInvocation, CommandsOnlyFromTheAllowlistForcedOrNot) {
  using Kind = Invocation::Kind;
  const std::vector<std::string> allowed = {"/usr/bin/uptime"};
  const std::string self = "/usr/sbin/vormak-shell";
  struct Case {
    std::vector<std::string> args;
    // Absent and empty are different cases: with the gate itself as the command, nullopt is a
    // plain login, while an empty string is refused.
    std::optional<std::string> original;
    Kind kind;
    const char* command;
  };
  // A command must equal an allowlist entry exactly, so one trailing blank is enough for a
  // refusal. When the command is the gate's own path, it was forced, and the original command is
  // judged in its place.
  const Case cases[] = {
      {{}, std::nullopt, Kind::kLogin, ""},
      {{}, "id", Kind::kLogin, ""},  // only a forced command looks at it
      {{"-c", "/usr/bin/uptime"}, std::nullopt, Kind::kCommand, "/usr/bin/uptime"},
      {{"-c", "/usr/bin/uptime "}, std::nullopt, Kind::kRefused, ""},
      {{"-c", "id"}, std::nullopt, Kind::kRefused, ""},
      {{"-c", self}, std::nullopt, Kind::kLogin, ""},
      {{"-c", self}, "internal-sftp", Kind::kRefused, ""},
      {{"-c", self}, "", Kind::kRefused, ""},
      {{"-c", self}, "/usr/bin/uptime", Kind::kCommand, "/usr/bin/uptime"},
      {{"-c"}, std::nullopt, Kind::kRefused, ""},
      {{"-i"}, std::nullopt, Kind::kRefused, ""},
      {{"-c", "/usr/bin/uptime", "extra"}, std::nullopt, Kind::kRefused, ""},
      {{"--login"}, std::nullopt, Kind::kRefused, ""},
  };
  for (const Case& c : cases) {
    const Invocation got = JudgeInvocation(c.args, self, c.original, allowed);
    EXPECT_EQ(got.kind, c.kind) << testing::PrintToString(c.args);
    EXPECT_EQ(got.command, c.command) << testing::PrintToString(c.args);
    // A reason is given exactly when the invocation is refused.
    EXPECT_EQ(got.reason.empty(), c.kind != Kind::kRefused);
  }
}

TEST(GateAccount, PasswdAndGroupReadAsText) {
  // Three lines compete for uid 1001: "broken" comes first but lacks fields, "kiosk" is complete,
  // "late" comes after it. The first complete line must win.
  const std::string passwd =
      "root:x:0:0:root:/root:/bin/bash\n# a comment:x:5:5::/:/x\nbroken:x:1001\n"
      "kiosk:x:1001:1001:Kiosk,,,:/home/kiosk:/usr/sbin/vormak-shell\n"
      "late:x:1001:9:::/bin/sh\n";
  const auto kiosk = FindPasswdEntry(passwd, 1001);
  ASSERT_TRUE(kiosk);
  EXPECT_EQ(kiosk->name, "kiosk");
  EXPECT_EQ(kiosk->home, "/home/kiosk");
  EXPECT_EQ(kiosk->shell, "/usr/sbin/vormak-shell");
  // Uid 5 stands only in the commented line, which must not count as an entry.
  EXPECT_FALSE(FindPasswdEntry(passwd, 5));
  EXPECT_EQ(LookUpUser(passwd, "kiosk"), 1001u);
  // No user has this name, so the digits are taken as the uid itself, with or without a line for
  // it.
  EXPECT_EQ(LookUpUser(passwd, "4242"), 4242u);
  EXPECT_FALSE(LookUpUser(passwd, "nobody-here"));
  // 4294967295 is 2^32 - 1, the uid_t value -1, which chown reads as "leave the owner alone"; it
  // can't stand for a user.
  EXPECT_FALSE(LookUpUser(passwd, "4294967295"));
  EXPECT_EQ(LookUpGroup("vormak:x:998:kiosk,bob\n", "vormak"), 998u);
}

// The exit code of the lock's `--check` with args, run as it is (root).
int CheckWithTheLock(const std::string& args) {
  const std::string command = std::string(VORMAK_BINARY) + " " + args + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One table of folders, judged by the gate (as it holds them for an
// account) and by `vormak --check --gate` run by root on the account's
// behalf: the same verdict on every row, and the old layout refused with
// the command that moves it.
TEST(GateChecks, TheGateAndTheCheckJudgeEveryFolderAlike) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  namespace fs = std::filesystem;
  struct stat var {};
  if (stat("/var/tmp", &var) != 0) GTEST_SKIP() << "no /var/tmp";
  // A folder chain only root may write: /var/lib is root's.
  const fs::path dir = "/var/lib/vormak-gate-core-" + std::to_string(getpid());
  const std::string folder = (dir / "lock").string();
  // The account judged for is one every machine has, so that the check
  // finds it as the gate does: nobody, whose group stands for the old
  // layout's readable one.
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no account 'nobody'";
  constexpr gid_t kLockGroup = 4243;
  const gid_t kOldGroup = nobody->pw_gid;
  Account account;
  account.uid = nobody->pw_uid;
  account.gid = nobody->pw_gid;
  account.name = "nobody";
  shared::LockGroup group;
  group.gid = kLockGroup;
  group.name = std::to_string(kLockGroup);
  struct File {
    const char* name;
    uid_t uid;
    gid_t gid;
    mode_t mode;
  };
  struct Case {
    const char* what;
    mode_t folder_mode;
    gid_t folder_group;
    std::vector<File> files;
    bool refused;
    const char* reason;  // a part of the gate's reason
  };
  const File list{"NMS.DEF", 0, kLockGroup, 0640};
  const File log{"system.use", 0, kLockGroup, 0660};
  const File saver{"idle.exe", 0, 0, 0755};
  const Case cases[] = {
      {"the layout", 0751, kLockGroup, {list, log, saver}, false, ""},
      {"the old layout: a list the account's group reads",
       0750,
       kOldGroup,
       {{"NMS.DEF", 0, kOldGroup, 0640}, log},
       true,
       "chown root:"},
      {"a list every account reads",
       0751,
       kLockGroup,
       {{"NMS.DEF", 0, kLockGroup, 0644}, log},
       true,
       "can be read by every account"},
      {"a folder every account lists", 0755, kLockGroup, {list, log}, true, "can be listed"},
      {"a log the account may write",
       0751,
       kLockGroup,
       {list, {"system.use", 0, kOldGroup, 0660}},
       true,
       "system.use' is writable by the account"},
      {"no log for a list that logs", 0751, kLockGroup, {list}, true, "install -m 0660"},
      {"a saver the account may change",
       0751,
       kLockGroup,
       {list, log, {"IDLE.EXE", 0, kOldGroup, 0775}},
       true,
       "can be changed by others than root"},
      {"a list in another letter case",
       0751,
       kLockGroup,
       {{"nms.def", 0, kLockGroup, 0640}, log},
       false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(folder);
    chmod(dir.c_str(), 0755);
    ASSERT_EQ(chown(folder.c_str(), 0, c.folder_group), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
    for (const File& f : c.files) {
      const std::string path = folder + "/" + f.name;
      std::ofstream(path) << (std::string_view(f.name) == "idle.exe" || f.name[0] == 'I'
                                  ? "#!/bin/sh\n"
                              : std::string_view(f.name) == "system.use"
                                  ? ""
                                  : "Site\r\n1\r\nGUEST;WX7Q2LMA\r\n");
      ASSERT_EQ(chown(path.c_str(), f.uid, f.gid), 0);
      ASSERT_EQ(chmod(path.c_str(), f.mode), 0);
    }
    HeldFiles held;
    const std::string reason = held.OpenLockFolder(folder, account, group);
    EXPECT_EQ(!reason.empty(), c.refused) << reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    const int check = CheckWithTheLock(
        "--check --gate=account=nobody,group=" + std::to_string(kLockGroup) + " " + folder);
    EXPECT_EQ(check == 1, c.refused) << "the check's exit code " << check;
  }
  fs::remove_all(dir);
}

namespace fs = std::filesystem;
using shared::Message;

// A deployment's two folders, held for nobody as the gate holds them for a
// login, and the service run on one end of a packet socket pair in a
// thread of its own; the test is the lock on the other end.
class GateService : public ::testing::Test {
 protected:
  static constexpr gid_t kLockGroup = 4243;
  // Slot 2 is an empty line: a slot that holds no entry.
  static constexpr char kList[] = "Serve Site\r\n1\r\nGUEST;1234\r\n\r\nBOB;5678\r\n";

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no account 'nobody'";
    account_.uid = nobody->pw_uid;
    account_.gid = nobody->pw_gid;
    account_.name = "nobody";
    group_.gid = kLockGroup;
    group_.name = std::to_string(kLockGroup);
    // Under /var/lib, a chain only root may write.
    dir_ = "/var/lib/vormak-gate-serve-" + std::to_string(getpid());
    fs::remove_all(dir_);
    fs::create_directories(folder());
    fs::create_directories(records());
    chmod(dir_.c_str(), 0755);
    Own(folder(), 0751);
    Own(records(), 0770);
    std::ofstream(folder() + "/NMS.DEF", std::ios::binary) << kList;
    std::ofstream{log()};
    Own(folder() + "/NMS.DEF", 0640);
    Own(log(), 0660);
  }

  void TearDown() override {
    if (lock_fd_ >= 0) close(lock_fd_);
    if (server_.joinable()) server_.join();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string folder() const { return dir_ + "/lock"; }
  std::string records() const { return dir_ + "/records"; }
  std::string log() const { return folder() + "/system.use"; }

  void Own(const std::string& path, mode_t mode) {
    ASSERT_EQ(chown(path.c_str(), 0, kLockGroup), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }

  // Opens what the gate holds and starts serving; guess_ms is a code key's
  // slot.
  ::testing::AssertionResult Start(int64_t guess_ms = 1) {
    held_ = std::make_unique<HeldFiles>();
    if (std::string why = held_->OpenLockFolder(folder(), account_, group_); !why.empty())
      return ::testing::AssertionFailure() << "the folder: " << why;
    if (std::string why = held_->OpenRecord(records(), account_, group_); !why.empty())
      return ::testing::AssertionFailure() << "the record: " << why;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
      return ::testing::AssertionFailure() << "socketpair: " << std::strerror(errno);
    lock_fd_ = pair[1];
    std::promise<ServiceEnd> ended;
    end_ = ended.get_future();
    server_ = std::thread([this, fd = pair[0], guess_ms, ended = std::move(ended)]() mutable {
      ended.set_value(Serve(fd, *held_, guess_ms * 1'000'000));
      close(fd);
    });
    return ::testing::AssertionSuccess();
  }

  void Send(std::string_view packet) {
    ASSERT_EQ(send(lock_fd_, packet.data(), packet.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(packet.size()));
  }

  // The gate's next packet; nullopt once it closed its end (or said
  // nothing for far longer than any answer takes).
  std::optional<std::string> Answer() {
    pollfd ready{lock_fd_, POLLIN, 0};
    if (poll(&ready, 1, 10'000) != 1) return std::nullopt;
    std::string packet(shared::kMostPacketBytes, '\0');
    const ssize_t n = recv(lock_fd_, packet.data(), packet.size(), 0);
    if (n <= 0) return std::nullopt;
    packet.resize(static_cast<size_t>(n));
    return packet;
  }

  // How the service ended, once it has: a service still waiting for the
  // next request after far longer than any answer takes took the last one.
  std::optional<ServiceEnd> End() {
    if (end_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      shutdown(lock_fd_, SHUT_RDWR);
      return std::nullopt;
    }
    return end_.get();
  }

  std::string Logged() const {
    std::ifstream in(log(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  Account account_;
  shared::LockGroup group_;
  std::string dir_;
  std::unique_ptr<HeldFiles> held_;
  int lock_fd_ = -1;
  std::thread server_;
  std::future<ServiceEnd> end_;
};

std::string Keys(std::string_view keys) { return shared::EncodeRequest(Message::kKeys, keys); }
std::string Grant(std::string_view percentage) {
  return shared::EncodeRequest(Message::kGrant, percentage);
}

// A lock that follows the protocol is served to the grant: the list with
// names and no code, a code phase, its turns, the gate's own verdict on
// the buffer's tail, and a grant line of the gate's that is in the log.
TEST_F(GateService, ALockThatAsksInOrderIsGranted) {
  ASSERT_TRUE(Start());
  Send(shared::EncodeRequest(Message::kList));
  const std::optional<std::string> list = Answer();
  ASSERT_TRUE(list);
  for (const char* code : {"1234", "5678"}) EXPECT_EQ(list->find(code), std::string::npos);
  const std::optional<shared::ServedList> view = shared::DecodeListAnswer(*list);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->outcome, shared::ListOutcome::kLoaded);
  EXPECT_EQ(view->site_line, "Serve Site");
  EXPECT_TRUE(view->log_on);
  ASSERT_EQ(view->entry_count, 3);
  EXPECT_TRUE(view->holds[1] && !view->holds[2] && view->holds[3]);
  EXPECT_EQ(view->names[1], "GUEST");
  EXPECT_EQ(view->names[3], "BOB");

  Send(shared::EncodeCodePhase(1));
  EXPECT_EQ(shared::DecodeFlag(Message::kCodePhaseAnswer, Answer().value_or("")), false);
  Send(shared::EncodeRequest(Message::kTurn));
  EXPECT_TRUE(shared::DecodeTurn(Answer().value_or("")));
  Send(Keys("9"));
  EXPECT_EQ(shared::DecodeFlag(Message::kVerdict, Answer().value_or("")), false);
  // BOB's code is no code of GUEST's.
  Send(Keys("95678"));
  EXPECT_EQ(shared::DecodeFlag(Message::kVerdict, Answer().value_or("")), false);
  Send(Keys("951234"));
  EXPECT_EQ(shared::DecodeFlag(Message::kVerdict, Answer().value_or("")), true);
  Send(Grant("50"));
  const std::optional<shared::GrantAnswer> grant = shared::DecodeGrantAnswer(Answer().value_or(""));
  ASSERT_TRUE(grant);
  EXPECT_EQ(grant->append_error, 0);
  EXPECT_TRUE(grant->line.starts_with("\xFE Access granted to GUEST at ")) << grant->line;
  EXPECT_TRUE(grant->line.ends_with(" ~50% timeout.")) << grant->line;
  EXPECT_NE(Logged().find(grant->line), std::string::npos) << Logged();

  close(lock_fd_);
  lock_fd_ = -1;
  const std::optional<ServiceEnd> end = End();
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->granted);
  EXPECT_EQ(end->refusal, "");
}

// Each buffer judged takes a turn of the record, asked for or not: a lock
// that sends its keys without asking gets its verdicts no faster.
TEST_F(GateService, KeysSentWithoutTurnsStillWaitForThem) {
  constexpr int64_t kGuessMs = 50;
  constexpr int kKeys = 6;
  ASSERT_TRUE(Start(kGuessMs));
  Send(shared::EncodeRequest(Message::kList));
  ASSERT_TRUE(Answer());
  Send(shared::EncodeCodePhase(1));
  ASSERT_TRUE(Answer());
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kKeys; ++i) {
    Send(Keys("9"));
    ASSERT_EQ(shared::DecodeFlag(Message::kVerdict, Answer().value_or("")), false);
  }
  // The first may go at once; each later one a slot after the one before.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds((kKeys - 1) * kGuessMs));
}

// Every request out of order or malformed ends the service with a reason,
// answered by a refusal or by nothing: never a verdict, a grant or a line
// in the log.
TEST_F(GateService, EveryBadRequestEndsTheService) {
  using namespace std::string_literals;
  const std::string list = shared::EncodeRequest(Message::kList);
  const std::string guest = shared::EncodeCodePhase(1);
  const std::string turn = shared::EncodeRequest(Message::kTurn);
  const std::string code = Keys("1234");
  struct Case {
    const char* name;
    std::vector<std::string> before;  // answered in order, each as it should be
    std::string bad;
  };
  const Case cases[] = {
      {"a code phase before the list", {}, guest},
      {"a code phase for a slot past the list", {list}, shared::EncodeCodePhase(4)},
      {"a code phase for slot 0", {list}, "C\0"s},
      {"a code phase for a slot past the last one", {list}, "C\x33"},
      {"a code phase for an empty slot", {list}, shared::EncodeCodePhase(2)},
      {"a code phase with a longer body", {list}, "C\x01\x01"},
      {"a second code phase", {list, guest}, shared::EncodeCodePhase(3)},
      {"a key buffer of 51 bytes that ends in the code",
       {list, guest},
       Keys(std::string(47, '9') + "1234")},
      {"a key buffer before the code phase", {list}, code},
      {"a key buffer before the list", {}, code},
      {"a grant without keys", {list, guest}, Grant("50")},
      {"a grant after a wrong buffer", {list, guest, Keys("9")}, Grant("50")},
      {"a grant after the code and then a wrong buffer",
       {list, guest, code, Keys("12349")},
       Grant("50")},
      {"a grant after the list was read again", {list, guest, code, list}, Grant("50")},
      {"a grant of 101 percent", {list, guest, code}, Grant("101")},
      {"a grant of x percent", {list, guest, code}, Grant("x")},
      {"a grant of a negative percentage", {list, guest, code}, Grant("-1")},
      {"a grant with no percentage", {list, guest, code}, Grant("")},
      {"a second grant", {list, guest, code, Grant("50")}, Grant("50")},
      {"a key buffer after the grant", {list, guest, code, Grant("50")}, code},
      {"a turn asked twice without keys", {list, guest, turn}, turn},
      {"a turn before the code phase", {list}, turn},
      {"a turn with a body", {list, guest}, "Tx"},
      {"a list request with a body", {}, "Lx"},
      {"an unknown message type", {list}, "Z"},
      {"a verdict sent to the gate", {list, guest}, shared::EncodeFlag(Message::kVerdict, true)},
      {"a refusal sent to the gate", {list}, shared::EncodeRefused("no")},
      {"a type byte of 0", {list}, "\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(Start());
    for (const std::string& request : c.before) {
      Send(request);
      const std::optional<std::string> answer = Answer();
      ASSERT_TRUE(answer) << "no answer to '" << request[0] << "'";
      ASSERT_NE(shared::TypeOf(*answer), Message::kRefused) << shared::BodyOf(*answer);
    }
    const std::string logged = Logged();
    Send(c.bad);
    std::vector<std::string> answers;
    while (std::optional<std::string> answer = Answer()) answers.push_back(*answer);
    const std::optional<ServiceEnd> end = End();
    ASSERT_TRUE(end) << "the service took the request and waits for the next";
    EXPECT_NE(end->refusal, "");
    EXPECT_LE(answers.size(), 1u);
    for (const std::string& answer : answers)
      EXPECT_EQ(shared::TypeOf(answer), Message::kRefused) << answer;
    EXPECT_EQ(Logged(), logged);
    close(lock_fd_);
    lock_fd_ = -1;
  }
}

// A packet socket reads an empty packet as it reads a closed end: the
// service ends there as at the lock's end, having given nothing.
TEST_F(GateService, AnEmptyPacketEndsTheServiceWithNothingGiven) {
  ASSERT_TRUE(Start());
  Send(shared::EncodeRequest(Message::kList));
  ASSERT_TRUE(Answer());
  Send(shared::EncodeCodePhase(1));
  ASSERT_TRUE(Answer());
  Send("");
  const std::optional<std::string> answer = Answer();
  if (answer) {
    EXPECT_EQ(shared::TypeOf(*answer), Message::kRefused) << *answer;
  }
  const std::optional<ServiceEnd> end = End();
  ASSERT_TRUE(end) << "the service took the empty packet and waits for the next";
  EXPECT_FALSE(end->granted);
  EXPECT_EQ(Logged(), "");
}

}  // namespace
}  // namespace vormak::gate
