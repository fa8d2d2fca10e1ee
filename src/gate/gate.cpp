// vormak-shell, the gate: the login shell of the gated accounts. It has the
// lock check its folder with the gate's rules and refuses on any error the
// check finds, then runs the lock on the login's terminal, in the lock's
// folder and with a clean environment, and gives the account its real shell
// only when the lock ends with exit code 0. Every other end -- a refusal, a
// crash, a signal, a missing piece, a check that fails -- ends the login.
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

// What the check's output may take of the gate's memory; a verdict is a
// few lines.
constexpr size_t kCheckOutputLimit = 64 * 1024;
// The check's exit codes: nothing found, errors, warnings only.
constexpr int kCheckClean = 0;
constexpr int kCheckErrors = 1;
constexpr int kCheckWarningsOnly = 3;

// The lock's view of the gate's settings, passed to it as --gate=RULES:
// with them its check judges the folder by the same rules as the gate.
std::string GateRules(uid_t owner, std::optional<gid_t> gated_group) {
  std::string rules = "--gate=owner=" + std::to_string(owner);
  if (gated_group) rules += ",group=" + std::to_string(*gated_group);
  return rules;
}

// Starts the lock with args in its folder: its process id, or -1. Without
// output_fd it runs on the login's terminal; the break signals stay ignored
// until the lock has taken the terminal over (it treats Ctrl-C as a key),
// everything else is as a new program expects. With output_fd its standard
// output and error go there and its input is /dev/null.
pid_t StartLock(const std::string& lock, const std::string& folder,
                std::vector<std::string> environment, std::vector<std::string> args,
                int output_fd) {
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string name = "vormak";
  std::vector<char*> argv = {name.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(folder.c_str()) != 0) _exit(126);
  if (output_fd >= 0) {
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(output_fd, STDOUT_FILENO) < 0 ||
        dup2(output_fd, STDERR_FILENO) < 0)
      _exit(126);
  }
  close_range(3, ~0U, 0);
  execve(lock.c_str(), argv.data(), envp.data());
  _exit(127);
}

// The wait status of a started lock, or -1.
int WaitForLock(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

// The lock's own check of its folder, run as the account with the gate's
// rules: empty when it finds no error, else the reason for refusing. Only
// the check's error lines are taken: they name a line and a kind of fault,
// never a name or a code of the list.
std::string CheckWithTheLock(const std::string& lock, const std::string& folder,
                             const std::vector<std::string>& environment,
                             const std::string& rules) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0)
    return std::string("the lock's check cannot be run: ") + std::strerror(errno);
  const pid_t pid = StartLock(lock, folder, environment, {"--check", rules, "."}, pipe_fds[1]);
  close(pipe_fds[1]);
  // Read to the end while it runs, so that it never waits for room.
  std::string output;
  char buffer[4096];
  for (ssize_t n; pid > 0 && (n = read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (output.size() < kCheckOutputLimit) output.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  const int status = WaitForLock(pid);
  if (status < 0) return std::string("the lock's check cannot be run: ") + std::strerror(errno);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == kCheckClean || code == kCheckWarningsOnly) return {};
  if (code != kCheckErrors)
    return "the lock's check of its folder failed (" +
           (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                : "exit code " + std::to_string(WEXITSTATUS(status))) +
           ")";
  std::vector<std::string> errors;
  for (size_t at = 0; at < output.size();) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(at, end - at);
    if (line.find(": error: ") != std::string::npos) errors.push_back(line);
    at = end + 1;
  }
  if (errors.empty()) return "the lock's check of its folder found errors";
  std::string reason = "the lock's check: " + errors.front();
  if (errors.size() > 1)
    reason += " (and " + std::to_string(errors.size() - 1) +
              (errors.size() == 2 ? " more error)" : " more errors)");
  return reason;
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

  const std::vector<std::string> environment =
      LockEnvironment(caller, *settings, home, account, guess_record);
  const std::string rules = GateRules(owner, gated_group);
  if (std::string reason = CheckWithTheLock(lock, folder, environment, rules); !reason.empty())
    return refuse(reason);

  const int status = WaitForLock(StartLock(lock, folder, environment, {rules}, -1));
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
  std::vector<std::string> shell_environment = ShellEnvironment(caller, shell);
  std::vector<char*> envp;
  for (std::string& entry : shell_environment) envp.push_back(entry.data());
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
