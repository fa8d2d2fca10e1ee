/*
 * Turns the settings text into a Settings value in one pass: each line is trimmed, split at its
 * first '=', checked by the rule of its key and stored. The first fault ends the parse with
 * nullopt and a message in *error, so the caller gets no half-read settings. Keys absent from the
 * text keep the struct's defaults; only folder must be given.
 */
#include "gate/settings.h"

#include <array>

namespace vormak::gate {

namespace {

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool IsAbsolutePath(std::string_view value) { return !value.empty() && value[0] == '/'; }

// Printable ASCII only: the values end up in the environment and the log.
bool IsPrintable(std::string_view value) {
  // Where char is signed, bytes above 0x7F are negative and fail the first test; where it is
  // unsigned, the second. A tab inside a value fails too, as Trim takes only the ends.
  for (char c : value)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

bool ParseMs(std::string_view value, int* out_ms) {
  // Five digits reach 99999 at most, so ms cannot overflow before the range test; "010000" is
  // refused for its length.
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

std::optional<Settings> ParseSettings(std::string_view text, std::string* error) {
  Settings settings;
  // The position here is also the index into seen. A new key needs its own branch below, or its
  // value lands in colors.
  constexpr std::array<std::string_view, 11> kSingle = {"folder", "lock",     "shell",   "home",
                                                        "owner",  "group",    "pass_ms", "sound",
                                                        "colors", "guess_ms", "budget"};
  std::array<bool, kSingle.size()> seen{};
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
    // Without a final line feed everything is taken: npos + 1 wraps to 0, which would remove
    // nothing and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line[0] == '#') continue;
    // Later '=' signs stay in the value: "allow = env A=1" gives "env A=1".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail("no '=' in it");
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    if (!IsPrintable(value)) return fail("a control character in the value");
    // Handled before the seen test, so that it may repeat.
    if (key == "allow") {
      if (value.empty()) return fail("allow with no command");
      settings.allowed_commands.emplace_back(value);
      continue;
    }
    size_t index = 0;
    while (index < kSingle.size() && kSingle[index] != key) ++index;
    if (index == kSingle.size()) return fail("unknown key '" + std::string(key) + "'");
    if (seen[index]) return fail("'" + std::string(key) + "' given twice");
    seen[index] = true;
    if (key == "pass_ms") {
      if (!ParseMs(value, &settings.pass_ms)) return fail("pass_ms is not 0 to 10000");
    } else if (key == "guess_ms") {
      // ParseMs accepts 0, which is valid for pass_ms but not here.
      if (!ParseMs(value, &settings.guess_ms) || settings.guess_ms == 0)
        return fail("guess_ms is not 1 to 10000");
    } else if (key == "sound") {
      if (value != "off" && value != "console" && value != "pcspkr" && value != "alsa")
        return fail("sound is not off, console, pcspkr or alsa");
      settings.sound = value;
    } else if (key == "folder" || key == "lock" || key == "shell" || key == "home" ||
               key == "budget") {
      if (!IsAbsolutePath(value)) return fail(std::string(key) + " is not an absolute path");
      std::string& field = key == "folder"   ? settings.folder
                           : key == "lock"   ? settings.lock
                           : key == "shell"  ? settings.shell
                           : key == "budget" ? settings.budget
                                             : settings.home;
      field = value;
    } else if (value.empty()) {
      return fail(std::string(key) + " is empty");
    } else if (key == "owner") {
      settings.owner = value;
    } else if (key == "group") {
      settings.group = value;
    } else {
      settings.colors = value;
    }
  }
  if (settings.folder.empty()) {
    *error = "no folder";
    return std::nullopt;
  }
  return settings;
}

}  // namespace vormak::gate
