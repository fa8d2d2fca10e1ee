// The settings as main reads them from the environment strings, and a host
// made of only the facets a caller uses.
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace vormak::platform {
namespace {

// The fields a case looks at; the rest must keep their defaults.
struct Expected {
  // The order of the fields matters: the row "every setting" fills them by position, from 35 for
  // pass_ms to "/a:/b" for path, and the designated rows must name them in this order too.
  std::optional<int64_t> pass_ms{};
  bool lazy = true;
  std::string sound{}, term{}, colours{}, colorterm{};
  // Optional, so that a row can tell a variable set to nothing from one that is not set; the plain
  // strings above make no such difference.
  std::optional<std::string> comspec{}, path{};
};

// A slot is taken from 0 to 10000 inclusive; 10001, -1, "20ms" and an empty value all leave
// pass_ms without a value.
TEST(Settings, AreReadFromTheEnvironmentStrings) {
  const struct {
    const char* name;
    std::vector<std::string> environment;
    Expected expected;
  } cases[] = {
      {"nothing set", {}, {}},
      {"every setting",
       {"VORMAK_PASS_MS=35", "VORMAK_LAZY=0", "VORMAK_SOUND=alsa", "TERM=xterm",
        "VORMAK_COLORS=256", "COLORTERM=truecolor", "COMSPEC=/bin/sh", "PATH=/a:/b",
        "HOME=/home/x"},
       {35, false, "alsa", "xterm", "256", "truecolor", "/bin/sh", "/a:/b"}},
      {"the slot's bounds", {"VORMAK_PASS_MS=0"}, {.pass_ms = 0}},
      {"the longest slot", {"VORMAK_PASS_MS=10000"}, {.pass_ms = 10'000}},
      {"a slot too long", {"VORMAK_PASS_MS=10001"}, {}},
      {"a negative slot", {"VORMAK_PASS_MS=-1"}, {}},
      {"a slot with a unit", {"VORMAK_PASS_MS=20ms"}, {}},
      {"an empty slot", {"VORMAK_PASS_MS="}, {}},
      {"only 0 turns lazy passes off", {"VORMAK_LAZY=no"}, {}},
      {"the first of a name counts", {"VORMAK_SOUND=off", "VORMAK_SOUND=alsa"}, {.sound = "off"}},
      {"a longer name is another setting", {"VORMAK_SOUNDS=off", "PATHS=/x", "TERM_X=vt100"}, {}},
      {"an empty COMSPEC is set, unlike none", {"COMSPEC="}, {.comspec = ""}},
      {"an empty PATH is set, unlike none", {"PATH="}, {.path = ""}},
      {"a string without a value sign", {"PATH", "COMSPEC"}, {}},
  };
  for (const auto& c : cases) {
    // The rows share the checks below, so a failure needs the row's name to be traced.
    SCOPED_TRACE(c.name);
    const Settings got = ReadSettings(c.environment);
    const Expected& want = c.expected;
    EXPECT_EQ(got.pass_ms, want.pass_ms);
    EXPECT_EQ(got.lazy, want.lazy);
    EXPECT_EQ(got.sound, want.sound);
    EXPECT_EQ(got.term, want.term);
    EXPECT_EQ(got.colours, want.colours);
    EXPECT_EQ(got.colorterm, want.colorterm);
    EXPECT_EQ(got.comspec, want.comspec);
    EXPECT_EQ(got.path, want.path);
    EXPECT_FALSE(got.utf8);
  }
  // UTF-8 comes from the second argument, not from the strings: here the environment is empty and
  // the flag is still set.
  EXPECT_TRUE(ReadSettings({}, true).utf8);
}

// A clock and nothing else: what a caller of the clock alone needs.
class StoppedClock final : public Clock {
 public:
  int64_t MonotonicNs() override { return 42; }
  CivilTime LocalTime() override { return {}; }
  CivilTime LocalTimeAt(int64_t) override { return {}; }
  // Returns at once and the time stays at 42, so code that loops until a later time would never
  // end on this clock.
  void SleepUntil(int64_t) override {}
};

TEST(HostFacets, AHostOfOneFacetServesItAndStopsAtAnother) {
  // The host is given this clock's address; declared first, the clock is destroyed after the host.
  StoppedClock clock;
  Settings settings;
  settings.sound = "off";
  Host host(Host::Facets{.clock = &clock}, settings);
  EXPECT_EQ(host.clock().MonotonicNs(), 42);
  EXPECT_EQ(host.settings().sound, "off");
  // The death test runs the call in a child process and matches the text against its error output,
  // so the test itself survives the stop.
  EXPECT_DEATH(host.speaker().SpeakerOff(), "the host has no speaker");
}

}  // namespace
}  // namespace vormak::platform
