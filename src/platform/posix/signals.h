// The signal dispositions of the lock.
//
// The break signals (SIGINT, SIGQUIT, SIGTSTP) and the job-control stops of
// a background terminal (SIGTTIN, SIGTTOU) are ignored: no key and no signal
// of the terminal may let the user past the lock. SIGPIPE is ignored so that
// a closed output is an error return. SIGTERM and SIGHUP, SIGWINCH and
// SIGCHLD only note that they came and wake any wait through a pipe; the
// program acts on them later, from inside a wait, never in the handler. A
// crash signal gives the terminal back as it was found before the process
// dies of it.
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
  int end_signal = 0;  // SIGTERM or SIGHUP, 0 when none came
  bool resized = false;
  bool child_changed = false;
};
// What came since the last call; empties the wake pipe.
Pending TakePending();

// What a crash handler restores on fd: the saved modes (when given) and
// bytes that make the cursor visible and the attributes normal. The bytes
// are copied; at most 256 are kept.
void SetCrashRestore(int fd, const termios* modes, std::string_view bytes);

// In a forked child before exec: every disposition back to its default and
// no signal blocked. Only async-signal-safe calls.
void ResetForChild();

}  // namespace vormak::platform::signals
