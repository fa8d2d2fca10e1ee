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
// signal and wakes any wait through a pipe, and the program ends in order
// from inside the wait, never in the handler. They interrupt a blocked call
// rather than restart it. SIGWINCH and SIGCHLD only note that they came. A
// crash signal silences the speaker and gives the terminal back as it was
// found; then a fault the kernel found ends the process with exit code 255,
// and a crash signal sent from outside is died of.
#pragma once

#include <termios.h>

#include <string_view>

namespace vormak::platform::signals {

// Sets every disposition above. Called before the terminal library starts,
// so that it finds the break signals taken and installs no handlers of its
// own. Safe to call more than once.
void Install();

// Readable when a signal has come since the last TakePending.
int WakeFd();

struct Pending {
  int end_signal = 0;  // the first end request's signal, 0 when none came
  bool resized = false;
  bool child_changed = false;
};
// What came since the last call; empties the wake pipe.
Pending TakePending();
// The first end request's signal, 0 when none came, without a system call:
// asked before every write to the terminal. The wake pipe is left as it is.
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
