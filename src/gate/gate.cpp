// vormak-shell, the gate: the login shell of the gated accounts, installed
// setgid to a group of its own that no account belongs to. It holds what
// the accounts may not reach -- the list with every code, the guess
// records, the log -- judges the lock's folder, starts the lock as the
// account with the group dropped, answers the lock's requests over a socket
// pair and makes every decision itself. It gives the account its real shell
// only when it granted a code itself and the lock then ended with exit
// code 0. Every other end -- a refusal, a crash, a signal, a forged exit, a
// missing piece, a record that fails -- ends the login.
//
// It is linked statically: no dynamic loader runs, so LD_PRELOAD and
// LD_LIBRARY_PATH cannot reach it, and it makes no call that would load a
// shared module after all (the name service, iconv, locales).
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "gate/account.h"
#include "gate/checks.h"
#include "gate/environment.h"
#include "gate/held_files.h"
#include "gate/invocation.h"
#include "gate/journal.h"
#include "gate/service.h"
#include "gate/settings.h"
#include "shared/bounded_lock.h"
#include "shared/protocol.h"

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

// The gate's own group: the one it must hold, which no account may.
constexpr const char kLockGroup[] = VORMAK_GATE_GROUP;
// How long a lock that was told to end is given before it is killed.
constexpr int64_t kEndGraceNs = 1'000'000'000;

