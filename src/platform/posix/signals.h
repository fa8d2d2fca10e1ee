// The signal dispositions of the lock.
//
// Every signal whose default would end the process is chosen on purpose.
// The break signals (SIGINT, SIGQUIT, SIGTSTP) and the job-control stops of
// a background terminal (SIGTTIN, SIGTTOU) are ignored: no key and no signal
// of the terminal may let the user past the lock. SIGPIPE and SIGXFSZ are
// ignored so that a closed output or a file at its size limit is an error
// return; SIGIO is never asked for. The rest (SIGTERM, SIGHUP, SIGUSR1,
// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSTKFLT, SIGPWR, SIGTRAP,
// SIGSYS and the real-time signals) are end requests: the handler notes the
// signal, and the program ends in order from inside a wait, never in the
// handler. SIGWINCH and SIGCHLD only note that they came.
//
// The signals the lock handles are blocked in every thread and come in only
// inside a wait, through the wait's own mask (WaitMask): the wait ends on
// them, with no descriptor of their own to watch, and the work between
// waits is never cut into. The faults a thread causes itself (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS) are never blocked,
// since a blocked one would kill the process without its handler; a
// SIGTRAP or SIGSYS sent from outside is an end request all the same, and
// its handler passes a blocked one on to the process so that the next wait
// ends on it. A crash signal silences the speaker and gives the terminal
// back as it was found; then a fault the kernel found ends the process with
// exit code 255, and a crash signal sent from outside is died of.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

namespace vormak::platform::signals {

// Sets every disposition above and blocks the handled signals in the
// calling thread, which every thread started later inherits. Called before
// the terminal library starts, so that it finds the break signals taken and
// installs no handlers of its own, and before any thread is started. Safe
// to call more than once.
void Install();

// The signal mask a wait holds (ppoll's): every handled signal comes in,
// so that the wait ends on it. Holding the size changes, SIGWINCH stays
// blocked: a size change already noted and not yet drawn is not noted
// again and again by a storm of them.
const sigset_t* WaitMask(bool take_resizes = true);

struct Pending {
  int end_signal = 0;  // the first end request's signal, 0 when none came
  bool resized = false;
  bool child_changed = false;
};
// What came since the last call. No system call: the handlers ran inside
// the waits.
Pending TakePending();
// The first end request's signal, 0 when none came: asked before every
// write to the terminal.
int EndRequest();

// What a crash handler restores on fd: the saved modes (when given) and
// bytes that make the cursor visible and the attributes normal. The bytes
// are copied; at most 256 are kept.
void SetCrashRestore(int fd, const termios* modes, std::string_view bytes);

// What a crash handler calls first, before the terminal: turns off a tone
// that is sounding, since nothing else will once the process is gone. It
// must be async-signal-safe; nullptr for none.
void SetCrashSilencer(void (*silence)());

// In a forked child before exec: every disposition back to its default and
// no signal blocked. Only async-signal-safe calls.
void ResetForChild();

}  // namespace vormak::platform::signals
