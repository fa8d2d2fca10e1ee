#include "platform/posix/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/posix/signals.h"
#include "shared/bounded_lock.h"

extern char** environ;

namespace vormak::platform {

namespace {

// Where the kernel gives no process descriptor, a missed SIGCHLD (another
// part of the process may reap its own children) costs at most this long.
constexpr int64_t kWaitPollNs = 500'000'000;
// An ended wait gives the child's job this long to end on SIGTERM before
// it is killed.
constexpr int64_t kGraceNs = 1'000'000'000;
// What a child left behind has to end on SIGHUP before it is killed, and
// how long the killed are waited for before they are left to the kernel.
constexpr int64_t kLeftoverGraceNs = 300'000'000;
constexpr int64_t kLeftoverKillWaitNs = 2'000'000'000;
constexpr long kLeftoverPollNs = 10'000'000;

// The child as a job of its own, as a job-control shell starts one: its own
// process group, made the terminal's foreground group, so that the
// terminal's break and stop keys reach it and not the lock. Called on both
// sides of the fork, whichever runs first. In the child it runs before the
// signals are reset, while SIGTTOU is still ignored: a background group may
// then take the terminal.
void MakeForegroundJob(int terminal_fd, pid_t pid) {
  setpgid(pid, pid);
  tcsetpgrp(terminal_fd, pid);
}

// The terminal's foreground group is the lock's own, so there is a job to
// hand over and take back; -1 otherwise (no terminal, or not in charge).
int JobTerminal(int terminal_fd) {
  if (terminal_fd < 0) return -1;
  const pid_t foreground = tcgetpgrp(terminal_fd);
  return foreground > 0 && foreground == getpgrp() ? terminal_fd : -1;
}

// A descriptor that becomes readable when pid ends; -1 where the kernel
// has none to give.
int OpenProcessDescriptor(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// In the child: every descriptor from 3 on is closed but keep, whatever
// the lock's libraries opened without close-on-exec.
void CloseDescriptorsBut(int keep) {
  const auto close_range = [](unsigned first, unsigned last) {
    if (first > last) return;
    if (syscall(SYS_close_range, first, last, 0) == 0) return;
    // A kernel without close_range: one by one, up to the limit.
    const long limit = sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd <= last && fd < limit; ++fd) close(static_cast<int>(fd));
  };
  const auto kept = static_cast<unsigned>(keep);
  close_range(3, kept - 1);
  close_range(kept + 1, ~0U);
}

// The process's children as the kernel lists them (a child subreaper's
// include what its children's children left when they ended).
std::vector<pid_t> Children() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char stat[512];
    const ssize_t n = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (n <= 0) continue;
    stat[n] = '\0';
    // "pid (name) state ppid ...": the name may hold anything, even ") ".
    const char* after_name = std::strrchr(stat, ')');
    if (after_name == nullptr) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(after_name + 1, " %c %ld", &state, &parent) == 2 && parent == self)
      found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

bool Executable(const std::string& path, int& err) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    err = errno;
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    err = EACCES;
    return false;
  }
  if (access(path.c_str(), X_OK) != 0) {
    err = errno;
    return false;
  }
  return true;
}

// Runs path in place of the child, the last component not followed when it
// must be a plain file. The path is absolute or relative to the working
// directory, never to a descriptor, so that a "#!" script's interpreter can
// open it by the same name. Returns only on failure.
void ExecProgram(const char* path, char* const argv[], ProgramFile file) {
  if (file == ProgramFile::kPlainFileOnly) {
    syscall(SYS_execveat, AT_FDCWD, path, argv, environ, AT_SYMLINK_NOFOLLOW);
    // A kernel without execveat: the caller's check just before stands.
    if (errno != ENOSYS) return;
  }
  execve(path, argv, environ);
}

}  // namespace

std::string FindExecutable(const std::string& program,
                           const std::optional<std::string>& search_path, int& err) {
  err = 0;
  if (program.empty()) {
    err = ENOENT;
    return {};
  }
  if (program.find('/') != std::string::npos)
    return Executable(program, err) ? program : std::string{};
  const std::string dirs = search_path.value_or("/usr/local/bin:/usr/bin:/bin");
  int first_error = ENOENT;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty entry is the current directory.
    const std::string_view dir =
        end == start ? std::string_view(".") : std::string_view(dirs).substr(start, end - start);
    std::string candidate;
    candidate.reserve(dir.size() + 1 + program.size());
    candidate.append(dir).append(1, '/').append(program);
    int candidate_error = 0;
    if (Executable(candidate, candidate_error)) return candidate;
    // A file that is there but cannot be run says more than a miss.
    if (first_error == ENOENT && candidate_error != ENOENT && candidate_error != ENOTDIR)
      first_error = candidate_error;
    start = end + 1;
  }
  err = first_error;
  return {};
}

