/*
 * Turns environment strings into Settings by matching each name against a table of readers, each
 * of which fills one field. Names without a row are ignored, and fields whose name never appears
 * keep their defaults.
 */
#include "platform/settings.h"

#include <charconv>
#include <functional>
#include <string_view>

namespace vormak::platform {

namespace {

constexpr int64_t kMostPassMs = 10'000;

std::optional<int64_t> PassMs(std::string_view value) {
  int64_t ms = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
  // The end check refuses trailing text: "250" gives 250, while "250ms", "-1", "10001" and an
  // empty value give none.
  if (ec == std::errc() && end == value.data() + value.size() && ms >= 0 && ms <= kMostPassMs)
    return ms;
  return std::nullopt;
}

struct Reader {
  std::string_view name;
  std::function<void(Settings&, std::string_view)> take;
};

// One row a setting.
const Reader kReaders[] = {
    {"VORMAK_PASS_MS", [](Settings& s, std::string_view v) { s.pass_ms = PassMs(v); }},
    {"VORMAK_LAZY", [](Settings& s, std::string_view v) { s.lazy = v != "0"; }},
    {"VORMAK_SOUND", [](Settings& s, std::string_view v) { s.sound = v; }},
    {"TERM", [](Settings& s, std::string_view v) { s.term = v; }},
    {"VORMAK_COLORS", [](Settings& s, std::string_view v) { s.colours = v; }},
    {"COLORTERM", [](Settings& s, std::string_view v) { s.colorterm = v; }},
    {"COMSPEC", [](Settings& s, std::string_view v) { s.comspec = std::string(v); }},
    {"PATH", [](Settings& s, std::string_view v) { s.path = std::string(v); }},
};

}  // namespace

Settings ReadSettings(const std::vector<std::string>& environment, bool utf8) {
  Settings settings;
  settings.utf8 = utf8;
  bool seen[std::size(kReaders)] = {};
  for (const std::string& entry : environment) {
    const std::string_view text(entry);
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, equals);
    for (size_t k = 0; k < std::size(kReaders); ++k) {
      // A name is used up even by a bad value: VORMAK_PASS_MS=x followed by VORMAK_PASS_MS=5
      // leaves pass_ms empty.
      if (kReaders[k].name != name || seen[k]) continue;
      seen[k] = true;
      // Only the first '=' splits, so TERM=a=b gives "a=b". The view points into entry, so a
      // reader must copy what it keeps.
      kReaders[k].take(settings, text.substr(equals + 1));
    }
  }
  return settings;
}

}  // namespace vormak::platform
