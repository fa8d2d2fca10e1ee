// The lock end to end on a real terminal: the start-up screen cell for cell
// against the golden grid, a whole login, the missing list, and the idle
// gauge with its screen-saver notice and the percentage the grant logs.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "e2e/support/terminal_session.h"

namespace vormak::e2e {
namespace {

constexpr milliseconds kLimit{10'000};

// The PC colour numbers on the terminal's ANSI palette.
constexpr int kAnsiOfPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

std::u32string DecodeUtf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int extra;
    if (b < 0x80) {
      cp = b;
      extra = 0;
    } else if (b < 0xE0) {
      cp = b & 0x1F;
      extra = 1;
    } else if (b < 0xF0) {
      cp = b & 0x0F;
      extra = 2;
    } else {
      cp = b & 0x07;
      extra = 3;
    }
    for (int k = 1; k <= extra; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += cp;
    i += 1 + extra;
  }
  return out;
}

struct Golden {
  std::vector<std::u32string> text;
  std::vector<std::string> attrs;
};

Golden ReadGolden() {
  std::ifstream in(std::string(VORMAK_SOURCE_DIR) + "/tests/golden/start_screen.txt");
  Golden g;
  std::string line;
  for (int i = 0; i < 25 && std::getline(in, line); ++i) g.text.push_back(DecodeUtf8(line));
  for (int i = 0; i < 25 && std::getline(in, line); ++i) g.attrs.push_back(line);
  return g;
}

std::string Screen(const TerminalSession& s) {
  std::string text;
  for (int row = 1; row <= s.rows(); ++row) text += s.RowText(row) + "\n";
  return text;
}

class LockEndToEnd : public ::testing::Test {
 protected:
  void StartWithList(const std::vector<std::string>& env = {}) {
    dir_.Write("NMS.DEF", "Vormak Demo Site\r\n1\r\nGUEST;1234\r\n");
    ASSERT_TRUE(session_.Start({}, dir_.path(), env));
    ASSERT_TRUE(session_.WaitFor(
        [&] { return session_.ScreenContains("Vormak Demo Site"); }, kLimit))
        << Screen(session_);
  }
  int ExitCode() {
    const auto status = session_.WaitExit(kLimit);
    if (!status || !status->exited) return -1;
    return status->code;
  }
  TempDir dir_;
  TerminalSession session_;
};

TEST_F(LockEndToEnd, StartScreenShowsTheGoldenCellsAndColours) {
  StartWithList();
  const Golden golden = ReadGolden();
  ASSERT_EQ(golden.text.size(), 25u);
  ASSERT_EQ(golden.attrs.size(), 25u);
  int compared = 0;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      // What changes with the time and the machine: the clock line, the
      // gauge and the machine's facts.
      if (r == 10 && c >= 6 && c <= 39) continue;
      if (r == 19 && c >= 50 && c <= 77) continue;
      if (r >= 4 && r <= 17 && c >= 51 && c <= 77) continue;
      const ScreenCell cell = session_.Cell(r, c);
      const char32_t want = golden.text[r - 1][c - 1];
      const int attr = std::stoi(golden.attrs[r - 1].substr((c - 1) * 2, 2), nullptr, 16);
      ASSERT_EQ(cell.ch, want) << "row " << r << " col " << c << "\n" << Screen(session_);
      ASSERT_EQ(cell.bg, kAnsiOfPc[(attr >> 4) & 7]) << "row " << r << " col " << c;
      if (want != U' ') {
        ASSERT_EQ(cell.fg, kAnsiOfPc[attr & 15]) << "row " << r << " col " << c;
      }
      EXPECT_FALSE(cell.blink);
      ++compared;
    }
  }
  EXPECT_GT(compared, 1500);
  EXPECT_FALSE(session_.CursorVisible());
}

TEST_F(LockEndToEnd, WholeLoginWithJunkAndLowerCase) {
  StartWithList();
  session_.Send("xq!guest");
  ASSERT_TRUE(session_.WaitForText("Name Recognized. Please Enter Your Access Code.", kLimit))
      << Screen(session_);
  EXPECT_NE(session_.RowText(16).find("|| Please Enter Your Access Code ||"), std::string::npos);
  session_.Send("99");  // a wrong start changes nothing
  session_.Send("1234");
  ASSERT_TRUE(session_.WaitForText("Access granted to GUEST at ", kLimit)) << Screen(session_);
  EXPECT_EQ(ExitCode(), 0);
  // Cleared to light grey on black, cursor back, modes as found.
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(session_.RowText(r), std::string(80, ' ')) << r;
  EXPECT_TRUE(session_.CursorVisible());
  EXPECT_EQ(session_.ModesNow(), session_.ModesBefore());
  const std::string log = dir_.Read("system.use");
  // 60 characters and the name for a one-digit percentage, then CR LF.
  ASSERT_EQ(log.size(), 60u + 5 + 2) << log;
  EXPECT_TRUE(log.starts_with("\xFE Access granted to GUEST at ")) << log;
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

TEST_F(LockEndToEnd, MissingListBeepsAndRefuses) {
  ASSERT_TRUE(session_.Start({}, dir_.path()));
  ASSERT_TRUE(session_.WaitForText("NMS.DEF not defined! Run VMKSETUP.EXE!", kLimit))
      << Screen(session_);
  EXPECT_EQ(ExitCode(), 1);
  EXPECT_GE(session_.bells(), 1);
  EXPECT_TRUE(session_.ScreenContains("System Statistics Window"));
}

TEST_F(LockEndToEnd, MissingSaverNoticeAndTheLoggedPercentage) {
  StartWithList({"VORMAK_PASS_MS=1"});
  ASSERT_TRUE(session_.WaitForText("IDLE.EXE cannot be found! Screen Saver Disabled.", kLimit))
      << Screen(session_);
  session_.Send("GUEST");
  ASSERT_TRUE(session_.WaitForText("Name Recognized", kLimit));
  session_.Pump(milliseconds(300));
  // The code at whatever the gauge shows; the logged figure is within the
  // few passes the four keys take.
  session_.Send("1234");
  ASSERT_TRUE(session_.WaitForText("Access granted to GUEST", kLimit));
  EXPECT_EQ(ExitCode(), 0);
  const std::string log = dir_.Read("system.use");
  const size_t tilde = log.find(" ~ ");
  ASSERT_NE(tilde, std::string::npos) << log;
  const int logged = std::stoi(log.substr(tilde + 3));
  EXPECT_GE(logged, 1);
  EXPECT_LE(logged, 100);
}

TEST_F(LockEndToEnd, GrantLineCarriesThePercentageTheGaugeShowed) {
  StartWithList();
  session_.Send("GUEST");
  ASSERT_TRUE(session_.WaitForText("Name Recognized", kLimit));
  // At 20 ms a pass one percent lasts 30 passes: the code typed as soon as
  // 2 % shows is granted within it.
  ASSERT_TRUE(session_.WaitFor(
      [&] { return session_.RowText(19).find(" 2 %") != std::string::npos; }, kLimit))
      << Screen(session_);
  session_.Send("1234");
  ASSERT_TRUE(session_.WaitForText("Access granted to GUEST", kLimit));
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_NE(dir_.Read("system.use").find(" ~ 2% timeout.\r\n"), std::string::npos)
      << dir_.Read("system.use");
}

}  // namespace
}  // namespace vormak::e2e
