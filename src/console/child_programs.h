// Child programs: a command line run through the command interpreter the
// environment names (COMSPEC), else through our own "\COMMAND.COM".
#pragma once

#include "console/texts.h"

namespace vormak {

struct Console;

// Runs the command and waits for it, the tones stopped first; "Illegal
// function call" past 124 characters or when the interpreter cannot be run,
// "Out of memory" when the system has no room for the child. False when
// our own interpreter ran nothing (it said why on the screen); an
// interpreter COMSPEC names is itself the program that ran.
bool RunCommand(Console& console, const Text& command, Where where = Where::current());

}  // namespace vormak
