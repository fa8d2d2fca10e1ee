// vormak-shell, the gate: the login shell of the gated accounts. It runs
// the lock on the login's terminal, in the lock's folder and with a clean
// environment, and gives the account its real shell only when the lock ends
// with exit code 0. Every other end -- a refusal, a crash, a signal, a
// missing piece, a check that fails -- ends the login.
//
// It is linked statically: no dynamic loader runs, so LD_PRELOAD and
// LD_LIBRARY_PATH cannot reach it, and it makes no call that would load a
// shared module after all (the name service, iconv, locales).
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gate/account.h"
#include "gate/checks.h"
#include "gate/environment.h"
#include "gate/invocation.h"
#include "gate/journal.h"
#include "gate/settings.h"

extern char** environ;

namespace vormak::gate {
namespace {

constexpr const char kSettingsPath[] = VORMAK_GATE_SETTINGS;
// The lock's place relative to the gate's own folder (bin beside sbin).
constexpr const char kLockBesideGate[] = VORMAK_GATE_LOCK_BESIDE;
constexpr const char kFallbackShell[] = "/bin/sh";
constexpr int kBreakSignals[] = {SIGINT, SIGQUIT, SIGTSTP};

void SetDisposition(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

bool IsBreakSignal(int sig) {
  for (int b : kBreakSignals)
    if (sig == b) return true;
  return false;
}

// Every disposition to its default (ignored ones survive execve, so a shell
// would inherit a dead Ctrl-C, and an ignored SIGCHLD would hide the lock's
// exit code) and nothing blocked; the break signals stay ignored when asked.
// The C library's own signals refuse the change, harmlessly.
void ResetSignals(bool keep_breaks_ignored) {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    if (keep_breaks_ignored && IsBreakSignal(sig)) continue;
    SetDisposition(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void Say(const std::string& text) {
  const std::string line = "vormak-shell: " + text + "\n";
  [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
}

std::string ReadLink(const char* path) {
  char buffer[PATH_MAX];
  const ssize_t n = readlink(path, buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string Resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

std::string Describe(const std::vector<std::string>& args) {
  if (args.empty()) return "";
  std::string text = " with";
  for (const std::string& arg : args) text += " '" + arg + "'";
  return text;
}

// The lock in its folder on the login's terminal: its wait status, or -1.
// The break signals stay ignored until the lock has taken the terminal over
// (it treats Ctrl-C as a key); everything else is as a new program expects.
int RunLock(const std::string& lock, const std::string& folder,
            std::vector<std::string> environment) {
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char name[] = "vormak";
  char* argv[] = {name, nullptr};
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    close_range(3, ~0U, 0);
    execve(lock.c_str(), argv, envp.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

// The shell after a grant: the settings', else the account's own unless
// that is this gate, else /bin/sh.
std::string RealShell(const Settings& settings, const Account& account, const std::string& self) {
  if (!settings.shell.empty()) return settings.shell;
  if (!account.shell.empty() && account.shell[0] == '/') {
    const std::string resolved = Resolved(account.shell);
    if (!resolved.empty() && resolved != self) return account.shell;
  }
  return kFallbackShell;
}

int Gate(int argc, char** argv) {
  // Ctrl-C, Ctrl-\ and Ctrl-Z may no longer end or stop the gate. One
  // that comes before this line kills it, and with it the login.
  for (int sig : kBreakSignals) SetDisposition(sig, SIG_IGN);
  ResetSignals(true);
  // Another process of the account may not trace the gate to steer it.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

  // The caller's environment is kept for the shell and read by nothing
  // else: the C library's own calls (the log's clock, for one) see none.
  std::vector<std::string> caller;
  for (char** entry = environ; entry && *entry; ++entry) caller.emplace_back(*entry);
  clearenv();

  OpenJournal();
  const Account account = CurrentAccount();
  std::string terminal = ReadLink("/proc/self/fd/0");
  if (terminal.empty() || !isatty(STDIN_FILENO)) terminal = "no terminal";
  const std::string who = (account.name.empty() ? std::string() : account.name + " ") + "(uid " +
                          std::to_string(account.uid) + ") on " + terminal;
  // execve allows an empty argv: then there are no arguments either.
  const std::vector<std::string> args(argc > 1 ? argv + 1 : argv, argc > 1 ? argv + argc : argv);
  Journal(LOG_INFO, "start for " + who + Describe(args));
  auto refuse = [&](const std::string& reason) {
    Journal(LOG_WARNING, "refused " + who + ": " + reason);
    Say("refused: " + reason);
    return 1;
  };

  std::string text;
  if (std::string reason = ReadSettingsFile(kSettingsPath, account, &text); !reason.empty())
    return refuse(reason);
  std::string error;
  const std::optional<Settings> settings = ParseSettings(text, &error);
  if (!settings) return refuse(std::string("the settings ") + kSettingsPath + ": " + error);

  const std::string self = ReadLink("/proc/self/exe");
  const Invocation invocation = JudgeInvocation(
      args, self, FindVariable(caller, "SSH_ORIGINAL_COMMAND"), settings->allowed_commands);
  if (invocation.kind == Invocation::Kind::kRefused) return refuse(invocation.reason);
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || !isatty(STDERR_FILENO))
    return refuse("standard input, output and error are not all a terminal");

  uid_t owner = 0;
  std::optional<gid_t> gated_group;
  if (!settings->owner.empty()) {
    const std::optional<uid_t> uid =
        LookUpUser(ReadTextFile("/etc/passwd").value_or(""), settings->owner);
    if (!uid) return refuse("the settings' owner '" + settings->owner + "' is unknown");
    owner = *uid;
  }
  if (!settings->group.empty()) {
    gated_group = LookUpGroup(ReadTextFile("/etc/group").value_or(""), settings->group);
    if (!gated_group) return refuse("the settings' group '" + settings->group + "' is unknown");
  }

  std::string folder;
  if (std::string reason = CheckFolderPath(settings->folder, "the lock's folder", account, &folder);
      !reason.empty())
    return refuse(reason);
  if (std::string reason = CheckLockFolder(folder, account, owner, gated_group); !reason.empty())
    return refuse(reason);
  std::string home;
  if (std::string reason = CheckFolderPath(settings->home.empty() ? folder : settings->home,
                                           "the lock's HOME", account, &home);
      !reason.empty())
    return refuse(reason);
  std::string lock = settings->lock;
  if (lock.empty() && !self.empty()) lock = Parent(self) + "/" + kLockBesideGate;
  if (lock.empty()) return refuse("the lock's place is unknown");
  if (std::string reason = CheckProgram(lock, "the lock", account, &lock); !reason.empty())
    return refuse(reason);

  std::string guess_record;
  if (std::string reason = CheckGuessRecord(settings->budget, account, &guess_record);
      !reason.empty())
    return refuse(reason);

  const int status =
      RunLock(lock, folder, LockEnvironment(caller, *settings, home, account, guess_record));
  if (status < 0) return refuse(std::string("the lock could not be run: ") + std::strerror(errno));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const bool signalled = WIFSIGNALED(status);
    const int code = signalled ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    Journal(LOG_WARNING, "refused " + who + ": the lock ended " +
                             (signalled ? "by signal " + std::to_string(WTERMSIG(status))
                                        : "with exit code " + std::to_string(code)));
    return code;
  }

  Journal(LOG_NOTICE, "granted to " + who);
  CloseJournal();
  const std::string shell = RealShell(*settings, account, self);
  const size_t slash = shell.rfind('/');
  std::string login_name = "-" + shell.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string dash_c = "-c";
  std::string command = invocation.command;
  std::vector<char*> shell_argv = {login_name.data()};
  if (invocation.kind == Invocation::Kind::kCommand) {
    shell_argv.push_back(dash_c.data());
    shell_argv.push_back(command.data());
  }
  shell_argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : caller) envp.push_back(entry.data());
  envp.push_back(nullptr);
  ResetSignals(false);
  execve(shell.c_str(), shell_argv.data(), envp.data());
  const int exec_error = errno;
  Journal(LOG_ERR, "granted to " + who + ", but the shell " + shell +
                       " cannot be started: " + std::strerror(exec_error));
  Say("the shell " + shell + " cannot be started: " + std::strerror(exec_error));
  return 1;
}

}  // namespace
}  // namespace vormak::gate

int main(int argc, char** argv) { return vormak::gate::Gate(argc, argv); }
