#include <gtest/gtest.h>

#include "console/frame.h"
#include "lock/layout.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "support/lock_run.h"

namespace vormak {
namespace {

using lock::kPrompt;
using lock::kStatusLine;
using platform::Grid;
using platform::MakeKeyWord;
using testing::kMs;
using testing::kPass;
using testing::kSecond;
using testing::LockRun;
using testing::RowBytes;

// A lock over a list, the last screen before the program ended (the grant
// line is shown during the pause before the screen is cleared).
struct Session : LockRun {
  Grid last_screen;
  explicit Session(std::vector<std::string> entries = {"GUEST;1234", "ADMIN;SECRET"},
                   const std::string& log_switch = "1") {
    WriteList("Vormak Test Site", log_switch, entries);
    fake.start_time = {1992, 6, 10, 14, 5, 8, 0};
    fake.on_wait = [this](platform::FakeHost& f) { last_screen = f.grid(); };
  }
  std::optional<int> TypeAndRun(const std::string& keys, int64_t limit = 30 * kSecond) {
    fake.Type(keys, 0);
    return Run(limit);
  }
  std::string Log() const { return dir.Read("system.use"); }
};

TEST(RecognitionTest, TailOfTheKeyStreamIsMatched) {
  struct Case {
    const char* what;
    std::string keys;
    bool granted;
  };
  const std::string junk46(46, 'x');
  for (const Case& c : {
           Case{"junk before the name", "zzGUEST1234", true},
           Case{"lower-case typing", "guest1234", true},
           Case{"code typed twice", "GUEST12341234", true},
           Case{"wrong code then right", "GUEST99991234", true},
           Case{"51st character empties the buffer", junk46 + "GUEST1234", false},
           Case{"name typed again after the emptying", junk46 + "GUEST" + "GUEST1234", true},
           Case{"backspace is a character", "GUX\bEST1234", false},
           Case{"another entry's code", "GUESTSECRET", false},
           Case{"another entry's code, then the right one", "GUESTSECRET1234", true},
       }) {
    Session s;
    EXPECT_EQ(s.TypeAndRun(c.keys), c.granted ? std::optional<int>(kExitGranted) : std::nullopt)
        << c.what;
  }
}

TEST(RecognitionTest, ExtendedKeyBreaksANameBeingTyped) {
  Session s;
  s.fake.Type("GU", 0);
  s.fake.PressKey(MakeKeyWord(0, 0x3B), 0);  // F1
  s.fake.Type("EST1234", 0);
  EXPECT_EQ(s.Run(30 * kSecond), std::nullopt);
  EXPECT_EQ(RowBytes(s.fake.grid(), kPrompt.row, kPrompt.column, 41),
            "     || Please Enter Your Name ||   ");
}

TEST(RecognitionTest, NameRecognisedSwitchesPromptStatusAndGauge) {
  Session s;
  s.fake.Type("GUEST", 0);
  s.Run(2 * kSecond);
  const Grid& g = s.fake.grid();
  EXPECT_EQ(RowBytes(g, kPrompt.row, kPrompt.column, 42), "  || Please Enter Your Access Code ||");
  EXPECT_EQ(RowBytes(g, kStatusLine.row, kStatusLine.column, 51),
            "\xFE Name Recognized. Please Enter Your Access Code.");
  // The recognition tone: 7000 Hz (divisor 170) for one tick, 33 periods.
  const auto& tone = s.fake.tones.back();
  EXPECT_EQ(tone.divisor, 170);
  EXPECT_NEAR(static_cast<double>(tone.end_ns - tone.start_ns), 56'641'000.0, 2'000.0);
}

TEST(RecognitionTest, EarlierEntryThatIsTheTailOfALaterNameWins) {
  Session s({"EST;1", "GUEST;2"});
  EXPECT_EQ(s.TypeAndRun("GUEST21"), kExitGranted);
  EXPECT_NE(s.Log().find(" Access granted to EST at "), std::string::npos);
}

TEST(RecognitionTest, EmptyNameAndEmptyCodeMatchAtOnce) {
  // A line without ";" has an empty name: recognised on the first pass,
  // which empties the buffer with the key it polled; a line ending in ";"
  // has an empty code: granted on the first pass of the code phase.
  Session empty_name({"9999"});
  EXPECT_EQ(empty_name.TypeAndRun("x9999"), kExitGranted);
  Session empty_code({"GUEST;"});
  EXPECT_EQ(empty_code.TypeAndRun("GUEST"), kExitGranted);
  Session nothing_typed({"GUEST;"});
  EXPECT_EQ(nothing_typed.TypeAndRun(""), std::nullopt);
}

TEST(GrantTest, GrantLineIsShownLoggedAndTheScreenCleared) {
  Session s;
  EXPECT_EQ(s.TypeAndRun("GUEST1234"), kExitGranted);
  const std::string line = "\xFE Access granted to GUEST at 14:05:09 on 06-10-1992 ~ 0% timeout.";
  EXPECT_EQ(RowBytes(s.last_screen, kStatusLine.row, kStatusLine.column,
                     2 + static_cast<int>(line.size())),
            line);
  EXPECT_EQ(s.Log(), line + "\r\n");
  // Cleared to light grey on black.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.fake.grid().at(r, c), (platform::Cell{' ', 0x07}));
  // The grant tone: two ticks, 66 periods.
  const auto& tone = s.fake.tones.back();
  EXPECT_EQ(tone.divisor, 170);
}

TEST(GrantTest, GrantLineReachesTheScreenBeforeTheLogIsWritten) {
  // The append waits for the disk; the line on the screen must not.
  Session s;
  std::optional<std::string> log_when_shown;
  s.fake.on_present = [&](platform::FakeHost& f) {
    if (!log_when_shown &&
        RowBytes(f.grid(), kStatusLine.row).find("Access granted") != std::string::npos)
      log_when_shown = s.dir.Has("system.use") ? s.Log() : "";
  };
  EXPECT_EQ(s.TypeAndRun("GUEST1234"), kExitGranted);
  ASSERT_TRUE(log_when_shown.has_value());
  EXPECT_EQ(*log_when_shown, "");
  EXPECT_NE(s.Log(), "");
}

TEST(GrantTest, PercentageShownIsTheOneLogged) {
  struct Case {
    int passes_before_code;
    const char* tail;
  };
  for (const Case& c : {Case{1260, " ~ 42% timeout."}, Case{2990, " ~ 100% timeout."}}) {
    Session s;
    s.fake.Type("GUEST", 0);
    bool scheduled = false;
    s.fake.on_wait = [&](platform::FakeHost& f) {
      if (!scheduled && s.lock.state.matched_entry != 0) {
        scheduled = true;
        f.Type("1234", f.MonotonicNs() + c.passes_before_code * kPass);
      }
    };
    EXPECT_EQ(s.Run(200 * kSecond), kExitGranted);
    const std::string log = s.Log();
    EXPECT_TRUE(log.ends_with(std::string(c.tail) + "\r\n")) << log;
  }
}

TEST(GrantTest, LongGrantLineStartsOnRow24AndScrolls) {
  const std::string name(20, 'N');
  Session s({name + ";1"});
  EXPECT_EQ(s.TypeAndRun(name + "1"), kExitGranted);
  // 80 characters: they fill row 24 and the line end scrolls them to 23.
  // The 19 counted passes of the name phase show as 1 percent.
  const std::string line =
      "\xFE Access granted to " + name + " at 14:05:09 on 06-10-1992 ~ 1% timeout.";
  ASSERT_EQ(line.size(), 80u);
  EXPECT_EQ(RowBytes(s.last_screen, kStatusLine.row), line);
  EXPECT_EQ(RowBytes(s.last_screen, 24), std::string(80, ' '));
}

TEST(GrantTest, LogOnlyForSwitchOneAndAppendedInOrder) {
  Session off({"GUEST;1234"}, "2");
  EXPECT_EQ(off.TypeAndRun("GUEST1234"), kExitGranted);
  EXPECT_FALSE(off.dir.Has("system.use"));

  Session twice;
  twice.dir.Write("system.use", "\xFE earlier grant\r\n");
  EXPECT_EQ(twice.TypeAndRun("ADMINSECRET"), kExitGranted);
  EXPECT_EQ(twice.Log().substr(0, 17), "\xFE earlier grant\r\n");
  EXPECT_NE(twice.Log().find("\xFE Access granted to ADMIN at "), std::string::npos);
}

TEST(GrantTest, FailedAppendShowsTheGrantLineThenTheReport) {
  Session s;
  std::filesystem::create_directory(s.dir.path() + "/system.use");
  s.fake.PressKey('k', 20 * kSecond);  // answers the report's prompt
  EXPECT_EQ(s.TypeAndRun("GUEST1234"), kExitRefused);
  EXPECT_NE(RecordedErrorCode(s.console), 0);
  // The report followed the grant line, which scrolled up with it.
  bool shown = false;
  for (int r = 1; r <= 24; ++r)
    shown |= RowBytes(s.fake.grid(), r).find("\xFE Access granted to GUEST") != std::string::npos;
  EXPECT_TRUE(shown);
}

// The slot rule itself, with a pass in every slot: the count is read when
// the time is up, which a lock sleeping through quiet passes has not yet
// counted (the trace test holds lazy passes to this rule).
TEST(PacingTest, KeysNeitherSpeedUpNorSlowDownTheIdleCount) {
  float counted[2] = {0, 0};
  for (bool typing : {false, true}) {
    Session s;
    s.fake.settings().lazy = false;
    if (typing)
      for (int i = 0; i < 500; ++i) s.fake.Type("x", i * 7 * kMs);
    s.Run(10 * kSecond);
    counted[typing] = s.lock.state.idle_counter;
  }
  EXPECT_NEAR(counted[0], counted[1], 1.0f);
  // Ten seconds less the start-up screen, at 50 passes a second.
  EXPECT_GT(counted[0], 440.0f);
  EXPECT_LE(counted[0], 500.0f);
}

}  // namespace
}  // namespace vormak
