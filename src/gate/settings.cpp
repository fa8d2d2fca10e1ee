/*
 * Turns the settings text into the one Settings that applies to an account. ReadSettingsText
 * judges every line, in sections too, and keeps the values as text. UsableSections then picks the
 * sections that count, SettingsForAccount chooses one of them or none, Merged lays it over the
 * global lines, and SettingsFrom converts the result into typed fields. Later steps rely on the
 * first one's judgement and do not repeat it, so lines should reach SettingsFrom only by way of
 * ReadSettingsText.
 */
#include "gate/settings.h"

#include "gate/account.h"

#include <algorithm>
#include <array>

namespace vormak::gate {

namespace {

std::string_view Trim(std::string_view text) {
  // The carriage return is among the blanks so that a file with CR LF line ends reads the same as
  // one with LF.
  constexpr std::string_view kBlanks = " \t\r";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool IsAbsolutePath(std::string_view value) { return !value.empty() && value[0] == '/'; }

// Printable ASCII only: the values end up in the environment and the log.
bool IsPrintable(std::string_view value) {
  // Bytes above 0x7F are refused whether char is signed or not: they are either negative, so below
  // 0x20, or above 0x7E. A tab inside a value is refused as well.
  for (char c : value)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Takes digits only, without a sign, and leaves *out_ms alone on failure. The limit of five
// characters keeps ms at 99999 or less, so it cannot overflow; 00020 gives 20, while 000020 is
// refused for its length.
bool ParseMs(std::string_view value, int* out_ms) {
  if (value.empty() || value.size() > 5) return false;
  int ms = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    ms = ms * 10 + (c - '0');
  }
  if (ms > 10'000) return false;
  *out_ms = ms;
  return true;
}

}  // namespace

namespace {

// The keys that may stand once in a section; allow is left out because it repeats. A key added
// here also needs its own branch in SettingsFrom, where a name not listed falls through to colors,
// and a rule in ValueFault if being non-empty is not enough.
constexpr std::array<std::string_view, 12> kSingle = {"folder", "lock",     "shell",   "home",
                                                      "owner",  "group",    "pass_ms", "sound",
                                                      "colors", "guess_ms", "budget",  "journal"};

// A value judged on its own, as it stands in any section.
std::string ValueFault(std::string_view key, std::string_view value) {
  // ParseMs needs somewhere to write, but only its judgement counts here; SettingsFrom parses the
  // text again for the number.
  int ms = 0;
  if (key == "allow") return value.empty() ? "allow with no command" : "";
  if (key == "pass_ms") return ParseMs(value, &ms) ? "" : "pass_ms is not 0 to 10000";
  if (key == "guess_ms") return ParseMs(value, &ms) && ms != 0 ? "" : "guess_ms is not 1 to 10000";
  if (key == "sound")
    return value == "off" || value == "console" || value == "pcspkr" || value == "alsa"
               ? ""
               : "sound is not off, console, pcspkr or alsa";
  if (key == "folder" || key == "lock" || key == "shell" || key == "home" || key == "budget" ||
      key == "journal")
    return IsAbsolutePath(value) ? "" : std::string(key) + " is not an absolute path";
  // Only owner, group and colors come this far, and they may hold any printable text but an empty
  // one.
  return value.empty() ? std::string(key) + " is empty" : "";
}

}  // namespace

std::optional<SettingsFile> ReadSettingsText(std::string_view text, std::string* error) {
  SettingsFile file;
  // Points at the list that takes the next key line: the global one until the first header, then
  // the newest section's.
  std::vector<SettingsLine>* lines = &file.global;
  int number = 0;
  auto fail = [&](const std::string& what) {
    *error = "line " + std::to_string(number) + ": " + what;
    return std::nullopt;
  };
  if (text.find('\0') != std::string_view::npos) {
    *error = "a NUL byte in the file";
    return std::nullopt;
  }
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    // When the last line has no newline, end is npos and the whole rest is consumed; otherwise the
    // newline goes too, so each round shortens the text and the loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A '#' starts a comment only at the head of a line. In "sound = off # quiet" it belongs to
    // the value, which is then refused.
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[') {
      // A lone "[" fails here, so the line has at least two characters when size() - 2 is taken
      // below.
      if (line.back() != ']') return fail("a section header without ']'");
      const std::string_view inside = Trim(line.substr(1, line.size() - 2));
      // The kind ends at the first space. "[account]" leaves the name empty and "[account a b]"
      // leaves a space in it, and both are refused.
      const size_t blank = inside.find(' ');
      const std::string_view kind = inside.substr(0, blank);
      const std::string_view name =
          blank == std::string_view::npos ? std::string_view() : Trim(inside.substr(blank));
      if ((kind != "account" && kind != "group") || name.empty() || !IsPrintable(name) ||
          name.find(' ') != std::string_view::npos)
        return fail("a section header is not [account NAME] or [group NAME]");
      file.sections.push_back(
          {kind == "account" ? SettingsSection::Kind::kAccount : SettingsSection::Kind::kGroup,
           std::string(name),
           number,
           {}});
      // push_back may move the sections, so the pointer must be taken again after each one.
      lines = &file.sections.back().lines;
      continue;
    }
    // The first '=' divides the line, so "colors = a=b" gives the value "a=b".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail("no '=' in it");
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    if (!IsPrintable(value)) return fail("a control character in the value");
    if (key != "allow") {
      size_t index = 0;
      while (index < kSingle.size() && kSingle[index] != key) ++index;
      if (index == kSingle.size())
        return fail(std::string("unknown key '").append(key).append("'"));
      // Only the current list is searched, so a section may repeat a global key in order to
      // override it.
      for (const SettingsLine& seen : *lines)
        if (seen.key == key) return fail(std::string("'").append(key).append("' given twice"));
    }
    if (std::string fault = ValueFault(key, value); !fault.empty()) return fail(fault);
    lines->push_back({std::string(key), std::string(value), number});
  }
  return file;
}

std::vector<SettingsLine> Merged(const std::vector<SettingsLine>& global,
                                 const SettingsSection& section) {
  // The allow lines are replaced as a group: global allow A and B with a section's allow C leave
  // only C, while a section with no allow line keeps A and B.
  const bool own_allow = std::any_of(section.lines.begin(), section.lines.end(),
                                     [](const SettingsLine& l) { return l.key == "allow"; });
  std::vector<SettingsLine> merged;
  for (const SettingsLine& line : global) {
    const bool replaced =
        line.key == "allow" ? own_allow
                            : std::any_of(section.lines.begin(), section.lines.end(),
                                          [&](const SettingsLine& l) { return l.key == line.key; });
    if (!replaced) merged.push_back(line);
  }
  merged.insert(merged.end(), section.lines.begin(), section.lines.end());
  return merged;
}

// Keys that no line names keep the defaults of Settings. The results of ParseMs are not looked at,
// because ReadSettingsText has already refused values it would reject.
std::optional<Settings> SettingsFrom(const std::vector<SettingsLine>& lines, std::string* error) {
  Settings settings;
  for (const SettingsLine& line : lines) {
    const std::string& key = line.key;
    const std::string& value = line.value;
    if (key == "allow") {
      settings.allowed_commands.push_back(value);
    } else if (key == "pass_ms") {
      ParseMs(value, &settings.pass_ms);
    } else if (key == "guess_ms") {
      ParseMs(value, &settings.guess_ms);
    } else if (key == "sound") {
      settings.sound = value;
    } else {
      std::string& field = key == "folder"    ? settings.folder
                           : key == "lock"    ? settings.lock
                           : key == "shell"   ? settings.shell
                           : key == "budget"  ? settings.budget
                           : key == "home"    ? settings.home
                           : key == "journal" ? settings.journal
                           : key == "owner"   ? settings.owner
                           : key == "group"   ? settings.group
                                              : settings.colors;
      field = value;
    }
  }
  // Tested on the merged lines, so the global keys may lack a folder as long as the account's
  // section gives one.
  if (settings.folder.empty()) {
    *error = "no folder";
    return std::nullopt;
  }
  return settings;
}

// The pointers returned lead into file.sections, so the file must outlive them and its sections
// must not be changed meanwhile.
std::vector<const SettingsSection*> UsableSections(const SettingsFile& file,
                                                   std::string_view passwd_text,
                                                   std::string_view group_text,
                                                   std::vector<std::string>* ignored) {
  std::vector<const SettingsSection*> usable;
  for (const SettingsSection& section : file.sections) {
    const bool account = section.kind == SettingsSection::Kind::kAccount;
    const std::string header = std::string(account ? "[account " : "[group ") + section.name +
                               "] (line " + std::to_string(section.number) + ")";
    const bool known = account ? LookUpUser(passwd_text, section.name).has_value()
                               : LookUpGroup(group_text, section.name).has_value();
    // Compared by kind and name, so an account and a group of the same name may both have a
    // section.
    const bool twice = std::any_of(usable.begin(), usable.end(), [&](const SettingsSection* s) {
      return s->kind == section.kind && s->name == section.name;
    });
    if (!known)
      ignored->push_back(header + ": no such " + (account ? "account" : "group") +
                         "; the section is ignored");
    else if (twice)
      ignored->push_back(header + ": a second section for it; the section is ignored");
    else
      usable.push_back(&section);
  }
  return usable;
}

ChosenSettings SettingsForAccount(const SettingsFile& file,
                                  const std::vector<const SettingsSection*>& usable,
                                  std::string_view account, std::string_view group_text,
                                  const std::function<bool(unsigned)>& in_group) {
  const SettingsSection* chosen = nullptr;
  for (const SettingsSection* section : usable)
    if (section->kind == SettingsSection::Kind::kAccount && section->name == account)
      chosen = section;
  // Groups are tried in file order and the first match ends the search; a chosen account section
  // ends it before it begins.
  for (const SettingsSection* section : usable) {
    if (chosen != nullptr) break;
    if (section->kind != SettingsSection::Kind::kGroup) continue;
    const std::optional<unsigned> gid = LookUpGroup(group_text, section->name);
    if (gid && in_group(*gid)) chosen = section;
  }
  ChosenSettings result;
  result.from =
      chosen == nullptr
          ? "the global keys"
          : std::string(chosen->kind == SettingsSection::Kind::kAccount ? "[account " : "[group ") +
                chosen->name + "]";
  // The error is filled only when the settings are refused, whereas from is set either way, so a
  // refusal can still name its source.
  result.settings =
      SettingsFrom(chosen == nullptr ? file.global : Merged(file.global, *chosen), &result.error);
  return result;
}

// A fault in any section still fails this call, although only the global keys are used, and those
// must name a folder themselves.
std::optional<Settings> ParseSettings(std::string_view text, std::string* error) {
  const std::optional<SettingsFile> file = ReadSettingsText(text, error);
  if (!file) return std::nullopt;
  return SettingsFrom(file->global, error);
}

}  // namespace vormak::gate
