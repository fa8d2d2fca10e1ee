// Sequential text files with the DOS line rules: lines end at a carriage
// return (a following line feed is dropped), code 0 bytes vanish, a Ctrl-Z
// ends the file, written lines end in CR LF. Files are known by number (1 to
// 255) and by DOS names, found as whole names in any letter case on the
// host's file system; only regular files are opened, never through a link.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "console/texts.h"
#include "platform/file_system.h"

namespace vormak {

struct Console;

// mode: "I" input, "O" output, "A" append, "R" random, "B" binary (first
// character, any case).
// The file error an append that failed with err reports (an append made by
// another program for the lock, the gate's of the log).
int AppendErrorFor(int err);
void OpenFile(Console& console, const Text& mode, int number, const Text& name,
              Where where = Where::current());
Text ReadLine(Console& console, int number, Where where = Where::current());
// -1 (true) or 0 (false).
int16_t AtEndOfFile(Console& console, int number, Where where = Where::current());
void WriteLine(Console& console, int number, const Text& text, Where where = Where::current());
void CloseFile(Console& console, std::initializer_list<int> numbers,
               Where where = Where::current());
inline void CloseFile(Console& console, int number, Where where = Where::current()) {
  CloseFile(console, {number}, where);
}
void CloseAllFiles(Console& console);

// The open-for-reading test behind the lock's existence tests: true when the
// named file (DOS name rules, whole-name lookup) is a regular file, not a
// link, that opens for reading. Raises an error only when the question has
// no answer: the folder is gone (76) or no descriptor is left (67).
bool CanOpenForReading(Console& console, const Text& name);

// The host path a DOS name stands for, for programs that hand names on (the
// command interpreter). Empty when the name is invalid.
std::string HostPathForDosName(Console& console, const Text& name);

// Program start and state reset: no file open.
void ResetFiles(Console& console);

}  // namespace vormak
