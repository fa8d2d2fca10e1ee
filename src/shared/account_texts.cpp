#include "shared/account_texts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vormak::shared {

namespace {

constexpr size_t kMaxTextBytes = 1 << 20;

// The fields of one colon-separated line.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t colon = line.find(':');
    fields.push_back(line.substr(0, colon));
    if (colon == std::string_view::npos) return fields;
    line.remove_prefix(colon + 1);
  }
}

// Calls visit with the fields of each line until it returns true.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.empty() && line[0] != '#' && visit(Fields(line))) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// The id of the first line whose name field (0) is name; the id is field 2.
std::optional<unsigned> IdByName(std::string_view text, std::string_view name) {
  std::optional<unsigned> found;
  ForEachLine(text, [&](const std::vector<std::string_view>& fields) {
    if (fields.size() < 3 || fields[0] != name) return false;
    found = ParseId(fields[2]);
    return true;
  });
  return found;
}

}  // namespace

std::optional<unsigned> ParseId(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // (unsigned)-1 means "no id" to the kernel's calls.
  if (value >= 0xFFFFFFFFull) return std::nullopt;
  return static_cast<unsigned>(value);
}

std::vector<PasswdEntry> PasswdEntries(std::string_view passwd_text) {
  std::vector<PasswdEntry> entries;
  ForEachLine(passwd_text, [&](const std::vector<std::string_view>& fields) {
    if (fields.size() != 7) return false;
    const std::optional<unsigned> uid = ParseId(fields[2]);
    const std::optional<unsigned> gid = ParseId(fields[3]);
    if (uid && gid)
      entries.push_back(
          {std::string(fields[0]), *uid, *gid, std::string(fields[5]), std::string(fields[6])});
    return false;
  });
  return entries;
}

std::vector<gid_t> GroupsListing(std::string_view group_text, std::string_view user) {
  std::vector<gid_t> groups;
  ForEachLine(group_text, [&](const std::vector<std::string_view>& fields) {
    if (fields.size() < 4) return false;
    const std::optional<unsigned> gid = ParseId(fields[2]);
    for (std::string_view members = fields[3]; gid && !members.empty();) {
      const size_t comma = members.find(',');
      if (members.substr(0, comma) == user) groups.push_back(*gid);
      members.remove_prefix(comma == std::string_view::npos ? members.size() : comma + 1);
    }
    return false;
  });
  return groups;
}

std::optional<PasswdEntry> FindPasswdEntry(std::string_view passwd_text, uid_t uid) {
  for (PasswdEntry& entry : PasswdEntries(passwd_text))
    if (entry.uid == uid) return std::move(entry);
  return std::nullopt;
}

std::optional<uid_t> LookUpUser(std::string_view passwd_text, std::string_view user) {
  if (const std::optional<unsigned> id = ParseId(user)) return *id;
  return IdByName(passwd_text, user);
}

std::optional<gid_t> LookUpGroup(std::string_view group_text, std::string_view group) {
  if (const std::optional<unsigned> id = ParseId(group)) return *id;
  return IdByName(group_text, group);
}

std::optional<std::string> ReadTextFile(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
      if (text.size() > kMaxTextBytes) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    close(fd);
    if (n < 0) return std::nullopt;
    return text;
  }
  close(fd);
  return std::nullopt;
}

}  // namespace vormak::shared
