// The gate's rules that are finer than a login shows: the settings file's
// grammar, which caller variables reach the lock, how an invocation is
// judged, /etc/passwd read as text, and a gated root judged by owner and
// mode bits (the kernel would let root write anything).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "gate/account.h"
#include "gate/checks.h"
#include "gate/environment.h"
#include "gate/invocation.h"
#include "gate/settings.h"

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

TEST(GateEnvironment, OnlyTheAllowlistReachesTheLock) {
  // guess_ms is left alone, so the VORMAK_GUESS_MS=20 expected below is the default.
  Settings settings;
  settings.pass_ms = 20;
  settings.sound = "off";
  Account account;
  account.name = "kiosk";
  // Of two TERM entries the first counts. LANG and LC_CTYPE fall because their values hold a
  // slash, "LC_" and "LC_lower" because of their names. USER, PATH, HOME and VORMAK_PASS_MS do
  // reach the lock, but with the gate's values: the caller's VORMAK_PASS_MS=0 becomes 20.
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
  // Comparing whole vectors pins the order too, and makes any extra entry a failure.
  EXPECT_EQ(
      LockEnvironment(caller, settings, "/var/lib/vormak", account, "/b/kiosk"),
      (std::vector<std::string>{
          "TERM=xterm-256color", "LC_ALL=de_DE.UTF-8@euro", "COLORTERM=truecolor", "USER=kiosk",
          "LOGNAME=kiosk", "PATH=/usr/bin:/bin", "HOME=/var/lib/vormak", "VORMAK_PASS_MS=20",
          "VORMAK_SOUND=off", "VORMAK_GUESS_MS=20", "VORMAK_BUDGET=/b/kiosk"}));
  // No line in /etc/passwd: the caller's USER if it is a plain name.
  settings.colors = "mono";
  // The account has no name and "../x" is not a plain one, so USER and LOGNAME are left out rather
  // than passed on empty.
  EXPECT_EQ(LockEnvironment({"USER=../x"}, settings, "/h", Account{}, "/b/x"),
            (std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=/h", "VORMAK_PASS_MS=20",
                                      "VORMAK_SOUND=off", "VORMAK_COLORS=mono",
                                      "VORMAK_GUESS_MS=20", "VORMAK_BUDGET=/b/x"}));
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

// Root may write anything, so a gated root counts only what root owns and
// nobody else may write as closed -- an account's folder gated for root
// would let that account choose what root runs.
TEST(GateChecks, AGatedRootIsJudgedByOwnerAndModeBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  namespace fs = std::filesystem;
  // Not under /tmp, which everyone may write.
  struct stat run {};
  // Folders above the gated one are judged as well, so a /run that group or others may write (mode
  // & 022) would get even the good row refused.
  if (stat("/run", &run) != 0 || run.st_uid != 0 || (run.st_mode & 022) != 0)
    GTEST_SKIP() << "no root-only /run for the scratch folder";
  const fs::path dir = "/run/vormak-gate-core-" + std::to_string(getpid());
  fs::create_directories(dir / "lock");
  std::ofstream(dir / "lock" / "NMS.DEF") << "Site\r\n1\r\n";
  // The modes are set outright because the umask shapes what create_directories makes: a umask of
  // 002 would leave 0775, writable by the group.
  chmod(dir.c_str(), 0755);
  chmod((dir / "lock").c_str(), 0755);
  const std::string folder = (dir / "lock").string();
  const std::string list = (dir / "lock" / "NMS.DEF").string();
  Account root;  // uid 0
  struct Case {
    const char* name;
    uid_t list_owner;
    mode_t list_mode;
    uid_t folder_owner;
    bool refused_for_root;
  };
  // Each refused row differs from the first in one property only, so its refusal has a single
  // cause.
  const Case cases[] = {
      {"root's own, 0640", 0, 0640, 0, false},
      {"list group-writable", 0, 0660, 0, true},
      {"list owned by an account", 4242, 0640, 0, true},
      {"folder owned by an account", 0, 0640, 4242, true},
  };
  for (const Case& c : cases) {
    // Both owners and the mode are set anew for each row, so nothing carries over from the row
    // before.
    ASSERT_EQ(chown(list.c_str(), c.list_owner, 0), 0);
    ASSERT_EQ(chmod(list.c_str(), c.list_mode), 0);
    ASSERT_EQ(chown(folder.c_str(), c.folder_owner, 0), 0);
    std::string resolved;
    std::string reason = CheckFolderPath(folder, "the folder", root, &resolved);
    // An empty reason means passed. The path check comes first since it fills in the resolved path
    // that the folder check works on; after a refusal the second check is skipped and the first
    // reason stands.
    if (reason.empty()) reason = CheckLockFolder(resolved, root, 0, std::nullopt);
    EXPECT_EQ(!reason.empty(), c.refused_for_root) << c.name << ": " << reason;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vormak::gate
