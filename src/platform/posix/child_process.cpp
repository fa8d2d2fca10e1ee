#include "platform/posix/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/posix/signals.h"

extern char** environ;

namespace vormak::platform {

namespace {

// A missed SIGCHLD (another part of the process may reap its own children)
// costs at most this long.
constexpr int kWaitPollMs = 500;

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

std::string FindExecutable(const std::string& program, int& err) {
  err = 0;
  if (program.empty()) {
    err = ENOENT;
    return {};
  }
  if (program.find('/') != std::string::npos)
    return Executable(program, err) ? program : std::string{};
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  int first_error = ENOENT;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty entry is the current directory.
    const std::string_view dir =
        end == start ? std::string_view(".")
                     : std::string_view(dirs).substr(start, end - start);
    std::string candidate;
    candidate.reserve(dir.size() + 1 + program.size());
    candidate.append(dir).append(1, '/').append(program);
    int candidate_error = 0;
    if (Executable(candidate, candidate_error)) return candidate;
    // A file that is there but cannot be run says more than a miss.
    if (first_error == ENOENT && candidate_error != ENOENT &&
        candidate_error != ENOTDIR)
      first_error = candidate_error;
    start = end + 1;
  }
  err = first_error;
  return {};
}

ChildOutcome RunChildProcess(const std::string& program,
                             const std::vector<std::string>& args,
                             ProgramFile file, int wake_fd,
                             const std::function<int()>& end_signal) {
  ChildOutcome outcome;
  const std::string path = FindExecutable(program, outcome.error);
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
    signals::ResetForChild();
    ExecProgram(path.c_str(), argv.data(), file);
    const int exec_error = errno;
    [[maybe_unused]] ssize_t ignored =
        write(status_pipe[1], &exec_error, sizeof exec_error);
    _exit(127);
  }
  close(status_pipe[1]);
  int exec_error = 0;
  ssize_t got;
  do {
    got = read(status_pipe[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  close(status_pipe[0]);
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    outcome.error = exec_error;
    return outcome;
  }
  outcome.started = true;

  bool passed_on = false;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (done == pid) {
      if (WIFSTOPPED(status)) {
        kill(pid, SIGCONT);
        continue;
      }
      if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) outcome.exit_status = 128 + WTERMSIG(status);
      return outcome;
    }
    if (done < 0 && errno != EINTR) return outcome;  // reaped elsewhere
    pollfd wake{wake_fd, POLLIN, 0};
    poll(&wake, wake_fd >= 0 ? 1 : 0, kWaitPollMs);
    const int sig = end_signal();
    if (sig != 0 && !passed_on) {
      kill(pid, sig);
      passed_on = true;
    }
  }
}

}  // namespace vormak::platform
