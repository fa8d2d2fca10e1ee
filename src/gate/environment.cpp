/*
 * Builds the variable lists for the lock and for the shell in opposite ways. LockEnvironment
 * starts empty, copies the few caller entries whose name and value both pass, then appends those
 * from the account and the settings. ShellEnvironment starts from the caller's full list and
 * replaces one name.
 */
#include "gate/environment.h"

namespace vormak::gate {

namespace {

constexpr size_t kMaxNameLength = 64;

// Without a '=' the whole entry comes back, and LockEnvironment tells such an entry by the equal
// sizes.
std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// LC_ALL, LC_CTYPE and their kin: LC_ and capital letters or '_'.
bool IsLocaleVariable(std::string_view name) {
  if (!name.starts_with("LC_") || name.size() == 3) return false;
  for (char c : name.substr(3))
    if (!((c >= 'A' && c <= 'Z') || c == '_')) return false;
  return true;
}

bool IsShortWord(std::string_view value) {
  if (value.empty() || value.size() > kMaxNameLength) return false;
  // Bytes from 0x80 up fail whether char is signed (below 0x20) or not (above 0x7E).
  for (char c : value)
    if (c <= 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace

// "en_US.UTF-8" passes; "../x" fails at its first dot and "a/b" at the slash.
bool IsPlainName(std::string_view value) {
  if (value.empty() || value.size() > kMaxNameLength || value[0] == '.') return false;
  for (char c : value) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("._-+@,=").find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::optional<std::string> FindVariable(const std::vector<std::string>& environment,
                                        std::string_view name) {
  // The size test guards the index. TERM does not match "TERMINFO=x", whose fifth character is
  // 'I'; "USER=" yields an empty string, not nullopt.
  for (const std::string& entry : environment)
    if (entry.size() > name.size() && entry[name.size()] == '=' && entry.starts_with(name))
      return entry.substr(name.size() + 1);
  return std::nullopt;
}

std::vector<std::string> LockEnvironment(const std::vector<std::string>& caller,
                                         const Settings& settings, const std::string& lock_home,
                                         const Account& account) {
  std::vector<std::string> out;
  // Views into caller's strings, valid as long as caller is unchanged.
  std::vector<std::string_view> taken;
  for (const std::string& entry : caller) {
    const std::string_view name = NameOf(entry);
    if (name.size() == entry.size()) continue;  // no '='
    const std::string_view value = std::string_view(entry).substr(name.size() + 1);
    bool keep = false;
    if (name == "TERM" || name == "LANG" || IsLocaleVariable(name))
      keep = IsPlainName(value);
    else if (name == "COLORTERM")
      keep = IsShortWord(value);
    // The first of several entries of one name is the one getenv finds.
    for (std::string_view seen : taken) keep = keep && seen != name;
    if (!keep) continue;
    taken.push_back(name);
    out.push_back(entry);
  }
  // The caller's USER counts only when passwd gave no name; if it is not plain either, both
  // variables are left out.
  std::string user = account.name;
  if (user.empty()) {
    const std::optional<std::string> from_caller = FindVariable(caller, "USER");
    if (from_caller && IsPlainName(*from_caller)) user = *from_caller;
  }
  if (!user.empty()) {
    out.push_back("USER=" + user);
    out.push_back("LOGNAME=" + user);
  }
  out.push_back("PATH=" + std::string(kLockPath));
  out.push_back("HOME=" + lock_home);
  out.push_back("VORMAK_PASS_MS=" + std::to_string(settings.pass_ms));
  out.push_back("VORMAK_SOUND=" + settings.sound);
  // Left unset rather than set to nothing when the settings name no colours.
  if (!settings.colors.empty()) out.push_back("VORMAK_COLORS=" + settings.colors);
  return out;
}

std::vector<std::string> ShellEnvironment(std::vector<std::string> caller,
                                          const std::string& shell) {
  // Every SHELL entry goes, since getenv would find an older one before the one appended. The '='
  // in the prefix spares names such as SHELLOPTS.
  std::erase_if(caller, [](const std::string& entry) { return entry.starts_with("SHELL="); });
  caller.push_back("SHELL=" + shell);
  return caller;
}

}  // namespace vormak::gate
