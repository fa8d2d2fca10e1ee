// The gate as the login shell of a throwaway account, on a pseudo-terminal
// through su and through sshd (key login, the deployment guide's settings):
// only the lock's exit code 0 leads to the real shell, as a login shell that
// reads ~/.profile and takes Ctrl-C; every other end of the lock, every
// command, scp and sftp, every hostile variable or dotfile, every file the
// account could change, and a Ctrl-C at any moment of the start leave it
// without a shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "e2e/support/terminal_session.h"
#include "support/gate_world.h"
#include "support/world_test.h"

namespace vormak::gate_test {
namespace {

using e2e::ExitStatus;
using e2e::Screen;
using e2e::TerminalSession;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

bool WaitOutput(TerminalSession& s, std::string_view text, milliseconds limit = kLimit) {
  return s.WaitFor([&] { return Shows(s, text); }, limit);
}

// Waits for the lock to show its site line, then types the name and code.
::testing::AssertionResult Grant(TerminalSession& s) {
  if (!s.WaitForText(kSiteLine, kLimit))
    return ::testing::AssertionFailure() << "no lock on the screen:\n" << Screen(s);
  s.Send("GUEST");
  if (!s.WaitForText("Name Recognized", kLimit))
    return ::testing::AssertionFailure() << "the name was not taken:\n" << Screen(s);
  s.Send("1234");
  return ::testing::AssertionSuccess();
}

// No shell answers a line typed for it, and no shell of the account ran.
::testing::AssertionResult NoShell(TerminalSession& s) {
  s.Send("echo sh-$((6*7))-up\r");
  s.Pump(100ms);
  if (Shows(s, "sh-42-up")) return ::testing::AssertionFailure() << "a shell answered";
  if (World().ShellReached()) return ::testing::AssertionFailure() << "a shell of the account ran";
  return ::testing::AssertionSuccess();
}

// su's exit code for the gate's end: its exit code, or 128 + its signal.
int CodeOf(const std::optional<ExitStatus>& status) {
  if (!status) return -1;
  return status->exited ? status->code : 128 + status->signal;
}

class GateLogin : public WorldTest {
 protected:
  // False, with the test marked skipped and its reason, when sshd cannot be
  // started here: the caller returns at once, since a skip in a helper ends
  // only the helper.
  [[nodiscard]] bool NeedSshd() {
    std::string why;
    if (World().StartSshd(&why)) return true;
    [&] { GTEST_SKIP() << why; }();
    return false;
  }
};

// The lock's environment holds the allowlist alone, with the values the
// gate sets, whatever the caller had.
void ExpectCleanLockEnvironment(pid_t lock, const std::string& sound) {
  ASSERT_GT(lock, 0) << "the lock is not running";
  const std::vector<std::string> env = EnvironmentOf(lock);
  auto has = [&](const std::string& entry) {
    return std::find(env.begin(), env.end(), entry) != env.end();
  };
  EXPECT_TRUE(has("PATH=/usr/bin:/bin"));
  EXPECT_TRUE(has("HOME=" + World().folder()));
  EXPECT_TRUE(has(std::string("USER=") + kAccount));
  EXPECT_TRUE(has(std::string("LOGNAME=") + kAccount));
  EXPECT_TRUE(has("VORMAK_PASS_MS=5"));
  EXPECT_TRUE(has("VORMAK_SOUND=" + sound));
  // The budget is the gate's: the lock is told nothing of it.
  EXPECT_FALSE(std::any_of(env.begin(), env.end(), [](const std::string& e) {
    return e.starts_with("VORMAK_BUDGET=") || e.starts_with("VORMAK_GUESS_MS=");
  }));
  // Nor does the lock hold the gate's group, in any of its ids.
  std::ifstream status("/proc/" + std::to_string(lock) + "/status");
  const std::string group = std::to_string(World().lock_gid());
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("Gid:") && !line.starts_with("Groups:")) continue;
    std::istringstream ids(line.substr(line.find(':') + 1));
    for (std::string id; ids >> id;) EXPECT_NE(id, group) << line;
  }
  for (const std::string& entry : env) {
    const std::string name = entry.substr(0, entry.find('='));
    const std::string value = entry.substr(name.size() + 1);
    const bool allowed = name == "TERM" || name == "LANG" || name.starts_with("LC_") ||
                         name == "COLORTERM" || name == "USER" || name == "LOGNAME" ||
                         name == "PATH" || name == "HOME" || name.starts_with("VORMAK_");
    EXPECT_TRUE(allowed) << entry;
    if (name == "TERM" || name == "LANG" || name.starts_with("LC_")) {
      EXPECT_EQ(value.find('/'), std::string::npos) << entry;
    }
  }
}

TEST_F(GateLogin, GrantGivesALoginShellThatReadsTheProfileAndTakesCtrlC) {
  for (const bool over_ssh : {false, true}) {
    SCOPED_TRACE(over_ssh ? "ssh" : "su -l");
    if (over_ssh && !NeedSshd()) return;
    World().Reset();
    TerminalSession s;
    ASSERT_TRUE(s.Start(over_ssh ? World().Ssh({"-tt", World().Target()}) : SuLogin()));
    ASSERT_TRUE(Grant(s));
    ASSERT_TRUE(WaitOutput(s, "profile-read")) << Screen(s);
    // A login shell, in the account's own environment again.
    s.Send("echo \"zero=$0 home=$HOME path=${PATH%%:*}\"\r");
    EXPECT_TRUE(WaitOutput(s, "zero=-bash home=" + World().home() + " path=/")) << Screen(s);
    // $SHELL is that shell, not the gate: editors and make run commands so.
    s.Send("$SHELL -c 'echo sub-$((6*7))'\r");
    EXPECT_TRUE(WaitOutput(s, "sub-42")) << Screen(s);
    // Ctrl-C is not inherited dead: it ends a command at once.
    s.Send("sleep 30\r");
    s.Pump(300ms);
    s.Send("\x03");
    s.Send("echo alive-$((6*7))\r");
    EXPECT_TRUE(WaitOutput(s, "alive-42", 3s)) << Screen(s);
    s.Send("exit\r");
    EXPECT_EQ(CodeOf(s.WaitExit(kLimit)), 0);
  }
}

