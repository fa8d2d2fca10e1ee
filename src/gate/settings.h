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
#pragma once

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
};

// The settings in text; nullopt with *error naming the line when invalid.
std::optional<Settings> ParseSettings(std::string_view text, std::string* error);

}  // namespace vormak::gate
