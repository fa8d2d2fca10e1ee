// The lock's signals come in only inside its waits, through the wait's
// mask: a request sent while the lock works is held, and ends the next wait
// at once, whichever signal it is. Each case runs in a child of its own,
// since the dispositions and the mask are the process's.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/posix/signals.h"

namespace vormak::platform {
namespace {

// Longer than any wait that a signal ends, on a machine however loaded.
constexpr timespec kLongWait{10, 0};
constexpr timespec kShortWait{0, 50'000'000};

// What a child found; the bits of its exit code.
enum Finding : int {
  kNotedBeforeTheWait = 1,  // the handler ran outside a wait
  kWaitNotEnded = 2,        // the wait slept its whole time
  kNotNoted = 4,            // the wait ended, the request was not noted
  kFaultBlocked = 8,        // a fault signal is blocked
};

// Runs body in a child after Install (started with the mask given, if
// any) and returns its findings, or -1 when the child did not exit.
template <typename Body>
int InChild(Body body, const sigset_t* start_mask = nullptr) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (start_mask != nullptr) pthread_sigmask(SIG_SETMASK, start_mask, nullptr);
    signals::Install();
    _exit(body());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Whether ppoll with mask ended on a signal before its time.
bool WaitEndsOnASignal(const timespec& wait, const sigset_t* mask) {
  return ppoll(nullptr, 0, &wait, mask) < 0 && errno == EINTR;
}

TEST(SignalsTest, AnEndRequestSentDuringTheWorkEndsTheNextWait) {
  struct Case {
    const char* name;
    int sig;
  };
  // SIGTRAP and SIGSYS are never blocked (a fault of the thread itself
  // must reach its handler): they are noted at once and still end the
  // next wait.
  for (const Case& c : {Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}, Case{"SIGUSR1", SIGUSR1},
                        Case{"SIGPWR", SIGPWR}, Case{"SIGRTMIN+2", SIGRTMIN + 2},
                        Case{"SIGTRAP", SIGTRAP}, Case{"SIGSYS", SIGSYS}}) {
    SCOPED_TRACE(c.name);
    const bool held = c.sig != SIGTRAP && c.sig != SIGSYS;
    const int found = InChild([&] {
      int findings = 0;
      kill(getpid(), c.sig);
      if (held && signals::EndRequest() != 0) findings |= kNotedBeforeTheWait;
      if (!WaitEndsOnASignal(kLongWait, signals::WaitMask())) findings |= kWaitNotEnded;
      if (signals::TakePending().end_signal != c.sig) findings |= kNotNoted;
      return findings;
    });
    EXPECT_EQ(found, 0);
  }
}

TEST(SignalsTest, AHeldSizeChangeWaitsForAWaitThatTakesIt) {
  const int found = InChild([] {
    int findings = 0;
    kill(getpid(), SIGWINCH);
    if (WaitEndsOnASignal(kShortWait, signals::WaitMask(false))) findings |= kNotedBeforeTheWait;
    if (signals::TakePending().resized) findings |= kNotedBeforeTheWait;
    if (!WaitEndsOnASignal(kLongWait, signals::WaitMask(true))) findings |= kWaitNotEnded;
    if (!signals::TakePending().resized) findings |= kNotNoted;
    return findings;
  });
  EXPECT_EQ(found, 0);
}

// Outside the waits the faults a thread causes itself stay deliverable,
// whatever mask the process was started with: blocked, a fault would end
// the process without its handler, the terminal left raw.
TEST(SignalsTest, TheFaultsAreNeverBlocked) {
  sigset_t all;
  sigfillset(&all);
  const int found = InChild(
      [] {
        sigset_t now;
        pthread_sigmask(SIG_BLOCK, nullptr, &now);
        int findings = 0;
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS})
          if (sigismember(&now, sig) == 1) findings |= kFaultBlocked;
        return findings;
      },
      &all);
  EXPECT_EQ(found, 0);
}

}  // namespace
}  // namespace vormak::platform
