// What the program is told by its environment, read once at start by main
// and handed down from there: the real host, the speaker and the terminal
// take theirs when the host is made, the lock and the child programs through
// the host. Nothing below main reads the environment for itself; the fake
// machine sets these directly.
//
// A setting is a field here and a row in the reading table of settings.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vormak::platform {

struct Settings {
  // --- The lock's passes --------------------------------------------------
  // VORMAK_PASS_MS: the pass slot in whole milliseconds, 0 to 10,000 (0:
  // unpaced); none when unset or anything else, and the lock's own default
  // holds.
  std::optional<int64_t> pass_ms;
  // VORMAK_LAZY=0: a pass in every slot, none slept through.
  bool lazy = true;

  // --- The speaker and the terminal ---------------------------------------
  // VORMAK_SOUND: the speaker to use ("off", "console", "pcspkr", "alsa");
  // empty: the first that works.
  std::string sound;
  // TERM: the terminal description to load; empty: the basic ones.
  std::string term;
  // VORMAK_COLORS: a colour depth forced over what the terminal claims.
  std::string colours;
  // COLORTERM: the terminal's own word on 24-bit colour.
  std::string colorterm;
  // The locale's character set (LANG, LC_ALL, LC_CTYPE) is UTF-8: glyphs
  // go out, and keys come in, as Unicode.
  bool utf8 = false;

  // --- Child programs -----------------------------------------------------
  // COMSPEC: the command interpreter; none means our own.
  std::optional<std::string> comspec;
  // PATH: where programs named without a folder are looked for; none when
  // unset.
  std::optional<std::string> path;
};

// The settings in environment strings ("NAME=value", the first of a name
// counts); utf8 is the locale's answer, which the environment strings alone
// do not give.
Settings ReadSettings(const std::vector<std::string>& environment, bool utf8 = false);

}  // namespace vormak::platform
