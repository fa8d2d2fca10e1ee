// The lock's own files, each named once: the lock, its check, the gate and
// the console's choice of spelling all take them from here. A name is one
// DOS name, so the letter case the lock asks in plays no part in what is
// found; the spellings here are the ones the files are documented and made
// under. The texts the screen and the checks show keep their own wording.
#pragma once

#include <string_view>

namespace vormak::shared {

// The access list, read at every start.
inline constexpr std::string_view kListFile = "NMS.DEF";
// The log each grant is appended to while the list's switch is 1.
inline constexpr std::string_view kLogFile = "system.use";
// The screen saver, run at the idle limit as a command of that name; the
// command interpreter takes any of its three kinds.
inline constexpr std::string_view kSaverFile = "idle.exe";
inline constexpr std::string_view kSaverCommand = "idle";
inline constexpr std::string_view kSaverFiles[] = {kSaverFile, "idle.com", "idle.bat"};

// The spellings a new or found file of one of those names is given.
inline constexpr std::string_view kDocumentedSpellings[] = {kListFile, kLogFile, kSaverFile};

}  // namespace vormak::shared
