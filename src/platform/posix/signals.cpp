#include "platform/posix/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace vormak::platform::signals {

namespace {

int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t end_signal = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t child_changed = 0;

// Read by the crash handler only; written before any crash can matter.
int crash_fd = -1;
bool crash_has_modes = false;
termios crash_modes{};
char crash_bytes[256];
size_t crash_length = 0;
std::atomic<void (*)()> crash_silencer{nullptr};

// The break keys and the stops of a background terminal, and the signals
// that stand for an error a call returns anyway: a closed pipe (EPIPE), a
// file past the size limit (EFBIG), and input readiness, which the lock
// never asks to be told of by signal.
constexpr int kIgnored[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGXFSZ, SIGIO};
// Someone or something asks the process to end: it ends in order, with the
// terminal given back. A timer nobody set, a CPU limit, a power failure, a
// trap or a bad system call are no reason to leave a raw terminal behind.
constexpr int kEnding[] = {SIGTERM, SIGHUP,  SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM,
                           SIGPROF, SIGXCPU, SIGSTKFLT, SIGPWR,  SIGTRAP, SIGSYS};
constexpr int kCrashes[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void Wake() {
  const int saved = errno;
  const char byte = 0;
  // The pipe does not block; when it is full a wake-up is pending anyway.
  [[maybe_unused]] ssize_t ignored = write(wake_pipe[1], &byte, 1);
  errno = saved;
}

void OnEnd(int sig) {
  if (end_signal == 0) end_signal = sig;
  Wake();
}

void OnResize(int) {
  resized = 1;
  Wake();
}

void OnChild(int) {
  child_changed = 1;
  Wake();
}

void Default(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// The exit code of a low-level fault.
constexpr int kExitFault = 255;

void OnCrash(int sig, siginfo_t* info, void*) {
  // The speaker's own thread goes with the process: a tone it switched on
  // would sound on after it.
  if (void (*silence)() = crash_silencer.load()) silence();
  if (crash_fd >= 0) {
    if (crash_has_modes) tcsetattr(crash_fd, TCSANOW, &crash_modes);
    [[maybe_unused]] ssize_t ignored = write(crash_fd, crash_bytes, crash_length);
  }
  // A fault the kernel found in the program (a bad address, say, inside a
  // library reading a broken description) is the program's low-level
  // fault and ends it with that exit code. A crash signal someone sent,
  // or an abort, is died of, so that the sender sees it taken; it is
  // delivered once this handler returns.
  if (info != nullptr && info->si_code > 0) _exit(kExitFault);
  Default(sig);
  raise(sig);
}

void Handle(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

}  // namespace

void Install() {
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    wake_pipe[0] = wake_pipe[1] = -1;
  // A blocked signal would never reach its handler.
  sigset_t unblock;
  sigemptyset(&unblock);
  for (int sig : kIgnored) Handle(sig, SIG_IGN, 0);
  // No SA_RESTART: a call that blocks when the request comes returns EINTR
  // instead of blocking on, so that every wait ends on the request.
  for (int sig : kEnding) {
    Handle(sig, OnEnd, 0);
    sigaddset(&unblock, sig);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    Handle(sig, OnEnd, 0);
    sigaddset(&unblock, sig);
  }
  // These only note a change that the next wait looks at.
  Handle(SIGWINCH, OnResize, SA_RESTART);
  Handle(SIGCHLD, OnChild, SA_RESTART);
  sigaddset(&unblock, SIGWINCH);
  sigaddset(&unblock, SIGCHLD);
  for (int sig : kCrashes) {
    struct sigaction action {};
    action.sa_sigaction = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigaction(sig, &action, nullptr);
    sigaddset(&unblock, sig);
  }
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

int WakeFd() { return wake_pipe[0]; }

int EndRequest() { return end_signal; }

Pending TakePending() {
  char sink[64];
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], sink, sizeof sink) > 0) {
  }
  Pending pending;
  pending.end_signal = end_signal;
  pending.resized = resized != 0;
  pending.child_changed = child_changed != 0;
  resized = 0;
  child_changed = 0;
  // The end request stays: it is honoured once, and asking again tells the
  // same.
  return pending;
}

void SetCrashRestore(int fd, const termios* modes, std::string_view bytes) {
  crash_length = std::min(bytes.size(), sizeof crash_bytes);
  if (crash_length > 0) std::memcpy(crash_bytes, bytes.data(), crash_length);
  crash_has_modes = modes != nullptr;
  if (modes) crash_modes = *modes;
  crash_fd = fd;
}

void SetCrashSilencer(void (*silence)()) { crash_silencer.store(silence); }

void ResetForChild() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    Default(sig);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace vormak::platform::signals
