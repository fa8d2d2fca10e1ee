#include "platform/posix/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace vormak::platform::signals {

namespace {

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

// The masks the waits hold; written once, by Install, before any wait.
sigset_t wait_mask;
sigset_t wait_mask_holding_resizes;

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
// The faults a thread causes itself: a blocked one kills the process
// without its handler, so these are never blocked, in any thread.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

bool IsFault(int sig) {
  return std::find(std::begin(kFaults), std::end(kFaults), sig) != std::end(kFaults);
}

void OnEnd(int sig) {
  if (end_signal == 0) end_signal = sig;
}

// An end request by a signal that is never blocked may come between a
// wait's look at the requests and the wait itself, which would then sleep
// through it. A SIGTERM sent to the process is blocked until the next wait,
// which it ends; its own handler leaves the first request as it is.
void OnUnblockedEnd(int sig) {
  const int saved = errno;
  OnEnd(sig);
  kill(getpid(), SIGTERM);
  errno = saved;
}

void OnResize(int) { resized = 1; }

void OnChild(int) { child_changed = 1; }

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
  // What a wait lets in, and what is blocked outside the waits.
  sigset_t handled;
  sigemptyset(&handled);
  sigset_t faults;
  sigemptyset(&faults);
  for (int sig : kFaults) sigaddset(&faults, sig);
  for (int sig : kIgnored) Handle(sig, SIG_IGN, 0);
  // No SA_RESTART: a wait that the request comes into returns EINTR
  // instead of waiting on, so that every wait ends on the request.
  for (int sig : kEnding) {
    Handle(sig, IsFault(sig) ? OnUnblockedEnd : OnEnd, 0);
    if (!IsFault(sig)) sigaddset(&handled, sig);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    Handle(sig, OnEnd, 0);
    sigaddset(&handled, sig);
  }
  // These only note a change that the wait's caller looks at.
  Handle(SIGWINCH, OnResize, SA_RESTART);
  Handle(SIGCHLD, OnChild, SA_RESTART);
  sigaddset(&handled, SIGWINCH);
  sigaddset(&handled, SIGCHLD);
  for (int sig : kCrashes) {
    struct sigaction action {};
    action.sa_sigaction = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigaction(sig, &action, nullptr);
  }
  sigset_t before;
  pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
  pthread_sigmask(SIG_BLOCK, &handled, &before);
  // A wait holds the mask the thread had, less the handled signals.
  wait_mask = before;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&handled, sig) == 1) sigdelset(&wait_mask, sig);
  wait_mask_holding_resizes = wait_mask;
  sigaddset(&wait_mask_holding_resizes, SIGWINCH);
}

const sigset_t* WaitMask(bool take_resizes) {
  return take_resizes ? &wait_mask : &wait_mask_holding_resizes;
}

int EndRequest() { return end_signal; }

Pending TakePending() {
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
