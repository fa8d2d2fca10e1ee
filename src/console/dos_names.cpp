#include "console/dos_names.h"

#include <algorithm>
#include <cerrno>

namespace vormak {

namespace {

constexpr size_t kNameLength = 8;
constexpr size_t kExtensionLength = 3;

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Characters DOS refuses anywhere in a component. The colon is among them:
// the only colon a name may hold is the drive's, taken off before this.
bool IsForbidden(unsigned char c) {
  if (c < 32) return true;
  switch (c) {
    case '*': case '?': case '"': case '+': case ',': case ':': case ';':
    case '<': case '=': case '>': case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string JoinHostPath(const std::string& dir, const std::string& leaf) {
  if (dir.empty()) return leaf;
  if (dir.back() == '/') return dir + leaf;
  return dir + "/" + leaf;
}

std::string HostParent(const std::string& dir) {
  const size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos) return dir;
  if (slash == 0) return "/";
  return dir.substr(0, slash);
}

}  // namespace

std::optional<std::string> ShapeComponent(std::string_view component) {
  std::string upper;
  upper.reserve(component.size());
  size_t points = 0;
  for (char c : component) {
    if (IsForbidden(static_cast<unsigned char>(c))) return std::nullopt;
    if (c == '.') ++points;
    upper.push_back(UpperAscii(c));
  }
  if (points > 1) return std::nullopt;

  std::string name;
  std::string extension;
  if (points == 0) {
    // A long name without a point runs on into its extension.
    name = upper.substr(0, kNameLength);
    if (upper.size() > kNameLength) extension = upper.substr(kNameLength);
  } else {
    const size_t point = upper.find('.');
    name = upper.substr(0, std::min(point, kNameLength));
    extension = upper.substr(point + 1);
  }
  if (name.empty()) return std::nullopt;
  if (extension.size() > kExtensionLength) extension.resize(kExtensionLength);
  return extension.empty() ? name : name + "." + extension;
}

std::optional<DosName> ParseDosName(std::string_view name) {
  // The drive letter is meaningless on the host: every name lives on it.
  if (name.size() >= 2 && name[1] == ':' &&
      UpperAscii(name[0]) >= 'A' && UpperAscii(name[0]) <= 'Z')
    name.remove_prefix(2);

  DosName parsed;
  if (!name.empty() && IsSeparator(name.front())) {
    parsed.absolute = true;
    name.remove_prefix(1);
  }
  // "C:\" plus the components and the separators between them.
  size_t completed_length = 3;
  while (true) {
    size_t end = 0;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view component = name.substr(0, end);
    if (component == "." || component == "..") {
      parsed.given.emplace_back(component);
      parsed.shaped.emplace_back(component);
    } else {
      std::optional<std::string> shaped = ShapeComponent(component);
      if (!shaped) return std::nullopt;  // also an empty component
      parsed.given.emplace_back(component);
      parsed.shaped.push_back(std::move(*shaped));
    }
    completed_length += parsed.shaped.back().size();
    if (end == name.size()) break;
    ++completed_length;
    name.remove_prefix(end + 1);
  }
  if (completed_length > kMaxDosNameLength) return std::nullopt;
  return parsed;
}

std::optional<std::string> MatchComponent(
    const std::vector<std::string>& host_names, const std::string& given,
    const std::string& shaped) {
  const std::string* best = nullptr;
  for (const std::string& host : host_names) {
    if (host == given) return host;
    if (best != nullptr && !(host < *best)) continue;
    if (ShapeComponent(host) == shaped) best = &host;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

HostLookup FindOnHost(platform::FileSystem& files, const DosName& name) {
  HostLookup result;
  std::string path = name.absolute ? "/" : files.CurrentDirectory();
  std::vector<std::string> entries;
  for (size_t k = 0; k < name.given.size(); ++k) {
    const bool last = k + 1 == name.given.size();
    const std::string& given = name.given[k];
    const std::string& shaped = name.shaped[k];
    if (given == ".") continue;
    if (given == "..") {
      path = HostParent(path);
      continue;
    }

    std::optional<std::string> match;
    int err = 0;
    if (files.ListDirectory(path, entries, err)) {
      match = MatchComponent(entries, given, shaped);
    } else if (err == ENOENT || err == ENOTDIR) {
      result.outcome = HostLookup::Outcome::kMissingDirectory;
      return result;
    } else if (err == EACCES) {
      // A directory we may pass through but not list: the name can still
      // be tried as written and in its DOS form.
      platform::FileStatus status;
      int stat_err = 0;
      for (const std::string* candidate : {&given, &shaped}) {
        if (files.Stat(JoinHostPath(path, *candidate), status, stat_err)) {
          match = *candidate;
          break;
        }
      }
      if (!match && stat_err != ENOENT) {
        result.err = stat_err;
        return result;
      }
    } else {
      result.err = err;
      return result;
    }

    if (!match) {
      result.outcome = last ? HostLookup::Outcome::kMissingFile
                            : HostLookup::Outcome::kMissingDirectory;
      if (last) result.path = JoinHostPath(path, given);
      return result;
    }
    path = JoinHostPath(path, *match);
  }
  result.outcome = HostLookup::Outcome::kFound;
  result.path = path;
  return result;
}

}  // namespace vormak