ChildOutcome RunChildProcess(const std::string& program, const std::vector<std::string>& args,
                             ProgramFile file, const std::optional<std::string>& search_path,
                             const sigset_t* wait_mask, const std::function<int()>& end_signal,
                             int terminal_fd, int working_folder) {
  ChildOutcome outcome;
  const int job_terminal = JobTerminal(terminal_fd);
  const std::string path = FindExecutable(program, search_path, outcome.error);
  if (path.empty()) return outcome;

  // Everything the child needs is built before the fork: after it, the child
  // may only make async-signal-safe calls.
  std::vector<std::string> arg_storage = args;
  if (arg_storage.empty()) arg_storage.push_back(program);
  std::vector<char*> argv;
  for (std::string& arg : arg_storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int status_pipe[2];
  if (pipe2(status_pipe, O_CLOEXEC) != 0) {
    outcome.error = errno;
    return outcome;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    outcome.error = errno;
    close(status_pipe[0]);
    close(status_pipe[1]);
    return outcome;
  }
  if (pid == 0) {
    if (job_terminal >= 0) MakeForegroundJob(job_terminal, getpid());
    signals::ResetForChild();
    int exec_error = 0;
    if (working_folder < 0 || fchdir(working_folder) == 0) {
      CloseDescriptorsBut(status_pipe[1]);
      ExecProgram(path.c_str(), argv.data(), file);
      exec_error = errno;
    } else {
      exec_error = errno;
    }
    [[maybe_unused]] ssize_t ignored = write(status_pipe[1], &exec_error, sizeof exec_error);
    _exit(127);
  }
  if (job_terminal >= 0) MakeForegroundJob(job_terminal, pid);
  // The job's group, for the signals that go to all of it; the child alone
  // when it has no group of its own.
  const pid_t job = job_terminal >= 0 ? -pid : pid;
  close(status_pipe[1]);
  int exec_error = 0;
  ssize_t got;
  do {
    got = read(status_pipe[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  close(status_pipe[0]);
  // The terminal is the lock's again whatever the child did, before the
  // caller sets its modes (SIGTTOU is ignored, so a background lock may).
  const auto take_back = [&] {
    if (job_terminal >= 0) tcsetpgrp(job_terminal, getpgrp());
  };
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    take_back();
    outcome.error = exec_error;
    return outcome;
  }
  outcome.started = true;

  // The child's end wakes the wait by itself, whoever reaps the SIGCHLD.
  const int ended_fd = OpenProcessDescriptor(pid);
  const auto done_waiting = [&] {
    if (ended_fd >= 0) close(ended_fd);
    take_back();
  };
  int64_t kill_at = 0;  // once the job was asked to end: when it is killed
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (done == pid) {
      // A stopped job (Ctrl-Z at the saver, a stop signal to its group) is
      // continued whole: nobody else can resume it.
      if (WIFSTOPPED(status)) {
        kill(job, SIGCONT);
        continue;
      }
      if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) outcome.exit_status = 128 + WTERMSIG(status);
      done_waiting();
      return outcome;
    }
    if (done < 0 && errno != EINTR) {  // reaped elsewhere
      done_waiting();
      return outcome;
    }
    // With a process descriptor the wait needs no time limit of its own;
    // the kill's moment is one once the job was asked to end. A stop of the
    // job (SIGCHLD) and an end request come in through the mask.
    int64_t wait_ns = ended_fd >= 0 ? INT64_MAX : kWaitPollNs;
    if (kill_at != 0 && kill_at != INT64_MAX)
      wait_ns = std::clamp<int64_t>(kill_at - shared::MonotonicNs(), 0, wait_ns);
    const timespec timeout{static_cast<time_t>(wait_ns / 1'000'000'000),
                           static_cast<long>(wait_ns % 1'000'000'000)};
    pollfd ended{ended_fd, POLLIN, 0};
    ppoll(&ended, ended_fd >= 0 ? 1 : 0, wait_ns == INT64_MAX ? nullptr : &timeout, wait_mask);
    // The signals' notes are taken every time, also once the job was asked
    // to end.
    const int end_request = end_signal();
    if (kill_at == 0 && end_request != 0) {
      // The lock is asked to end: the job goes first, stopped or not.
      kill(job, SIGTERM);
      kill(job, SIGCONT);
      kill_at = shared::MonotonicNs() + kGraceNs;
    } else if (kill_at != 0 && shared::MonotonicNs() >= kill_at) {
      kill(job, SIGKILL);
      kill_at = INT64_MAX;
    }
  }
}

void EndLeftoverChildren() {
  int64_t kill_at = 0;
  int64_t give_up = 0;
  std::vector<pid_t> hung_up;
  for (;;) {
    // Whatever has ended is reaped; no child at all is the end of it.
    pid_t reaped = 0;
    while ((reaped = waitpid(-1, nullptr, WNOHANG)) > 0) {
    }
    if (reaped < 0 && errno == ECHILD) return;
    const int64_t now = shared::MonotonicNs();
    if (kill_at == 0) {
      kill_at = now + kLeftoverGraceNs;
      give_up = kill_at + kLeftoverKillWaitNs;
    }
    if (now >= give_up) return;
    const bool killing = now >= kill_at;
    for (const pid_t child : Children()) {
      if (killing) {
        kill(child, SIGKILL);
      } else if (std::find(hung_up.begin(), hung_up.end(), child) == hung_up.end()) {
        // As a closed terminal would: the hang-up, and a stopped one
        // continued so that it can act on it.
        kill(child, SIGHUP);
        kill(child, SIGCONT);
        hung_up.push_back(child);
      }
    }
    const timespec pause{0, kLeftoverPollNs};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace vormak::platform
