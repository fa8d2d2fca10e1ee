// What keeps the lock's own account out of the running lock.
#pragma once

namespace vormak::platform {

// Makes the process not dumpable: another process of the same account (a
// session already let in, say) can no longer attach to it with ptrace, read
// or write its memory through /proc, or take a core of it, whatever the
// kernel's ptrace scope. Only root still can. Called once at start, before
// anything of the access list is read.
void CloseToOtherProcesses();

}  // namespace vormak::platform
