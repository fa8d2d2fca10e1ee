/*
 * Splits and joins paths as text, and asks the system only in IsFolder and RealPathOf. FolderOf
 * and NameOf cut at the last slash, while NormalPathIn breaks a folder into steps, cancels what it
 * can and joins the rest with a name. The text functions follow no links, so a cancelled ".." may
 * lead elsewhere than it would on disk.
 */
#include "platform/posix/path_names.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace vormak::platform {

std::string FolderOf(std::string_view path) {
  if (path.find_first_not_of('/') == std::string_view::npos) return std::string(path);
  size_t end = path.size();
  if (path.back() != '/') {
    // For "a/b" the slash is at 1 and end becomes 2, which the loop below trims to 1, giving "a".
    const size_t slash = path.rfind('/');
    end = slash == std::string_view::npos ? 0 : slash + 1;
  }
  while (end > 0 && path[end - 1] == '/') --end;
  // The root's slash is a folder of its own.
  if (end == 0 && path.front() == '/') end = 1;
  return std::string(path.substr(0, end));
}

std::string NameOf(std::string_view path) {
  if (path.empty() || path.back() == '/') return {};
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string NormalPathIn(std::string_view folder, std::string_view name) {
  const bool rooted = !folder.empty() && folder.front() == '/';
  // The root written as slashes alone keeps them: "--check //" has always
  // shown the list as "//NMS.DEF".
  if (rooted && folder.find_first_not_of('/') == std::string_view::npos)
    return std::string(folder).append(name);
  std::vector<std::string_view> steps;
  const auto take = [&](std::string_view step) {
    if (step.empty() || step == ".") return;
    if (step != "..") {
      steps.push_back(step);
    } else if (!steps.empty() && steps.back() != "..") {
      steps.pop_back();
    } else if (!rooted) {
      // A relative path keeps a ".." that has no step to cancel, since the text does not tell what
      // lies above: "../a" stays "../a".
      steps.push_back(step);
    }
  };
  for (size_t at = 0; at <= folder.size();) {
    size_t slash = folder.find('/', at);
    if (slash == std::string_view::npos) slash = folder.size();
    take(folder.substr(at, slash - at));
    at = slash + 1;
  }
  take(name);
  std::string path = rooted ? "/" : "";
  for (size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) path += '/';
    path += steps[i];
  }
  // Only a relative path can come out empty, as the folder "a/.." with the name "." does.
  return path.empty() ? "." : path;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> RealPathOf(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

}  // namespace vormak::platform
