// DOS file names on a host whose names are case-sensitive and free in form.
// A program's name is first checked and put in its DOS form (upper case,
// every component shaped to 8.3); each component is then looked up in its
// host directory by that form, so "system.use", "SYSTEM.USE" and
// "System.Use" are the same DOS name and find whichever of them exists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace vormak {

// Longest completed name, drive and root included ("C:\...").
inline constexpr size_t kMaxDosNameLength = 129;

struct DosName {
  // Starts at the root (a leading "\" or "/") rather than at the current
  // directory.
  bool absolute = false;
  // Each component as the program wrote it and in its DOS form; "." and
  // ".." stay as they are in both.
  std::vector<std::string> given;
  std::vector<std::string> shaped;
};

// The DOS form of one component: upper case, a point put before the ninth
// character of a long name without one, the name cut to 8 and the extension
// to 3, a trailing point dropped. Nothing when the component cannot be a
// DOS name (wildcards, control characters, reserved punctuation, two
// points, an empty name).
std::optional<std::string> ShapeComponent(std::string_view component);

// Checks and splits a whole name ("C:" prefix allowed and ignored, "\" and
// "/" both separate components). Nothing when the name breaks the DOS
// naming rules.
std::optional<DosName> ParseDosName(std::string_view name);

// Which of a directory's host names a component stands for: the name
// exactly as the program wrote it if present, otherwise the first in byte
// order whose DOS form is the component's.
std::optional<std::string> MatchComponent(
    const std::vector<std::string>& host_names, const std::string& given,
    const std::string& shaped);

struct HostLookup {
  enum class Outcome {
    kFound,
    kMissingFile,       // every directory found, the last component is not
    kMissingDirectory,  // a directory on the way is missing or not one
    kFailed,            // the host refused to show a directory (err)
  };
  Outcome outcome = Outcome::kFailed;
  // The host path found, or for kMissingFile the path a new file takes: its
  // directory and the last component as the program wrote it.
  std::string path;
  int err = 0;
};

// Finds a parsed name on the host, relative names from the file system's
// current directory.
HostLookup FindOnHost(platform::FileSystem& files, const DosName& name);

}  // namespace vormak
