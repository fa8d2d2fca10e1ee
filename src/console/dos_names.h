// DOS file names on a host whose names are case-sensitive and free in form.
// A program's name is first checked and put in its DOS form (upper case,
// every component shaped to 8.3); each component is then looked up in its
// host directory by that form. A host name stands for a DOS name only when
// the whole of it is that name in some letter case: "system.use",
// "SYSTEM.USE" and "System.Use" are one DOS name, while "NMS.DEF~",
// "NMS.DEF-old" and "system.use-20240101" (which DOS would cut to the same
// 8.3 form) are never taken for it -- a stale copy or an archive beside a
// file must not stand in for it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace vormak {

// The spellings the program's own files are documented and made under,
// given by the program above the console (the console knows no file of its
// own); a DOS name found in several spellings, or made anew, takes the one
// listed here.
using Spellings = std::span<const std::string_view>;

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

// Which of a directory's host names a DOS-form component stands for: among
// the names that are it in some letter case, the one among the program's
// documented spellings, else the first in byte order. The spelling the caller wrote plays no part,
// so that every caller -- the opens, the existence test, the command interpreter -- gets the same
// file for the same DOS name.
std::optional<std::string> MatchComponent(const std::vector<std::string>& host_names,
                                          const std::string& shaped, Spellings spellings);

// The host name a new file of that DOS name takes: its documented spelling,
// else the spelling given when it is the DOS name in some case, else the
// DOS form itself (so the new file is found again by the same name).
std::string NameForNewFile(const std::string& given, const std::string& shaped,
                           Spellings spellings);

// A folder held open by the file system, given back when this goes.
class HeldFolder {
 public:
  HeldFolder() = default;
  HeldFolder(platform::FileSystem& files, int handle) : files_(&files), handle_(handle) {}
  HeldFolder(HeldFolder&& other) noexcept
      : files_(other.files_), handle_(std::exchange(other.handle_, -1)) {}
  HeldFolder& operator=(HeldFolder&& other) noexcept;
  ~HeldFolder() { Release(); }

  int handle() const { return handle_; }
  explicit operator bool() const { return handle_ >= 0; }

 private:
  void Release();
  platform::FileSystem* files_ = nullptr;
  int handle_ = -1;
};

struct HostLookup {
  enum class Outcome {
    kFound,
    kMissingFile,       // every directory found, the last component is not
    kMissingDirectory,  // a directory on the way is missing or not one
    kFailed,            // the host refused to show a directory (err)
  };
  Outcome outcome = Outcome::kFailed;
  // The host path found, or for kMissingFile the path a new file takes: its
  // directory and NameForNewFile.
  std::string path;
  int err = 0;
  // For kFound and kMissingFile: the folder of the last component, held
  // open, and the entry's name in it (the new file's for kMissingFile).
  // Empty when the name ends in "." or "..".
  HeldFolder folder;
  std::string name;
  // For kFound: the entry as the lookup saw it, a link not followed.
  platform::FileStatus status;
};

// Finds a parsed name on the host, relative names from the file system's
// current directory.
HostLookup FindOnHost(platform::FileSystem& files, Spellings spellings, const DosName& name);

// Finds one component in a host folder by the same rule.
HostLookup FindInFolder(platform::FileSystem& files, Spellings spellings, const std::string& folder,
                        const std::string& given, const std::string& shaped);

}  // namespace vormak
