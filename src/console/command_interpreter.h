// Our own command interpreter: what "\COMMAND.COM" stands for when the
// environment names no other. It carries out one command line the way the
// DOS interpreter does for "/C": the first word names a program, found as
// WORD.COM, WORD.EXE, then WORD.BAT (any letter case) in the current
// directory and then in each directory of PATH; the rest of the line,
// split on blanks, becomes its arguments. There is no shell in between; a
// batch file runs through /bin/sh.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/texts.h"
#include "platform/host.h"

namespace vormak {

struct Console;

struct ProgramCall {
  std::string program;
  std::vector<std::string> args;  // args[0] is the program itself
};

// The program and arguments the command line names; nullopt when its first
// word names nothing that can be run (or the line is blank).
std::optional<ProgramCall> ResolveCommand(Console& console, const Text& command_line);

// Runs what the command line names and waits for it. When nothing is found
// it says "Bad command or file name", and when the program found cannot be
// run (no right to run it, not a program Linux can run, no room for one
// more process) it says why, on the screen; either way the line counts as
// carried out, and started is false: no program ran.
platform::ChildOutcome InterpretCommand(Console& console, const Text& command_line);

}  // namespace vormak
