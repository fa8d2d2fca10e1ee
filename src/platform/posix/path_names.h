// Paths named on the command line, taken apart and put together by their
// text alone, as the shell names them, and looked up on the disk only
// where a caller asks. The program reads no path any other way, so it
// needs no C++ file-system library, whose code and tables (locales and
// conversions among them) would be relocated into every lock at start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vormak::platform {

// The folder part of a path: all before its last name with the slashes
// between them, "/" for a name in the root, empty for a bare name; a path
// of slashes only is its own folder. "a/b" and "a/b/" name "a" and "a/b".
std::string FolderOf(std::string_view path);

// The last name of a path; empty when the path ends in a slash.
std::string NameOf(std::string_view path);

// The plain file name `name` in `folder`, without "." steps, "name/.."
// pairs or doubled slashes ("..", which climbs above the root, dropped
// there), as "./a/../b" and "NMS.DEF" give "b/NMS.DEF"; a root written
// as slashes alone is kept as written.
std::string NormalPathIn(std::string_view folder, std::string_view name);

// Whether path names a folder, links followed.
bool IsFolder(const std::string& path);

// The path with every link and "." and ".." step resolved, from the
// current folder; none when it does not lead to anything.
std::optional<std::string> RealPathOf(const std::string& path);

}  // namespace vormak::platform
