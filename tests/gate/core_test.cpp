// The gate's rules that are finer than a login shows: the settings file's
// grammar, which caller variables reach the lock, how an invocation is
// judged, /etc/passwd read as text, and a gated root judged by owner and
// mode bits (the kernel would let root write anything).
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "gate/account.h"
#include "gate/checks.h"
#include "gate/environment.h"
#include "gate/held_files.h"
#include "gate/invocation.h"
#include "gate/settings.h"

namespace vormak::gate {
namespace {

TEST(GateSettings, ReadsEveryKeyAndKeepsTheDefaults) {
  std::string error;
  const auto s = ParseSettings(
      "# the lock\n\n folder = /var/lib/vormak \r\nlock=/usr/bin/vormak\nshell = /bin/bash\n"
      "group = vormak\npass_ms = 40\nsound = alsa\nallow = /usr/bin/uptime\n"
      "allow = echo a  b\n",
      &error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->folder, "/var/lib/vormak");
  EXPECT_EQ(s->lock, "/usr/bin/vormak");
  EXPECT_EQ(s->pass_ms, 40);
  EXPECT_EQ(s->sound, "alsa");
  EXPECT_EQ(s->allowed_commands, (std::vector<std::string>{"/usr/bin/uptime", "echo a  b"}));
  const auto defaults = ParseSettings("folder = /f\n", &error);
  ASSERT_TRUE(defaults) << error;
  EXPECT_EQ(defaults->pass_ms, 20);
  EXPECT_EQ(defaults->guess_ms, 20);
  EXPECT_EQ(defaults->budget, "/var/lib/vormak-budget");
  EXPECT_EQ(defaults->sound, "off");
  EXPECT_TRUE(defaults->home.empty() && defaults->colors.empty());
}

TEST(GateSettings, AnyMistakeInvalidatesTheWholeFile) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    const char* error;
  };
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
    std::optional<std::string> original;
    Kind kind;
    const char* command;
  };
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
    EXPECT_EQ(got.reason.empty(), c.kind != Kind::kRefused);
  }
}

TEST(GateAccount, PasswdAndGroupReadAsText) {
  const std::string passwd =
      "root:x:0:0:root:/root:/bin/bash\n# a comment:x:5:5::/:/x\nbroken:x:1001\n"
      "kiosk:x:1001:1001:Kiosk,,,:/home/kiosk:/usr/sbin/vormak-shell\n"
      "late:x:1001:9:::/bin/sh\n";
  const auto kiosk = FindPasswdEntry(passwd, 1001);
  ASSERT_TRUE(kiosk);
  EXPECT_EQ(kiosk->name, "kiosk");
  EXPECT_EQ(kiosk->home, "/home/kiosk");
  EXPECT_EQ(kiosk->shell, "/usr/sbin/vormak-shell");
  EXPECT_FALSE(FindPasswdEntry(passwd, 5));
  EXPECT_EQ(LookUpUser(passwd, "kiosk"), 1001u);
  EXPECT_EQ(LookUpUser(passwd, "4242"), 4242u);
  EXPECT_FALSE(LookUpUser(passwd, "nobody-here"));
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

}  // namespace
}  // namespace vormak::gate
