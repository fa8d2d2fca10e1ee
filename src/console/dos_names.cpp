#include "console/dos_names.h"

#include <algorithm>
#include <cerrno>

namespace vormak {

namespace {

constexpr size_t kNameLength = 8;
constexpr size_t kExtensionLength = 3;

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Characters DOS refuses anywhere in a component. The colon is among them:
// the only colon a name may hold is the drive's, taken off before this.
bool IsForbidden(unsigned char c) {
  // The parameter is unsigned so that bytes from 128 up pass this test; as negative signed values
  // they would be refused along with the control characters.
  if (c < 32) return true;
  switch (c) {
    case '*':
    case '?':
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|': return true;
    default: return false;
  }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string UpperCase(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

std::optional<std::string_view> DocumentedSpelling(Spellings spellings, const std::string& shaped) {
  for (std::string_view spelling : spellings)
    if (UpperCase(spelling) == shaped) return spelling;
  return std::nullopt;
}

std::string JoinHostPath(const std::string& dir, const std::string& leaf) {
  if (dir.empty()) return leaf;
  if (dir.back() == '/') return dir + leaf;
  return dir + "/" + leaf;
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "/" gives itself, so ".." can
// never climb above the root.
std::string HostParent(const std::string& dir) {
  const size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos) return dir;
  if (slash == 0) return "/";
  return dir.substr(0, slash);
}

}  // namespace

// "longfilename" becomes "LONGFILE.NAM", "readme." becomes "README", and ".txt" is refused because
// nothing stands before the point. "." and ".." are refused too, so a caller that accepts them has
// to pick them out first, as ParseDosName does.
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
  if (name.size() >= 2 && name[1] == ':' && UpperAscii(name[0]) >= 'A' &&
      UpperAscii(name[0]) <= 'Z')
    name.remove_prefix(2);

  DosName parsed;
  if (!name.empty() && IsSeparator(name.front())) {
    parsed.absolute = true;
    name.remove_prefix(1);
  }
  // "C:\" plus the components and the separators between them.
  size_t completed_length = 3;
  // Each round takes one component, so a doubled or trailing separator, or nothing after the
  // drive, yields an empty component and refuses the name. The length counts shaped components,
  // not the text given: "data\nms.def" comes to 3 + 4 + 1 + 7 = 15. For a relative name the
  // current directory is not counted.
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

std::optional<std::string> MatchComponent(const std::vector<std::string>& host_names,
                                          const std::string& shaped, Spellings spellings) {
  const std::optional<std::string_view> documented = DocumentedSpelling(spellings, shaped);
  const std::string* best = nullptr;
  for (const std::string& host : host_names) {
    if (UpperCase(host) != shaped) continue;
    if (documented && host == *documented) return host;
    if (best == nullptr || host < *best) best = &host;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::string NameForNewFile(const std::string& given, const std::string& shaped,
                           Spellings spellings) {
  if (const std::optional<std::string_view> documented = DocumentedSpelling(spellings, shaped))
    return std::string(*documented);
  return UpperCase(given) == shaped ? given : shaped;
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  // Without this test a self-assignment would close the very handle it is meant to keep.
  if (this != &other) {
    Release();
    files_ = other.files_;
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

void HeldFolder::Release() {
  if (handle_ < 0) return;
  int ignored = 0;
  files_->Close(handle_, ignored);
  // Marks the folder as given back, so a later Release does not close the same number twice.
  handle_ = -1;
}

HostLookup FindInFolder(platform::FileSystem& files, Spellings spellings, const std::string& folder,
                        const std::string& given, const std::string& shaped) {
  HostLookup result;
  int err = 0;
  const int handle = files.OpenFolder(folder, err);
  if (handle < 0) {
    if (err == ENOENT || err == ENOTDIR)
      result.outcome = HostLookup::Outcome::kMissingDirectory;
    else
      result.err = err;
    return result;
  }
  result.folder = HeldFolder(files, handle);

  std::optional<std::string> match;
  std::vector<std::string> entries;
  platform::FileStatus status;
  if (files.ListFolder(handle, entries, err)) {
    match = MatchComponent(entries, shaped, spellings);
    if (match && !files.StatInFolder(handle, *match, status, err)) {
      if (err != ENOENT) {
        result.err = err;
        return result;
      }
      match.reset();  // gone since the listing
    }
  } else if (err == EACCES) {
    // A folder we may pass through but not list: the name can still be
    // tried in the spellings the rule would choose first.
    int stat_err = ENOENT;
    const std::string candidates[] = {NameForNewFile(given, shaped, spellings), given, shaped};
    for (const std::string& candidate : candidates) {
      if (UpperCase(candidate) != shaped) continue;
      if (files.StatInFolder(handle, candidate, status, stat_err)) {
        match = candidate;
        break;
      }
    }
    if (!match && stat_err != ENOENT) {
      result.err = stat_err;
      return result;
    }
  } else if (err == ENOENT || err == ENOTDIR) {
    result.outcome = HostLookup::Outcome::kMissingDirectory;  // gone meanwhile
    return result;
  } else {
    result.err = err;
    return result;
  }

  if (!match) {
    result.outcome = HostLookup::Outcome::kMissingFile;
    result.name = NameForNewFile(given, shaped, spellings);
  } else {
    result.outcome = HostLookup::Outcome::kFound;
    result.name = *match;
    result.status = status;
  }
  result.path = JoinHostPath(folder, result.name);
  return result;
}

HostLookup FindOnHost(platform::FileSystem& files, Spellings spellings, const DosName& name) {
  std::string path = name.absolute ? "/" : files.CurrentDirectory();
  for (size_t k = 0; k < name.given.size(); ++k) {
    const bool last = k + 1 == name.given.size();
    const std::string& given = name.given[k];
    if (given == "." || given == "..") {
      if (given == "..") path = HostParent(path);
      if (!last) continue;
      // The name ends in a folder, never a file the program may open.
      HostLookup result;
      result.outcome = HostLookup::Outcome::kFound;
      result.path = path;
      int err = 0;
      files.Stat(path, result.status, err);
      return result;
    }
    HostLookup found = FindInFolder(files, spellings, path, given, name.shaped[k]);
    if (last) return found;
    if (found.outcome == HostLookup::Outcome::kFailed) return found;
    if (found.outcome != HostLookup::Outcome::kFound || !found.status.is_directory) {
      HostLookup missing;
      missing.outcome = HostLookup::Outcome::kMissingDirectory;
      return missing;
    }
    path = found.path;
  }
  return {};  // a parsed name has at least one component
}

}  // namespace vormak
