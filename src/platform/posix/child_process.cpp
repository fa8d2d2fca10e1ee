#include "platform/posix/child_process.h"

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
#include <cstdlib>
#include <string_view>

#include "platform/posix/signals.h"

extern char** environ;

namespace vormak::platform {

namespace {

// A missed SIGCHLD (another part of the process may reap its own children)
// costs at most this long.
constexpr int kWaitPollMs = 500;
// An ended wait gives the child's job this long to end on SIGTERM before
// it is killed.
constexpr int64_t kGraceNs = 1'000'000'000;

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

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
                             int wake_fd, const std::function<int()>& end_signal, int terminal_fd,
                             int working_folder) {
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
      take_back();
      return outcome;
    }
    if (done < 0 && errno != EINTR) {  // reaped elsewhere
      take_back();
      return outcome;
    }
    int timeout_ms = kWaitPollMs;
    if (kill_at != 0)
      timeout_ms = static_cast<int>(
          std::clamp<int64_t>((kill_at - MonotonicNs()) / 1'000'000 + 1, 0, kWaitPollMs));
    pollfd wake{wake_fd, POLLIN, 0};
    poll(&wake, wake_fd >= 0 ? 1 : 0, timeout_ms);
    if (kill_at == 0 && end_signal() != 0) {
      // The lock is asked to end: the job goes first, stopped or not.
      kill(job, SIGTERM);
      kill(job, SIGCONT);
      kill_at = MonotonicNs() + kGraceNs;
    } else if (kill_at != 0 && MonotonicNs() >= kill_at) {
      kill(job, SIGKILL);
      kill_at = INT64_MAX;
    }
  }
}

}  // namespace vormak::platform
