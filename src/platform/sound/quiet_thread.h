// A speaker thread that never takes a signal meant for the program.
//
// The program's handlers note a signal and the main thread's waits act on
// it; a signal taken by a speaker thread would interrupt its device calls
// (ALSA does not retry them all) and wake no wait. So the thread starts
// with every signal blocked but those the processor raises for a fault in
// the thread itself, which must stay deliverable to crash it.
#pragma once

#include <signal.h>

#include <thread>
#include <utility>

namespace vormak::platform {

template <typename Body>
std::thread StartQuietThread(Body&& body) {
  sigset_t quiet;
  sigfillset(&quiet);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS})
    sigdelset(&quiet, sig);
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, &quiet, &before);
  // The new thread inherits the mask; the caller gets its own back even
  // when the thread cannot be started.
  struct Restore {
    sigset_t mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{before};
  return std::thread(std::forward<Body>(body));
}

}  // namespace vormak::platform