// Starts the lock as the account in its folder, on the login's terminal,
// with the socket pair's other end as descriptor 3 and nothing else open
// beyond the standard streams: its process id, or -1. The break signals
// stay ignored until the lock has taken the terminal over (it treats Ctrl-C
// as a key). The group is dropped before the lock's execve, and checked.
pid_t StartLock(const std::string& lock, const std::string& folder,
                std::vector<std::string> environment, int socket_fd) {
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string name = "vormak";
  std::string served = "--gate";
  std::vector<char*> argv = {name.data(), served.data(), nullptr};
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const gid_t gid = getgid();
  if (setresgid(gid, gid, gid) != 0 || getegid() != gid) _exit(126);
  gid_t real = 0, effective = 0, saved = 0;
  if (getresgid(&real, &effective, &saved) != 0 || real != gid || effective != gid || saved != gid)
    _exit(126);
  // A gate that dies takes its lock with it.
  prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
  if (getppid() != parent) _exit(126);
  if (chdir(folder.c_str()) != 0) _exit(126);
  if (socket_fd != shared::kGateDescriptor) {
    if (dup2(socket_fd, shared::kGateDescriptor) < 0) _exit(126);
  } else if (fcntl(socket_fd, F_SETFD, 0) != 0) {
    _exit(126);
  }
  close_range(shared::kGateDescriptor + 1, ~0U, 0);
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

// A lock the gate stopped serving: asked to end, then killed after a
// grace; its status.
int EndLock(pid_t pid) {
  kill(pid, SIGTERM);
  const int64_t give_up = shared::MonotonicNs() + kEndGraceNs;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;
    if (shared::MonotonicNs() >= give_up) {
      kill(pid, SIGKILL);
      return WaitForLock(pid);
    }
    usleep(10'000);
  }
}

// The environment the gate was started with, as the kernel laid it out:
// with the setgid bit the C library takes some variables out before main
// (TMPDIR, TZDIR, NLSPATH, ...); the shell gets them back, the gate reads
// none of them.
std::vector<std::string> OriginalEnvironment() {
  std::vector<std::string> entries;
  // /proc/self/environ is closed to a set-id process (the kernel gives its
  // /proc files to root), but /proc/self/stat names where the block lies,
  // fields 50 and 51, and the block is the gate's own memory.
  std::string stat = ReadTextFile("/proc/self/stat").value_or("");
  const size_t paren = stat.rfind(')');
  std::vector<std::string_view> fields;
  for (size_t at = paren == std::string::npos ? stat.size() : paren + 2; at < stat.size();) {
    size_t end = stat.find(' ', at);
    if (end == std::string::npos) end = stat.size();
    fields.emplace_back(stat.data() + at, end - at);
    at = end + 1;
  }
  constexpr size_t kEnvStart = 50 - 3, kEnvEnd = 51 - 3;  // fields from the state on
  uintptr_t start = 0, end = 0;
  if (fields.size() > kEnvEnd) {
    std::from_chars(fields[kEnvStart].data(), fields[kEnvStart].data() + fields[kEnvStart].size(),
                    start);
    std::from_chars(fields[kEnvEnd].data(), fields[kEnvEnd].data() + fields[kEnvEnd].size(), end);
  }
  if (start == 0 || end <= start) {
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
  }
  const std::string_view block(reinterpret_cast<const char*>(start), end - start);
  for (size_t at = 0; at < block.size();) {
    size_t stop = block.find('\0', at);
    if (stop == std::string_view::npos) stop = block.size();
    if (stop > at) entries.emplace_back(block.substr(at, stop - at));
    at = stop + 1;
  }
  return entries;
}

// The limits the gate raises for itself, and the caller's, given back to
// the shell.
constexpr int kRaisedLimits[] = {RLIMIT_FSIZE, RLIMIT_NOFILE};
struct CallerLimits {
  rlimit limits[std::size(kRaisedLimits)] = {};
};

// The settings' journal file, judged as the log is (root's and the gate's
// group's, closed to the account, never through a link, never made by the
// gate), handed to the journal; empty, or the reason for refusing.
std::string OpenJournalFile(const std::string& path, const Account& account,
                            const shared::LockGroup& group) {
  if (path.empty()) {
    UseJournalFile(-1);
    return {};
  }
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT)
    return "the journal '" + path +
           "' is missing (the gate makes no file); make it with: " + "install -m 0660 -o root -g " +
           group.name + " /dev/null " + path;
  if (fd < 0) return "the journal '" + path + "': " + std::strerror(errno);
  struct stat st {};
  std::string reason;
  if (fstat(fd, &st) != 0) {
    reason = "the journal '" + path + "': " + std::strerror(errno);
  } else {
    const shared::FileFacts facts = FactsOf(st);
    shared::MayDo may{false, shared::MayWrite(facts, JudgedOf(account)) ||
                                 WritableByAccount(AT_FDCWD, path.c_str(), st, account)};
    reason = shared::JudgeLockFile(shared::LockFile::kLog, path, facts, may, group);
  }
  if (!reason.empty()) {
    close(fd);
    return reason;
  }
  UseJournalFile(fd);
  return {};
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

// vormak-shell --check-settings: what each gated account would get from
// the settings, and every section left out; exit code 0 when all is
// well, 1 otherwise. It reads only what any account may read.
int CheckSettings() {
  auto say = [](const std::string& line) { std::fputs((line + "\n").c_str(), stdout); };
  const Account account = CurrentAccount();
  std::string text;
  if (std::string reason = ReadSettingsFile(kSettingsPath, account, &text); !reason.empty()) {
    say(reason);
    return 1;
  }
  std::string error;
  const std::optional<SettingsFile> file = ReadSettingsText(text, &error);
  if (!file) {
    say(std::string(kSettingsPath) + ": " + error);
    return 1;
  }
  const std::string passwd_text = ReadTextFile("/etc/passwd").value_or("");
  const std::string group_text = ReadTextFile("/etc/group").value_or("");
  std::vector<std::string> ignored;
  const std::vector<const SettingsSection*> usable =
      UsableSections(*file, passwd_text, group_text, &ignored);
  int problems = 0;
  for (const std::string& line : ignored) {
    say(std::string(kSettingsPath) + ": " + line);
    ++problems;
  }
  // The gated groups: every group = of the file.
  std::vector<gid_t> gated;
  auto note_group = [&](const std::vector<SettingsLine>& lines) {
    for (const SettingsLine& line : lines)
      if (line.key == "group")
        if (const std::optional<gid_t> gid = LookUpGroup(group_text, line.value))
          gated.push_back(*gid);
  };
  note_group(file->global);
  for (const SettingsSection* section : usable) note_group(section->lines);
  const std::string self = ReadLink("/proc/self/exe");
  bool any_journal = false;
  for (const PasswdEntry& entry : PasswdEntries(passwd_text)) {
    std::vector<gid_t> groups = GroupsListing(group_text, entry.name);
    groups.push_back(entry.gid);
    const auto in_group = [&](unsigned g) {
      return std::find(groups.begin(), groups.end(), g) != groups.end();
    };
    const bool shell_is_gate = !self.empty() && Resolved(entry.shell) == self;
    if (!shell_is_gate && std::none_of(gated.begin(), gated.end(), in_group)) continue;
    const ChosenSettings chosen =
        SettingsForAccount(*file, usable, entry.name, group_text, in_group);
    if (!chosen.settings) {
      say(entry.name + ": refused (" + chosen.from + "): " + chosen.error);
      ++problems;
      continue;
    }
    const Settings& s = *chosen.settings;
    any_journal = any_journal || !s.journal.empty();
    say(entry.name + " (" + chosen.from + "): folder " + s.folder + ", home " +
        (s.home.empty() ? s.folder : s.home) + ", shell " +
        (s.shell.empty() ? entry.shell + " (its own)" : s.shell) + ", budget " + s.budget +
        ", journal " + (s.journal.empty() ? "syslog only" : s.journal + " and syslog"));
  }
  if (!SyslogListens() && !any_journal) {
    say("warning: nothing listens on /dev/log and no journal = file is set: the gate's start, "
        "grant and refusal lines would be lost");
    ++problems;
  }
  return problems == 0 ? 0 : 1;
}

int Gate(int argc, char** argv) {
  // Ctrl-C, Ctrl-\ and Ctrl-Z may no longer end or stop the gate. One
  // that comes before this line kills it, and with it the login.
  for (int sig : kBreakSignals) SetDisposition(sig, SIG_IGN);
  ResetSignals(true);
  // Whatever the caller left open is none of the gate's: it holds only the
  // files it opens itself.
  close_range(3, ~0U, 0);
  // Writes to a closed socket and past a size limit give errors, not death.
  SetDisposition(SIGPIPE, SIG_IGN);
  SetDisposition(SIGXFSZ, SIG_IGN);
  // No core of a process that holds every code (fs.suid_dumpable=2 would
  // write one), and no tracing by root's leave alone.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

  // The caller's environment is kept for the shell and read by nothing
  // else: the C library's own calls (the log's clock, for one) see none.
  const std::vector<std::string> caller = OriginalEnvironment();
  clearenv();

  OpenJournal();
  if (argc == 2 && std::string_view(argv[1]) == "--check-settings") return CheckSettings();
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

  // The group is what keeps the list, the records and the log from the
  // accounts: a gate without it (a copy, a traced start, an install
  // without the bit) has nothing to guard with.
  const gid_t lock_gid = getegid();
  const std::string group_text = ReadTextFile("/etc/group").value_or("");
  const std::optional<gid_t> named = LookUpGroup(group_text, kLockGroup);
  if (lock_gid == getgid() || !named || *named != lock_gid)
    return refuse(std::string("the gate does not hold its group ") + kLockGroup +
                  " (it must be installed setgid to it, and cannot be traced)");
  if (account.InGroup(lock_gid))
    return refuse(std::string("the account is a member of the gate's group ") + kLockGroup +
                  ", which no account may be");
  shared::LockGroup group;
  group.gid = lock_gid;
  group.name = kLockGroup;

  // A size limit would turn the guess record and the log off; the gate
  // takes the limits it needs as far as the hard ones allow and gives the
  // shell the caller's back.
  CallerLimits limits;
  for (size_t i = 0; i < std::size(kRaisedLimits); ++i)
    getrlimit(kRaisedLimits[i], &limits.limits[i]);
  if (limits.limits[0].rlim_max != RLIM_INFINITY)
    return refuse(
        "the file size limit is not unlimited (ulimit -H -f); the guess record and "
        "the log could not be written");
  for (size_t i = 0; i < std::size(kRaisedLimits); ++i) {
    rlimit raised = limits.limits[i];
    raised.rlim_cur = raised.rlim_max;
    setrlimit(kRaisedLimits[i], &raised);
  }

  std::string text;
  if (std::string reason = ReadSettingsFile(kSettingsPath, account, &text); !reason.empty())
    return refuse(reason);
  std::string error;
  const std::optional<SettingsFile> file = ReadSettingsText(text, &error);
  if (!file) return refuse(std::string("the settings ") + kSettingsPath + ": " + error);
  const std::string passwd_text = ReadTextFile("/etc/passwd").value_or("");
  std::vector<std::string> ignored;
  const ChosenSettings chosen =
      SettingsForAccount(*file, UsableSections(*file, passwd_text, group_text, &ignored),
                         account.name, group_text, [&](unsigned g) { return account.InGroup(g); });
  if (!chosen.settings)
    return refuse(std::string("the settings ") + kSettingsPath + " for the account (" +
                  chosen.from + "): " + chosen.error);
  const Settings* settings = &*chosen.settings;
  if (std::string reason = OpenJournalFile(settings->journal, account, group); !reason.empty())
    return refuse(reason);

  // Served: an account whose login shell is the gate, or one in the gated
  // group that sshd's ForceCommand sends here. Anyone else gets a refusal,
  // not a way to try the codes.
  const std::string self = ReadLink("/proc/self/exe");
  const bool shell_is_gate =
      !account.shell.empty() && !self.empty() && Resolved(account.shell) == self;
  bool in_gated_group = false;
  if (!settings->group.empty()) {
    const std::optional<gid_t> gated = LookUpGroup(group_text, settings->group);
    if (!gated) return refuse("the settings' group '" + settings->group + "' is unknown");
    in_gated_group = account.InGroup(*gated);
  }
  if (!shell_is_gate && !in_gated_group)
    return refuse(
        "the account is not a gated one (its login shell is not the gate, nor is it "
        "in the settings' group)");

  const Invocation invocation = JudgeInvocation(
      args, self, FindVariable(caller, "SSH_ORIGINAL_COMMAND"), settings->allowed_commands);
  if (invocation.kind == Invocation::Kind::kRefused) return refuse(invocation.reason);
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || !isatty(STDERR_FILENO))
    return refuse("standard input, output and error are not all a terminal");

  std::string folder;
  if (std::string reason = CheckFolderPath(settings->folder, "the lock's folder", account, &folder);
      !reason.empty())
    return refuse(reason);
  HeldFiles held;
  if (std::string reason = held.OpenLockFolder(folder, account, group); !reason.empty())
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
  // A lock the account can read is one the kernel lets the account trace
  // from its execve on: it must be run-only (0711).
  if (account.uid != 0 && faccessat(AT_FDCWD, lock.c_str(), R_OK, 0) == 0)
    return refuse("the lock '" + lock +
                  "' can be read by the account, so it could be traced; put it right with: "
                  "chmod 0711 " +
                  lock);

  std::string records;
  if (std::string reason =
          CheckFolderPath(settings->budget, "the guess records' folder", account, &records);
      !reason.empty())
    return refuse(reason);
  if (std::string reason = held.OpenRecord(records, account, group); !reason.empty())
    return refuse(reason);

  const std::vector<std::string> environment = LockEnvironment(caller, *settings, home, account);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
    return refuse(std::string("the lock cannot be talked to: ") + std::strerror(errno));
  const pid_t pid = StartLock(lock, folder, environment, pair[1]);
  close(pair[1]);
  if (pid < 0) {
    close(pair[0]);
    return refuse(std::string("the lock could not be run: ") + std::strerror(errno));
  }
  const ServiceEnd served = Serve(pair[0], held, int64_t{settings->guess_ms} * 1'000'000);
  close(pair[0]);
  const int status = served.refusal.empty() ? WaitForLock(pid) : EndLock(pid);
  if (status < 0)
    return refuse(std::string("the lock could not be waited for: ") + std::strerror(errno));
  if (!served.refusal.empty()) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return refuse(served.refusal);
    Journal(LOG_WARNING, "refused " + who + ": " + served.refusal);
    if (!held.missing()) Say("refused: " + served.refusal);
    return WIFEXITED(status) ? std::max(WEXITSTATUS(status), 1) : 128 + WTERMSIG(status);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const bool signalled = WIFSIGNALED(status);
    const int code = signalled ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    Journal(LOG_WARNING, "refused " + who + ": the lock ended " +
                             (signalled ? "by signal " + std::to_string(WTERMSIG(status))
                                        : "with exit code " + std::to_string(code)));
    return code;
  }
  // Exit code 0 is the lock's word only; the grant is the gate's.
  if (!served.granted)
    return refuse("the lock ended with exit code 0, but the gate granted nothing");

  Journal(LOG_NOTICE, "granted to " + who);
  CloseJournal();
  held.CloseAll();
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
  // Nothing of the gate's reaches the shell: no descriptor, no group, the
  // caller's limits.
  close_range(3, ~0U, 0);
  const gid_t gid = getgid();
  gid_t real = 0, effective = 0, saved = 0;
  if (setresgid(gid, gid, gid) != 0 || getresgid(&real, &effective, &saved) != 0 ||
      effective != gid || saved != gid) {
    Say("the gate's group cannot be dropped; no shell");
    return 1;
  }
  for (size_t i = 0; i < std::size(kRaisedLimits); ++i)
    setrlimit(kRaisedLimits[i], &limits.limits[i]);
  ResetSignals(false);
  execve(shell.c_str(), shell_argv.data(), envp.data());
  const int exec_error = errno;
  OpenJournal();
  Journal(LOG_ERR, "granted to " + who + ", but the shell " + shell +
                       " cannot be started: " + std::strerror(exec_error));
  Say("the shell " + shell + " cannot be started: " + std::strerror(exec_error));
  return 1;
}

}  // namespace
}  // namespace vormak::gate

int main(int argc, char** argv) { return vormak::gate::Gate(argc, argv); }
