// The access lock: the start-up screen, the access list, the recognition of
// a name and its code in the stream of keys, the grant and its log line, the
// idle gauge and the hand-off to the screen saver.
#pragma once

namespace vormak {

// The lock's variables back to their first values. The program hands this
// to StartProgram, which runs it at start and after every child program.
void ResetLock();

// Runs the lock's phases; ends the program inside (never returns).
[[noreturn]] void RunLock();

}  // namespace vormak
