/* A process of the account that traces the gate from before its execve,
   as a program already running as the account can: it forks, the child
   asks to be traced and runs the program named, and the parent lets it and
   everything it starts run through every stop, passing signals on, until
   it ends. It ends as the program did (128 + the signal when killed), or
   with 3 when the kernel allows no tracing here at all. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s PROGRAM [ARG...]\n", argv[0]);
    return 2;
  }
  int ready[2];
  if (pipe(ready) != 0) return 2;
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    close(ready[0]);
    const char answer = ptrace(PTRACE_TRACEME, 0, 0, 0) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &answer, 1);
    close(ready[1]);
    if (answer != 'y') _exit(3);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  close(ready[1]);
  char answer = 'n';
  (void)!read(ready[0], &answer, 1);
  close(ready[0]);
  if (answer != 'y') {
    fprintf(stderr, "tracer: the kernel allows no tracing here\n");
    int status = 0;
    waitpid(child, &status, 0);
    return 3;
  }
  int options_set = 0;
  int code = 1;
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, __WALL);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;  // nothing traced is left
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (pid == child) code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    if (!options_set && pid == child) {
      /* The first stop is the execve's: from here on its children are
         traced too, as an attacker would want the lock. */
      ptrace(PTRACE_SETOPTIONS, pid, 0,
             PTRACE_O_TRACEEXEC | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE);
      options_set = 1;
    }
    const int sig = WSTOPSIG(status);
    /* An event stop, the exec's trap and a new child's first stop are the
       tracing's own; any other signal was meant for the program. */
    const int event = status >> 16;
    const int deliver =
        (event != 0 || sig == SIGTRAP || (sig == SIGSTOP && pid != child)) ? 0 : sig;
    ptrace(PTRACE_CONT, pid, 0, deliver);
  }
  return code;
}