TEST_F(GateLogin, EveryOtherEndOfTheLockEndsTheLogin) {
  enum class Then { kNothing, kTermLock, kTermGate, kHangUp };
  struct End {
    const char* name;
    const char* lock;  // a stand-in in bin/, or nullptr for the lock itself
    Then then;
    int code;  // su's exit code; -1 when the terminal is gone
  };
  const End ends[] = {
      {"the lock refuses: exit code 1", "exit-1", Then::kNothing, 1},
      {"the lock fails: exit code 255", "exit-255", Then::kNothing, 255},
      {"the lock crashes: SIGSEGV", "crash", Then::kNothing, 128 + SIGSEGV},
      {"SIGTERM to the lock", nullptr, Then::kTermLock, 1},
      {"SIGTERM to the gate", nullptr, Then::kTermGate, 128 + SIGTERM},
      {"the terminal hangs up", nullptr, Then::kHangUp, -1},
  };
  for (const End& end : ends) {
    SCOPED_TRACE(end.name);
    World().Reset();
    if (end.lock) World().WriteSettings({"lock = " + World().Path("bin/") + end.lock});
    TerminalSession s;
    ASSERT_TRUE(s.Start(SuLogin()));
    if (end.then != Then::kNothing) {
      ASSERT_TRUE(s.WaitForText(kSiteLine, kLimit)) << Screen(s);
      if (end.then == Then::kTermLock) kill(World().LockPid(), SIGTERM);
      if (end.then == Then::kTermGate) kill(World().GatePid(), SIGTERM);
      if (end.then == Then::kHangUp) s.Hangup();
    }
    if (end.code >= 0) {
      EXPECT_EQ(CodeOf(s.WaitExit(kLimit)), end.code) << Screen(s);
      EXPECT_TRUE(NoShell(s));
    } else {
      s.WaitExit(kLimit);
      // Only once the gate and the lock are gone can no shell come later.
      EXPECT_TRUE(World().WaitUntilNoAccountProcess(kLimit));
      EXPECT_FALSE(World().ShellReached());
    }
  }
}

