// Running a child program and waiting for its end.
//
// The child starts with every signal at its default disposition and none
// blocked, whatever the lock has set for itself. Whether it could be started
// at all is told through a pipe that closes on exec, so that a program that
// is missing or not executable is reported with its errno instead of as a
// child that ended with 127. On the lock's terminal the child runs as a job
// of its own, the terminal's foreground group, so that the terminal's break
// and stop keys reach it and never the lock. A child stopped by a signal is
// continued at once, its whole group: the lock must never wait for ever on
// a child that nobody can resume. The child gets none of the lock's
// descriptors beyond the standard three, whatever opened them.
#pragma once

#include <signal.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace vormak::platform {

// The file that would be executed for program: program itself when it names
// a path, else the first executable of that name in search_path (the PATH
// setting; /usr/local/bin:/usr/bin:/bin when it has none). Empty and err set
// when there is none.
std::string FindExecutable(const std::string& program,
                           const std::optional<std::string>& search_path, int& err);

// Runs program with args (args[0] its own name, looked for in search_path as
// FindExecutable does) and the process's environment and waits for its end. With
// ProgramFile::kPlainFileOnly a program that is a symbolic link by the time it is started is
// refused (ELOOP) instead of run. The wait holds wait_mask, so that the program's signals end it;
// end_signal() is asked after every wake-up, and once it tells of an end request the child's job
// gets SIGTERM (and
// SIGCONT), then SIGKILL a second later, so that an end request ends the child first and is
// honoured by the caller afterwards. terminal_fd (-1: none) is the terminal the job is given while
// it runs, when the lock's own group has it; it is the lock's again when this returns.
// working_folder (-1: the lock's own) is a descriptor of the folder the child starts in.
ChildOutcome RunChildProcess(const std::string& program, const std::vector<std::string>& args,
                             ProgramFile file, const std::optional<std::string>& search_path,
                             const sigset_t* wait_mask, const std::function<int()>& end_signal,
                             int terminal_fd, int working_folder = -1);

// Ends every child the process still has once the program it ran has
// returned: with the process a child subreaper, these are also whatever that
// program started and left behind, on the terminal the next user types on.
// Each gets SIGHUP (and SIGCONT), the ones still there a moment later
// SIGKILL, and all are reaped; a process the kernel cannot end is left
// after a bounded wait.
void EndLeftoverChildren();

}  // namespace vormak::platform
