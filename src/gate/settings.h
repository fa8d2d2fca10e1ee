// The gate's settings: one small file of "key = value" lines, owned by root
// at a path fixed when the gate is built. Nothing of them comes from the
// environment, which belongs to whoever logs in. Blank lines and lines
// starting with '#' are left out; an unknown key, a key given twice (but
// allow) or a value out of its range makes the whole file invalid, so that a
// mistyped setting closes the gate rather than leaving a default in force.
//
//   folder = /var/lib/vormak     the lock's folder (NMS.DEF, idle.exe, system.use)
//   lock = /usr/bin/vormak       the lock; default: the bin folder beside the gate
//   shell = /bin/bash            the shell after a grant; default: the
//                                account's own from /etc/passwd, else /bin/sh
//   home = /var/lib/vormak       HOME while the lock runs; default: the folder
//   owner = root                 who may own system.use besides root
//   group = vormak               the gated group, which may write system.use
//   pass_ms = 20                 VORMAK_PASS_MS, 0 to 10000
//   sound = off                  VORMAK_SOUND: off, console, pcspkr or alsa
//   colors = ...                 VORMAK_COLORS, left unset when not given
//   guess_ms = 20                the guess budget: the account's locks together
//                                take one code key per guess_ms, 1 to 10000
//   budget = /var/lib/vormak-budget
//                                the folder of the guess records, root's alone;
//                                one file in it per account, named after it
//   allow = /usr/bin/uptime      a command line the gate runs after a grant
//                                when asked for exactly it (-c or ssh); repeatable
//   journal = /var/log/vormak-shell.log
//                                a file the gate appends its start, grant and
//                                refusal lines to, besides syslog; made in
//                                advance root:vormak-lock 0660
//
// Sections give accounts a folder and list of their own: "[account NAME]"
// or "[group NAME]" (names as /etc/passwd and /etc/group have them), each
// holding any of the keys above, which apply over the global ones (the
// keys before the first section; allow lines of a section replace the
// global ones). An account's own section wins; else the first group
// section the account is in; else the global keys, and without a global
// folder the account is refused. A section naming an unknown account or
// group, or a second section for the same name, is ignored (and said by
// vormak-shell --check-settings): it never closes the gate to others.
// "owner =" is read for files of the earlier layout and has no effect: the
// log is root's now.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vormak::gate {

struct Settings {
  std::string folder;
  std::string lock;
  std::string shell;
  std::string home;
  std::string owner;
  std::string group;
  int pass_ms = 20;
  std::string sound = "off";
  std::string colors;
  int guess_ms = 20;
  std::string budget = "/var/lib/vormak-budget";
  std::vector<std::string> allowed_commands;
  std::string journal;
};

// One "key = value" line.
struct SettingsLine {
  std::string key, value;
  int number = 0;
};

struct SettingsSection {
  enum class Kind { kAccount, kGroup } kind = Kind::kAccount;
  std::string name;
  int number = 0;  // the header's line
  std::vector<SettingsLine> lines;
};

struct SettingsFile {
  std::vector<SettingsLine> global;
  std::vector<SettingsSection> sections;
};

// The file's lines and sections; nullopt with *error naming the line when
// any line or value is wrong, in the global keys or in any section.
std::optional<SettingsFile> ReadSettingsText(std::string_view text, std::string* error);

// The settings the lines give; nullopt with *error when invalid or when
// they name no folder.
std::optional<Settings> SettingsFrom(const std::vector<SettingsLine>& lines, std::string* error);

// The global lines with a section's applied over them.
std::vector<SettingsLine> Merged(const std::vector<SettingsLine>& global,
                                 const SettingsSection& section);

// The sections that count: those naming a known account or group, the
// first for each name. Each one left out is said in *ignored.
std::vector<const SettingsSection*> UsableSections(const SettingsFile& file,
                                                   std::string_view passwd_text,
                                                   std::string_view group_text,
                                                   std::vector<std::string>* ignored);

struct ChosenSettings {
  std::optional<Settings> settings;  // none: refused, error says why
  std::string error;
  std::string from;  // "the global keys", "[account NAME]", "[group NAME]"
};

// The settings for an account: its own section, else the first group
// section it is in (in_group), else the global keys.
ChosenSettings SettingsForAccount(const SettingsFile& file,
                                  const std::vector<const SettingsSection*>& usable,
                                  std::string_view account, std::string_view group_text,
                                  const std::function<bool(unsigned)>& in_group);

// The global settings of a file's text (its sections are read and judged,
// but not applied).
std::optional<Settings> ParseSettings(std::string_view text, std::string* error);

}  // namespace vormak::gate