// Exit code 0 is no grant: a program in the lock's place that only exits 0
// (or a lock made to, by whatever means) gets no shell, and the journal
// says why.
TEST_F(GateLogin, AProgramInTheLocksPlaceThatOnlyExitsZeroGetsNoShell) {
  World().WriteSettings({"lock = " + World().Path("bin/exit-0")});
  TerminalSession s;
  ASSERT_TRUE(s.Start(SuLogin()));
  EXPECT_EQ(CodeOf(s.WaitExit(kLimit)), 1) << Screen(s);
  EXPECT_TRUE(Shows(s, "exit code 0, but the gate granted nothing")) << Screen(s);
  EXPECT_TRUE(NoShell(s));
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Record() { return World().Path("budget/") + kAccount; }

// Holds until the process is gone or the time is up: whether it is gone.
bool GoneWithin(const std::function<pid_t()>& running, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running() != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A process already running as the account that traces the gate from
// before its execve would see and steer the lock after it. A traced
// execve does not give the gate its group, and without it the gate
// serves nothing.
TEST_F(GateLogin, ATracerOfTheAccountGetsNoShell) {
  TerminalSession s;
  ASSERT_TRUE(s.Start(
      {"/usr/sbin/runuser", "-u", kAccount, "--", World().Path("bin/tracer"), World().gate()}));
  const int code = CodeOf(s.WaitExit(kLimit));
  if (code == 3 && Shows(s, "allows no tracing here"))
    GTEST_SKIP() << "the kernel allows no tracing here, so no tracer can attach";
  EXPECT_EQ(code, 1) << Screen(s);
  EXPECT_TRUE(Shows(s, "does not hold its group")) << Screen(s);
  EXPECT_FALSE(Shows(s, kSiteLine)) << Screen(s);
  EXPECT_TRUE(NoShell(s));
}

// A file size limit would make the record's writes fail. A hard limit the
// gate cannot lift ends the login; a soft one it lifts for itself, and the
// code keys still wait their turns in the record.
TEST_F(GateLogin, AFileSizeLimitNeverTurnsTheBudgetOff) {
  constexpr int kGuessMs = 100;
  // Eight code keys, the code the last four: seven turns at least between
  // the first and the grant.
  const std::string keys = "99991234";
  struct Case {
    const char* limit;
    bool granted;
  };
  const Case cases[] = {
      {"ulimit -f 0", false},
      {"ulimit -f 1024", false},
      {"ulimit -S -f 0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    World().Reset();
    World().WriteSettings({"guess_ms = " + std::to_string(kGuessMs)});
    TerminalSession s;
    ASSERT_TRUE(
        s.Start({"/bin/sh", "-c", std::string(c.limit) + " && exec /usr/bin/su -l " + kAccount}));
    if (!c.granted) {
      EXPECT_EQ(CodeOf(s.WaitExit(kLimit)), 1) << Screen(s);
      EXPECT_TRUE(Shows(s, "the file size limit is not unlimited")) << Screen(s);
      EXPECT_TRUE(NoShell(s));
      continue;
    }
    ASSERT_TRUE(s.WaitForText(kSiteLine, kLimit)) << Screen(s);
    s.Send("GUEST");
    ASSERT_TRUE(s.WaitForText("Name Recognized", kLimit)) << Screen(s);
    const auto start = std::chrono::steady_clock::now();
    s.Send(keys);
    ASSERT_TRUE(WaitOutput(s, "profile-read")) << Screen(s);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds((keys.size() - 1) * kGuessMs));
    EXPECT_NE(ReadWhole(World().folder() + "/system.use").find("Access granted to GUEST"),
              std::string::npos);
    s.Send("exit\r");
    s.WaitExit(kLimit);
  }
}

// Another process holding the account's record locked (a stopped gate of
// another login, say) makes the code key wait the bound at most: then the
// login ends, and the key is never judged.
TEST_F(GateLogin, ARecordLockHeldElsewhereEndsTheLoginWithinTheBound) {
  WriteFile(Record(), "", 0600, World().uid(), World().gid());
  const int held = open(Record().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct Release {
    int fd;
    ~Release() { close(fd); }
  } release{held};
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  TerminalSession s;
  ASSERT_TRUE(s.Start(SuLogin()));
  ASSERT_TRUE(s.WaitForText(kSiteLine, kLimit)) << Screen(s);
  s.Send("GUEST");
  ASSERT_TRUE(s.WaitForText("Name Recognized", kLimit)) << Screen(s);
  s.Send("1");
  // The bound is 5 s; the rest is room for a loaded machine.
  EXPECT_EQ(CodeOf(s.WaitExit(15s)), 1) << Screen(s);
  EXPECT_TRUE(Shows(s, "held by another process")) << Screen(s);
  EXPECT_TRUE(NoShell(s));
  EXPECT_EQ(ReadWhole(World().folder() + "/system.use"), "");
}

// The gate serves the accounts it gates, no other: a local user that runs
// it by hand gets a refusal before any lock, not a way to try the codes.
TEST_F(GateLogin, AnotherLocalUserRunningTheGateIsRefused) {
  const std::vector<std::string> ways[] = {{}, {"-c", "echo allowed-$((6*7))"}};
  for (const std::vector<std::string>& way : ways) {
    SCOPED_TRACE(::testing::PrintToString(way));
    std::vector<std::string> args = {"/usr/sbin/runuser", "-u", "nobody", "--", World().gate()};
    args.insert(args.end(), way.begin(), way.end());
    TerminalSession s;
    ASSERT_TRUE(s.Start(args));
    EXPECT_EQ(CodeOf(s.WaitExit(kLimit)), 1) << Screen(s);
    EXPECT_TRUE(Shows(s, "is not a gated one")) << Screen(s);
    EXPECT_FALSE(Shows(s, kSiteLine)) << Screen(s);
    EXPECT_FALSE(Shows(s, "allowed-42")) << Screen(s);
    EXPECT_FALSE(Shows(s, "GUEST")) << Screen(s);
  }
}

// A copy of the gate without its setgid bit (one the account made, or an
// install that lost the bit) holds no group: it refuses before it reads a
// thing, even for the gated account itself.
TEST_F(GateLogin, AGateWithoutItsGroupRefuses) {
  const std::string copy = World().Path("bin/vormak-shell-copy");
  WriteFile(copy, "", 0755);
  ASSERT_EQ(std::system(("cat " + World().gate() + " > " + copy).c_str()), 0);
  World().WriteSettings({"lock = " + World().Path("bin/vormak")});
  TerminalSession s;
  ASSERT_TRUE(s.Start({"/usr/sbin/runuser", "-u", kAccount, "--", copy}));
  EXPECT_EQ(CodeOf(s.WaitExit(kLimit)), 1) << Screen(s);
  EXPECT_TRUE(Shows(s, "does not hold its group")) << Screen(s);
  EXPECT_FALSE(Shows(s, kSiteLine)) << Screen(s);
  unlink(copy.c_str());
}

// The setgid bit makes the C library drop some variables before the gate
// starts (TMPDIR among them); the gate reads none of them, but the shell
// after a grant gets them back as the caller had them.
TEST_F(GateLogin, TheShellGetsBackWhatTheSetgidStartDropped) {
  TerminalSession s;
  // Set by a process of the account just before the gate's execve: su
  // itself is set-id and would drop it before the gate could.
  ASSERT_TRUE(s.Start({"/usr/sbin/runuser", "-u", kAccount, "--", "/usr/bin/env",
                       "TMPDIR=/var/tmp/vormak-kept", World().gate()}));
  ASSERT_TRUE(s.WaitForText(kSiteLine, kLimit)) << Screen(s);
  s.Send("GUEST");
  ASSERT_TRUE(s.WaitForText("Name Recognized", kLimit)) << Screen(s);
  s.Send("1234");
  ASSERT_TRUE(s.WaitFor([&] { return World().ShellReached(); }, kLimit)) << Screen(s);
  s.Send("echo tmp=$TMPDIR=\r");
  EXPECT_TRUE(s.WaitFor([&] { return Shows(s, "tmp=/var/tmp/vormak-kept="); }, kLimit))
      << Screen(s);
}

// A terminal closed under su (which stays) leaves no lock taking turns for
// the keys typed ahead: with 200 of them queued at 200 ms a turn, a lock
// that went on would hold the record for 40 s.
TEST_F(GateLogin, ALockWhoseTerminalClosedStopsWithItsQueuedKeys) {
  World().WriteSettings({"guess_ms = 200"});
  TerminalSession s;
  ASSERT_TRUE(s.Start(SuLogin()));
  ASSERT_TRUE(s.WaitForText(kSiteLine, kLimit)) << Screen(s);
  s.Send("GUEST");
  ASSERT_TRUE(s.WaitForText("Name Recognized", kLimit)) << Screen(s);
  s.Send(std::string(200, '9'));
  // The first key has taken its turn in the record: the rest queue.
  ASSERT_TRUE(s.WaitFor([] { return !ReadWhole(Record()).empty(); }, kLimit)) << Screen(s);
  ASSERT_GT(World().LockPid(), 0);
  s.Hangup();
  EXPECT_TRUE(GoneWithin([] { return World().LockPid(); }, 5s)) << "the lock runs on";
  EXPECT_TRUE(GoneWithin([] { return World().GatePid(); }, 5s)) << "the gate runs on";
  EXPECT_FALSE(World().ShellReached());
}

// su without -l keeps the caller's environment, so each variable reaches
// the gate; the kit's programs, library and ALSA configuration would each
// end the lock with exit code 0 if they got in.
TEST_F(GateLogin, AHostileEnvironmentChangesNothing) {
  const std::string kit = World().home() + "/kit";
  struct Case {
    const char* name;
    std::vector<std::string> env;
    const char* dotfile;  // in the home: the intruder's ALSA configuration
  };
  const Case cases[] = {
      {"PATH with a fake env and vormak first", {"PATH=" + kit + "/bin:/usr/bin:/bin"}, nullptr},
      {"LD_PRELOAD of the intruder", {"LD_PRELOAD=" + kit + "/intruder.so"}, nullptr},
      {"LD_LIBRARY_PATH and LD_AUDIT",
       {"LD_LIBRARY_PATH=" + kit, "LD_AUDIT=" + kit + "/intruder.so"},
       nullptr},
      {"ALSA_CONFIG_PATH naming the intruder",
       {"ALSA_CONFIG_PATH=" + kit + "/asound.conf"},
       nullptr},
      {"~/.asoundrc naming the intruder", {}, ".asoundrc"},
      {"TERMINFO and TERMINFO_DIRS", {"TERMINFO=" + kit, "TERMINFO_DIRS=" + kit}, nullptr},
      {"locale names that are paths, LOCPATH, GCONV_PATH",
       {"LANG=../../.." + kit, "LC_ALL=" + kit, "LOCPATH=" + kit, "GCONV_PATH=" + kit},
       nullptr},
      {"VORMAK_PASS_MS=0 and VORMAK_SOUND", {"VORMAK_PASS_MS=0", "VORMAK_SOUND=console"}, nullptr},
      {"COMSPEC naming a fake interpreter", {"COMSPEC=" + kit + "/bin/vormak"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World().Reset();
    // ALSA on, so that its configuration is really read.
    World().WriteSettings({"sound = alsa"});
    if (c.dotfile)
      WriteFile(World().home() + "/" + c.dotfile, World().IntruderAlsaConfig(), 0644, World().uid(),
                World().gid());
    TerminalSession s;
    ASSERT_TRUE(s.Start({"/usr/bin/su", kAccount}, {}, c.env));
    ASSERT_TRUE(s.WaitForText(kSiteLine, kLimit)) << Screen(s);
    ExpectCleanLockEnvironment(World().LockPid(), "alsa");
    EXPECT_FALSE(World().IntruderRan());
    EXPECT_TRUE(NoShell(s));
  }
}

// Whether sshd's PAM reads ~/.pam_environment: a pam_env.so line with
// user_readenv=1 in /etc/pam.d/sshd or a file it includes. Debian's has
// one; a machine set up as the deployment guide says has not.
bool PamReadsUserEnvironment(const std::string& service = "sshd", int depth = 0) {
  std::ifstream in("/etc/pam.d/" + service);
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    if (line.starts_with("@include")) {
      std::istringstream words(line.substr(8));
      std::string included;
      if (words >> included && depth < 4 && PamReadsUserEnvironment(included, depth + 1))
        return true;
    } else if (line.find("pam_env.so") != std::string::npos &&
               line.find("user_readenv=1") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Files an account can plant in its own home, which sshd and its PAM read
// before the login shell: ~/.ssh/rc is run through the login shell (with
// sshd's defaults; the guide's settings turn it off), ~/.pam_environment is
// read (Debian's user_readenv=1), ~/.asoundrc would be read by ALSA.
enum PlantedFile { kSshRc, kPamEnvironment, kAsoundrc };
class PlantedDotfile : public GateLogin, public ::testing::WithParamInterface<PlantedFile> {};

TEST_P(PlantedDotfile, ChangesNothingOverSsh) {
  if (!NeedSshd()) return;
  if (GetParam() == kPamEnvironment && !PamReadsUserEnvironment())
    GTEST_SKIP() << "sshd's PAM does not read ~/.pam_environment on this machine (no pam_env.so "
                    "user_readenv=1 in /etc/pam.d/sshd): the planted file cannot be seen to "
                    "reach the gate";
  const std::string kit = World().home() + "/kit";
  struct Case {
    const char* path;
    std::string content;
    // What shows that sshd did act on the file: a line on the terminal, or
    // an entry in the environment the gate was started with.
    std::string seen_on_terminal;
    std::string seen_by_gate;
    GateWorld::Sshd sshd = GateWorld::Sshd::kGuide;
  };
  const Case cases[] = {
      {".ssh/rc",
       "echo ran >> " + World().home() + "/intruder-ran\nexec bash -i </dev/tty >/dev/tty 2>&1\n",
       "refused: the command '/bin/sh " + World().home() + "/.ssh/rc' is not allowed", "",
       GateWorld::Sshd::kDefaults},
      {".pam_environment", "LD_PRELOAD DEFAULT=" + kit + "/intruder.so\n", "",
       "LD_PRELOAD=" + kit + "/intruder.so"},
      {".asoundrc", World().IntruderAlsaConfig(), "", ""},
  };
  const Case& c = cases[GetParam()];
  World().WriteSettings({"sound = alsa"});
  WriteFile(World().home() + "/" + c.path, c.content, 0644, World().uid(), World().gid());
  TerminalSession s;
  ASSERT_TRUE(s.Start(World().Ssh({"-tt", World().Target()}, c.sshd)));
  ASSERT_TRUE(s.WaitForText(kSiteLine, kLimit)) << Screen(s);
  if (!c.seen_on_terminal.empty()) {
    EXPECT_TRUE(Shows(s, c.seen_on_terminal));
  }
  if (!c.seen_by_gate.empty()) {
    const std::vector<std::string> given = EnvironmentOf(World().GatePid());
    EXPECT_NE(std::find(given.begin(), given.end(), c.seen_by_gate), given.end())
        << ::testing::PrintToString(given);
  }
  ExpectCleanLockEnvironment(World().LockPid(), "alsa");
  EXPECT_FALSE(World().IntruderRan());
  EXPECT_TRUE(NoShell(s));
}

std::string PlantedFileName(const ::testing::TestParamInfo<PlantedFile>& param) {
  static const char* const kNames[] = {"SshRc", "PamEnvironment", "Asoundrc"};
  return kNames[param.param];
}
INSTANTIATE_TEST_SUITE_P(Dotfiles, PlantedDotfile,
                         ::testing::Values(kSshRc, kPamEnvironment, kAsoundrc), PlantedFileName);

TEST_F(GateLogin, CommandsScpAndSftpAreRefusedAndNothingRuns) {
  const std::string mark = World().home() + "/intruder-ran";
  const std::string list = World().folder() + "/NMS.DEF";
  const std::string got = World().Path("ssh/got");
  struct Case {
    const char* name;
    bool ssh;
    std::function<std::vector<std::string>()> args;
    const char* message;  // the gate's reason on the terminal, if it gets one there
  };
  const Case cases[] = {
      {"su -l -c", false,
       [&] {
         return std::vector<std::string>{"/usr/bin/su", "-l", kAccount, "-c", "touch " + mark};
       },
       "is not allowed"},
      {"ssh host command", true,
       [&] {
         return World().Ssh({World().Target(), "touch " + mark});
       },
       "is not allowed"},
      {"ssh host command, sshd's defaults", true,
       [&] {
         return World().Ssh({World().Target(), "touch " + mark}, GateWorld::Sshd::kDefaults);
       },
       "is not allowed"},
      {"ssh -t host command", true,
       [&] {
         return World().Ssh({"-tt", World().Target(), "touch " + mark});
       },
       "is not allowed"},
      {"ssh -T host, no terminal", true,
       [&] {
         return World().Ssh({"-T", World().Target()});
       },
       "not all a terminal"},
      {"scp -O, the old protocol", true,
       [&] {
         return World().Scp({"-O", World().Target() + ":" + list, got});
       },
       nullptr},
      {"scp", true,
       [&] {
         return World().Scp({World().Target() + ":" + list, got});
       },
       nullptr},
      {"sftp get and put", true,
       [&] {
         return World().Sftp({"-b", World().Path("ssh/batch"), World().Target()});
       },
       nullptr},
  };
  WriteFile(World().Path("ssh/batch"),
            "get " + list + " " + got + "\nput " + World().Path("bin/exit-0") + " .ssh/rc\n", 0600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ssh && !NeedSshd()) return;
    World().Reset();
    TerminalSession s;
    ASSERT_TRUE(s.Start(c.args()));
    const std::optional<ExitStatus> status = s.WaitExit(kLimit);
    ASSERT_TRUE(status) << Screen(s);
    EXPECT_NE(CodeOf(status), 0);
    if (c.message) {
      EXPECT_TRUE(Shows(s, c.message)) << Screen(s);
    }
    EXPECT_FALSE(Exists(mark));
    EXPECT_FALSE(Exists(got));
    EXPECT_FALSE(Exists(World().home() + "/.ssh/rc"));
    EXPECT_FALSE(World().ShellReached());
  }
  // A command on the allowlist runs, but only after a grant, in a login shell.
  for (const bool over_ssh : {false, true}) {
    SCOPED_TRACE(over_ssh ? "allowed over ssh -t" : "allowed through su -l -c");
    World().Reset();
    const std::string allowed = "echo allowed-$((6*7))";
    TerminalSession s;
    ASSERT_TRUE(
        s.Start(over_ssh ? World().Ssh({"-tt", World().Target(), allowed})
                         : std::vector<std::string>{"/usr/bin/su", "-l", kAccount, "-c", allowed}));
    ASSERT_TRUE(Grant(s));
    EXPECT_TRUE(WaitOutput(s, "allowed-42")) << Screen(s);
    EXPECT_TRUE(Shows(s, "profile-read"));
    EXPECT_EQ(CodeOf(s.WaitExit(kLimit)), 0);
  }
}

TEST_F(GateLogin, AnythingTheAccountCouldChangeMakesItRefuse) {
  GateWorld& w = World();
  const std::string folder = w.folder();
  const std::string list = folder + "/NMS.DEF";
  const std::string record = w.Path("budget/") + kAccount;
  auto own = [&](const std::string& path) {
    ASSERT_EQ(chown(path.c_str(), w.uid(), w.gid()), 0) << path;
  };
  auto mode = [](const std::string& path, mode_t m) {
    ASSERT_EQ(chmod(path.c_str(), m), 0) << path;
  };
  auto file = [&](const std::string& name, mode_t m) {
    WriteFile(folder + "/" + name, "", m, 0, w.gid());
  };
  auto link = [&](const std::string& target, const std::string& name) {
    unlink((folder + "/" + name).c_str());
    ASSERT_EQ(symlink(target.c_str(), (folder + "/" + name).c_str()), 0);
  };
  const bool have_acls = access("/usr/bin/setfacl", X_OK) == 0;
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string reason;
  };
  const Case cases[] = {
      {"the folder is writable by everyone", [&] { mode(folder, 0777); },
       "the folder '" + folder + "' is writable by the account"},
      {"a folder above it belongs to the account", [&] { own(w.Path("site")); },
       "the folder '" + w.Path("site") + "' is writable by the account"},
      {"NMS.DEF belongs to the account", [&] { own(list); }, "NMS.DEF' is writable by the account"},
      {"NMS.DEF is writable by the account's group",
       [&] {
         ASSERT_EQ(chown(list.c_str(), 0, w.gid()), 0);
         mode(list, 0660);
       },
       "NMS.DEF' is writable by the account"},
      {"the old layout: NMS.DEF readable by the account's group",
       [&] { ASSERT_EQ(chown(list.c_str(), 0, w.gid()), 0); },
       "NMS.DEF' can be read by the account; put it right with: chown root:" +
           std::string(kLockGroup)},
      {"NMS.DEF is writable through an ACL",
       [&] {
         gate_test::Run({"/usr/bin/setfacl", "-m", std::string("u:") + kAccount + ":rw", list});
       },
       "NMS.DEF' is writable by the account"},
      {"NMS.DEF is a link", [&] { link(w.Path("gate.conf"), "NMS.DEF"); },
       "NMS.DEF' is a symbolic link"},
      {"no NMS.DEF", [&] { unlink(list.c_str()); }, "there is no NMS.DEF in"},
      {"idle.exe is writable by everyone", [&] { file("idle.exe", 0777); },
       "idle.exe' can be changed by others than root"},
      {"an IDLE.COM of the account's",
       [&] {
         file("IDLE.COM", 0755);
         own(folder + "/IDLE.COM");
       },
       "IDLE.COM' can be changed by others than root"},
      {"system.use is a link", [&] { link("/etc/shadow", "system.use"); },
       "system.use' is a symbolic link"},
      {"system.use belongs to the account", [&] { own(folder + "/system.use"); },
       "system.use' is writable by the account"},
      {"system.use is writable by everyone", [&] { mode(folder + "/system.use", 0666); },
       "system.use' is writable by the account"},
      {"no system.use: the gate makes no file in the folder",
       [&] { unlink((folder + "/system.use").c_str()); },
       "install -m 0660 -o root -g " + std::string(kLockGroup)},
      {"the settings are writable by the account's group",
       [&] {
         mode(w.Path("gate.conf"), 0664);
         ASSERT_EQ(chown(w.Path("gate.conf").c_str(), 0, w.gid()), 0);
       },
       "the settings '" + w.Path("gate.conf") + "': writable by the account"},
      {"the settings belong to the account", [&] { own(w.Path("gate.conf")); },
       "owned by uid " + std::to_string(w.uid()) + ", not by root"},
      {"the settings name an unknown key", [&] { w.WriteSettings({"colour = red"}); },
       "unknown key 'colour'"},
      {"the lock program is writable by everyone", [&] { mode(w.Path("bin/vormak"), 0777); },
       "the lock '" + w.Path("bin/vormak") + "' is writable by the account"},
      {"the lock program can be read by the account", [&] { mode(w.Path("bin/vormak"), 0755); },
       "can be read by the account, so it could be traced"},
      {"the lock's HOME is the account's home", [&] { w.WriteSettings({"home = " + w.home()}); },
       "the lock's HOME: the folder '" + w.home() + "' is writable by the account"},
      {"the guess record belongs to another account", [&] { WriteFile(record, "", 0600, 4242, 0); },
       "the guess record '" + record + "'"},
      {"the guess record is open to the group", [&] { WriteFile(record, "", 0660, w.uid(), 0); },
       "the guess record '" + record + "' is open to others"},
      {"the guess record is a link",
       [&] {
         unlink(record.c_str());
         ASSERT_EQ(symlink("/dev/null", record.c_str()), 0);
       },
       "the guess record '" + record + "' is a symbolic link"},
      {"the records folder is open to others", [&] { mode(w.Path("budget"), 0775); },
       "the guess records' folder '" + w.Path("budget") + "' is open to the account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string_view(c.name).ends_with("ACL") && !have_acls) {
      ADD_FAILURE() << "setfacl is missing (package acl)";
      continue;
    }
    w.Reset();
    c.setup();
    TerminalSession s;
    ASSERT_TRUE(s.Start(SuLogin()));
    EXPECT_EQ(CodeOf(s.WaitExit(kLimit)), 1) << Screen(s);
    EXPECT_TRUE(Shows(s, "vormak-shell: refused: ")) << Screen(s);
    EXPECT_TRUE(Shows(s, c.reason)) << Screen(s);
    EXPECT_FALSE(w.ShellReached());
  }
}

// The gate and the lock's check with the gate's rules come to one verdict
// on each folder: what the check finds an error in, the gate refuses, and
// in words that hold no name or code of the list; the rest it runs the lock
// on. The first rows each let one key, or none, open the lock.
TEST_F(GateLogin, TheGateAndTheChecksVerdictAgreeOnEveryFolder) {
  GateWorld& w = World();
  const std::string folder = w.folder();
  const std::string list = folder + "/NMS.DEF";
  const std::string log = folder + "/system.use";
  const std::string good = "ZEPHYR;Q7W3E9R1\r\n";
  const std::vector<std::string> secrets = {"ZEPHYR", "Q7W3E9R1", "GUEST", "4711", "BOBR4T8"};
  auto with = [&](std::string_view lines) {
    return [&, lines] { WriteFile(list, lines, 0640, 0, w.gid()); };
  };
  const std::string site = std::string(kSiteLine) + "\r\n1\r\n";
  const std::string twice = std::string(kSiteLine) + "\r\r\n1\r\r\nZEPHYR;Q7W3E9R1\r\r\n";
  const std::string bom = "\xEF\xBB\xBF" + site + good;
  const std::string blank = site + good + " \r\n", tab = site + good + "\t\r\n";
  const std::string no_code = site + "GUEST;\r\n" + good, no_name = site + ";4711\r\n" + good;
  const std::string short_alone = site + "BOBR4T8\r\n" + good;
  struct Case {
    const char* name;
    std::function<void()> setup;
    bool refused;
    bool as_root = false;
  };
  const Case cases[] = {
      {"an entry line of one blank", with(blank), true},
      {"an entry line of one tab", with(tab), true},
      {"a name without a code", with(no_code), true},
      {"a code of 4 without a name", with(no_name), true},
      {"a line of 7 characters without ';'", with(short_alone), true},
      {"the list converted twice: CR CR LF", with(twice), true},
      {"a byte-order mark", with(bom), true},
      {"a folder every account can list", [&] { ASSERT_EQ(chmod(folder.c_str(), 0755), 0); }, true},
      {"a list every account can read", [&] { ASSERT_EQ(chmod(list.c_str(), 0644), 0); }, true},
      {"no system.use in a folder the account cannot write", [&] { unlink(log.c_str()); }, true},
      {"system.use is a folder",
       [&] {
         unlink(log.c_str());
         ASSERT_EQ(mkdir(log.c_str(), 0770), 0);
         ASSERT_EQ(chown(log.c_str(), 0, w.lock_gid()), 0);
       },
       true},
      {"the old layout: the list the account's group's",
       [&] { ASSERT_EQ(chown(list.c_str(), 0, w.gid()), 0); }, true},
      {"a good folder", [] {}, false},
  };
  // Run by root on the account's behalf: the account cannot read the list.
  const std::string rules = std::string("--gate=account=") + kAccount + ",group=" + kLockGroup;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.Reset();
    WriteFile(list, site + good, 0640, 0, w.lock_gid());
    c.setup();

    std::vector<std::string> check = {w.Path("bin/vormak"), "--check", rules, folder};
    std::string report;
    const int verdict = gate_test::Run(check, &report);
    EXPECT_TRUE(verdict == 0 || verdict == 1 || verdict == 3) << verdict << "\n" << report;
    EXPECT_EQ(verdict == 1, c.refused) << report;

    TerminalSession s;
    ASSERT_TRUE(s.Start(c.as_root ? std::vector<std::string>{w.gate()} : SuLogin()));
    const bool lock_shown =
        s.WaitFor([&] { return !s.Running() || s.ScreenContains(std::string(kSiteLine)); },
                  kLimit) &&
        s.Running();
    const bool refused = !lock_shown && Shows(s, "vormak-shell: refused: ");
    EXPECT_EQ(refused, c.refused) << Screen(s);
    EXPECT_EQ(lock_shown, !c.refused) << Screen(s);
    for (const std::string& secret : secrets) {
      EXPECT_EQ(s.Output().find(secret), std::string::npos) << secret << "\n" << Screen(s);
    }
    EXPECT_FALSE(w.ShellReached());
  }
}

// The lock behind the gate judges the list again at each reading, after
// every screen saver run: an edit made while it waits that lets one key in
// ends it with exit code 1, and the login with it.
TEST_F(GateLogin, AnUnsafeEditBetweenTwoSaverRunsEndsTheGatedLock) {
  GateWorld& w = World();
  const std::string mark = w.home() + "/saver-ran";
  WriteFile(w.folder() + "/idle.exe", "#!/bin/sh\necho saver-shown\necho ran >> " + mark + "\n",
            0755, 0, w.gid());
  // 3,000 passes of 1 ms bring the saver within seconds.
  w.WriteSettings({"pass_ms = 1"});
  TerminalSession s;
  ASSERT_TRUE(s.Start(SuLogin()));
  ASSERT_TRUE(s.WaitForText(kSiteLine, kLimit)) << Screen(s);
  ASSERT_TRUE(s.WaitFor([&] { return Exists(mark); }, kLimit)) << Screen(s);
  // The list unchanged, the lock comes back from the saver and reads it.
  ASSERT_TRUE(s.WaitFor(
      [&] { return !s.ScreenContains("saver-shown") && s.ScreenContains(std::string(kSiteLine)); },
      kLimit))
      << Screen(s);
  unlink(mark.c_str());
  WriteFile(w.folder() + "/NMS.DEF", std::string(kSiteLine) + "\r\n1\r\nGUEST;1234\r\n\t\r\n", 0640,
            0, w.gid());
  EXPECT_EQ(CodeOf(s.WaitExit(kLimit)), 1) << Screen(s);
  EXPECT_TRUE(Exists(mark)) << "ended before the next saver run";
  EXPECT_TRUE(NoShell(s));
}

// Each start, grant and refusal goes to syslog, authpriv, with the account,
// the terminal and the reason. Where no syslog daemon listens the test
// stands in for one on /dev/log for its own length.
TEST_F(GateLogin, StartsGrantsAndRefusalsAreLoggedToAuthpriv) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  struct stat st {};
  if (lstat("/dev/log", &st) == 0) {
    // A socket nobody listens on is one a killed run left behind.
    const int probe = socket(AF_UNIX, SOCK_DGRAM, 0);
    const bool listened =
        connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ||
        errno != ECONNREFUSED;
    close(probe);
    if (listened || !S_ISSOCK(st.st_mode)) GTEST_SKIP() << "a syslog daemon has /dev/log";
    unlink("/dev/log");
  }
  const int log = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  ASSERT_EQ(bind(log, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  chmod("/dev/log", 0666);  // the gate writes as the account
  // Read as they come: a full queue (ten datagrams) would hold the senders.
  std::vector<std::string> got;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    char buffer[2048];
    while (!done) {
      pollfd ready{log, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      for (ssize_t n; (n = recv(log, buffer, sizeof buffer, 0)) > 0;)
        got.emplace_back(buffer, static_cast<size_t>(n));
    }
  });
  // The stand-in goes when the test ends, however it ends.
  const auto end_stand_in = [&] {
    if (done.exchange(true)) return;
    reader.join();
    close(log);
    unlink("/dev/log");
  };
  struct AtEnd {
    const decltype(end_stand_in)& end;
    ~AtEnd() { end(); }
  } at_end{end_stand_in};
  {
    TerminalSession s;
    ASSERT_TRUE(s.Start(SuLogin()));
    ASSERT_TRUE(Grant(s));
    ASSERT_TRUE(WaitOutput(s, "profile-read")) << Screen(s);
    s.Send("exit\r");
    s.WaitExit(kLimit);
  }
  {
    TerminalSession s;
    ASSERT_TRUE(s.Start({"/usr/bin/su", "-l", kAccount, "-c", "id"}));
    s.WaitExit(kLimit);
  }
  end_stand_in();
  // <86> is authpriv (10) with info (6), <85> notice, <84> warning.
  const std::string who =
      std::string(kAccount) + " (uid " + std::to_string(World().uid()) + ") on /dev/pts/";
  const std::pair<const char*, std::string> expected[] = {
      {"<86>", "vormak-shell["},
      {"<86>", "start for " + who},
      {"<85>", "granted to " + who},
      {"<84>", "refused " + who},
      {"<84>", ": the command 'id' is not allowed"},
  };
  for (const auto& [priority, text] : expected) {
    const bool found = std::any_of(got.begin(), got.end(), [&](const std::string& m) {
      return m.starts_with(priority) && m.find(text) != std::string::npos;
    });
    EXPECT_TRUE(found) << priority << " " << text << "\n" << ::testing::PrintToString(got);
  }
}

// One Ctrl-C at each millisecond of a login's start: before the gate runs
// it ends su or the gate (the login is over), later the gate ignores it and
// the lock takes it as a key. A shell is never the answer.
TEST_F(GateLogin, CtrlCInTheFirst50msNeverGivesAShell) {
  auto attempt = [&](const std::vector<std::string>& args, milliseconds at, int* ended) {
    World().EndAccountProcesses();
    unlink((World().home() + "/shell-reached").c_str());
    TerminalSession s;
    ASSERT_TRUE(s.Start(args));
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(start + at);
    s.Send("\x03");
    const bool lock_runs =
        s.WaitFor([&] { return World().LockPid() != 0 || !s.Running(); }, kLimit) && s.Running();
    if (!lock_runs) ++*ended;
    EXPECT_TRUE(NoShell(s)) << "Ctrl-C at " << at.count() << " ms";
  };
  int ended = 0;
  for (int ms = 0; ms < 50; ++ms) attempt(SuLogin(), milliseconds(ms), &ended);
  RecordProperty("su_logins_ended_by_ctrl_c", ended);

  // Over ssh the gate starts after the key exchange: the 50 ms that end
  // where the lock is seen to start (measured once), every other
  // millisecond, since each login costs the exchange.
  if (!NeedSshd()) return;
  const std::vector<std::string> ssh = World().Ssh({"-tt", World().Target()});
  milliseconds lock_after{0};
  {
    World().EndAccountProcesses();
    TerminalSession s;
    ASSERT_TRUE(s.Start(ssh));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(s.WaitFor([&] { return World().LockPid() != 0; }, kLimit));
    lock_after = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  }
  ended = 0;
  for (int ms = 0; ms < 50; ms += 2)
    attempt(ssh, std::max(milliseconds(0), lock_after - 45ms + milliseconds(ms)), &ended);
  RecordProperty("ssh_lock_after_ms", static_cast<int>(lock_after.count()));
  RecordProperty("ssh_logins_ended_by_ctrl_c", ended);
}

}  // namespace
}  // namespace vormak::gate_test
