// The main thread's stack keeps every page a call ever reached, for the
// rest of the process. Opening the terminal reaches far deeper than the
// lock's passes ever do (the terminal library reads a description through
// a 32 kB buffer on the stack), so a lock that has opened its terminal
// gives those pages back before it starts to wait.
#pragma once

namespace vormak::platform {

// Gives back every page of the main thread's stack wholly below the
// caller's frame, but the one just under it, which the call itself stands
// in; they read as zeros when next reached. Stops at the first page that
// is not mapped, the gap the kernel keeps below the main stack. (Another
// thread's stack ends in a guard page that is mapped: this is for the main
// thread only.)
void GiveBackStackBelowCaller();

}  // namespace vormak::platform
