// The access lock: the start-up screen, the access list, the recognition of
// a name and its code in the stream of keys, the grant and its log line, the
// idle gauge and the hand-off to the screen saver.
#pragma once

namespace vormak {

namespace lock {
struct Lock;
}

// The lock's variables back to their first values. The program hands this
// to StartProgram, which runs it at start and after every child program.
void ResetLock(lock::Lock& lock);

// Runs the lock's phases; ends the program inside (never returns). Behind
// the gate each load of the list, the first and every one after the screen
// saver, is the gate's, read and judged by it anew: a list or folder it
// finds an error in ends the lock with exit code 1, so that an edit made
// while the lock waits lets nobody in either.
[[noreturn]] void RunLock(lock::Lock& lock);

}  // namespace vormak
