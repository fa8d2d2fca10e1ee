// The lock end to end on a real terminal: the start-up screen cell for cell
// against the golden grid, a whole login, the missing list, and the idle
// gauge with its screen-saver notice and the percentage the grant logs.
#include <cctype>
#include <string>

#include <signal.h>

#include <gtest/gtest.h>

#include "e2e/support/expected_screen.h"
#include "e2e/support/lock_fixture.h"

namespace vormak::e2e {
namespace {

class LockEndToEnd : public ::testing::Test {
 protected:
  void StartWithList(const std::vector<std::string>& env = {}) {
    ASSERT_TRUE(StartLockWithList(session_, dir_, AccessList(kGoldenSite, "1", {"GUEST;1234"}),
                                  {.env = env}));
    ASSERT_TRUE(session_.WaitFor([&] { return session_.ScreenContains(kGoldenSite); }, kStartLimit))
        << Screen(session_);
  }
  int ExitCode() {
    const auto status = session_.WaitExit(kStartLimit);
    if (!status || !status->exited) return -1;
    return status->code;
  }
  TempFolder dir_;
  TerminalSession session_;
};

TEST_F(LockEndToEnd, StartScreenShowsTheGoldenCellsAndColours) {
  StartWithList();
  // The status line is still the load notice before the first key.
  EXPECT_EQ(StartScreenDifference(session_, {10, 19}), "");
  EXPECT_FALSE(session_.CursorVisible());
}

// Where the terminal takes 24-bit colour, every cell is in the PC's own
// RGB values, the bright ones without bold; the status line is brown on
// light grey, #AA5500 on #AAAAAA.
// The moment the README's picture is taken: the first pass has drawn the
// gauge, " 0 %" with its blank over the track's first cell, and everything
// else is the start-up screen. Passes of a second, as the picture's script
// runs them, keep it so long enough to be seen.
TEST_F(LockEndToEnd, FirstPassDrawsTheGaugeAtZeroOverTheStartScreen) {
  StartWithList({"VORMAK_PASS_MS=1000"});
  ASSERT_TRUE(session_.WaitFor([&] { return session_.RowText(19).find('%') != std::string::npos; },
                               kStartLimit))
      << Screen(session_);
  EXPECT_EQ(StartScreenDifference(session_, {10, 19}), "");
  std::u32string gauge;
  for (int col = 50; col <= 77; ++col) {
    const ScreenCell cell = session_.Cell(19, col);
    gauge += cell.ch;
    EXPECT_EQ(std::pair(cell.fg, cell.bg), std::pair(7, 4)) << "column " << col;
  }
  EXPECT_EQ(gauge, U" ░░░░░░░░░░░░░░░░░░░░  0 %  ");
  EXPECT_NE(session_.RowText(10).find("It's now "), std::string::npos) << Screen(session_);
  EXPECT_FALSE(session_.CursorVisible());
}

TEST_F(LockEndToEnd, StartScreenInTheColoursOfThePcOnATrueColourTerminal) {
  StartWithList({"VORMAK_COLORS", "COLORTERM=truecolor"});
  EXPECT_EQ(StartScreenDifference(session_, {10, 19}, ShownColours::kPcRgb), "");
  const ScreenCell status = session_.Cell(lock::kStatusLine.row, lock::kStatusLine.column);
  EXPECT_EQ(status.fg_rgb, 0xAA5500);
  EXPECT_EQ(status.bg_rgb, 0xAAAAAA);
}

TEST_F(LockEndToEnd, FitsWholeAndUnmarkedWhereNothingDrawnIsCutOff) {
  // The screen uses rows 1-24 and columns 1-79: 80x24 and 79x25 show it
  // all; at 80x20 the frame is cut and the last row says what is needed.
  struct Size {
    int rows, cols;
    bool hint;
  };
  for (const Size size : {Size{24, 80, false}, Size{25, 79, false}, Size{20, 80, true}}) {
    TerminalSession session;
    ASSERT_TRUE(StartLockWithList(session, dir_, AccessList(kGoldenSite, "1", {"GUEST;1234"}),
                                  {.rows = size.rows, .cols = size.cols}));
    const std::string label = std::to_string(size.cols) + "x" + std::to_string(size.rows);
    if (!size.hint) {
      ASSERT_TRUE(session.WaitForText(kGoldenSite, kStartLimit)) << label << Screen(session);
      EXPECT_EQ(StartScreenDifference(session, {10, 19}), "") << label;
      EXPECT_FALSE(session.ScreenContains("Vormak needs")) << label << Screen(session);
    } else {
      // The site line (row 21) is off the terminal: the prompt, then a pause.
      ASSERT_TRUE(session.WaitForText(kNamePrompt, kStartLimit)) << Screen(session);
      session.Pump(milliseconds(500));
      EXPECT_EQ(session.FindRow("Vormak needs 79x24, the terminal is 80x20"), size.rows)
          << Screen(session);
      EXPECT_EQ(StartScreenDifference(session, {10, 19, 20}), "") << label;
    }
    session.Signal(SIGTERM);
    EXPECT_TRUE(session.WaitExit(kEndLimit)) << label;
  }
}

TEST_F(LockEndToEnd, ATerminalWithoutCursorAddressingIsToldAndTheLockStillRuns) {
  ASSERT_TRUE(StartLockWithList(session_, dir_, AccessList(kGoldenSite, "0", {"GUEST;1234"}),
                                {.env = {"TERM=dumb"}}));
  ASSERT_TRUE(session_.WaitForText("cannot place the cursor", kStartLimit)) << Screen(session_);
  session_.Pump(milliseconds(300));
  EXPECT_FALSE(session_.ScreenContains(kNamePrompt)) << Screen(session_);
  EXPECT_EQ(session_.FindRow("cannot place the cursor"), 1) << Screen(session_);
  session_.Send("guest1234");
  EXPECT_EQ(ExitCode(), 0) << Screen(session_);
}

TEST_F(LockEndToEnd, WholeLoginWithJunkAndLowerCase) {
  StartWithList();
  session_.Send("xq!guest");
  ASSERT_TRUE(session_.WaitForText("Name Recognized. Please Enter Your Access Code.", kStartLimit))
      << Screen(session_);
  EXPECT_NE(session_.RowText(16).find("|| Please Enter Your Access Code ||"), std::string::npos);
  session_.Send("99");  // a wrong start changes nothing
  session_.Send("1234");
  ASSERT_TRUE(session_.WaitForText("Access granted to GUEST at ", kStartLimit)) << Screen(session_);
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
  ASSERT_TRUE(session_.WaitForText("NMS.DEF not defined! Run VMKSETUP.EXE!", kStartLimit))
      << Screen(session_);
  EXPECT_EQ(ExitCode(), 1);
  EXPECT_GE(session_.bells(), 1);
  EXPECT_TRUE(session_.ScreenContains("System Statistics Window"));
}

TEST_F(LockEndToEnd, MissingSaverNoticeAndTheLoggedPercentage) {
  StartWithList({kShortPasses});
  ASSERT_TRUE(session_.WaitForText("IDLE.EXE cannot be found! Screen Saver Disabled.", kStartLimit))
      << Screen(session_);
  session_.Send("GUEST");
  ASSERT_TRUE(session_.WaitForText("Name Recognized", kStartLimit));
  session_.Pump(milliseconds(300));
  // The code at whatever the gauge shows; the logged figure is within the
  // few passes the four keys take.
  session_.Send("1234");
  ASSERT_TRUE(session_.WaitForText("Access granted to GUEST", kStartLimit));
  EXPECT_EQ(ExitCode(), 0);
  const std::string log = dir_.Read("system.use");
  const size_t tilde = log.find(" ~ ");
  ASSERT_NE(tilde, std::string::npos) << log;
  const int logged = std::stoi(log.substr(tilde + 3));
  EXPECT_GE(logged, 1);
  EXPECT_LE(logged, 100);
}

// The number before "%" in a row of the screen; -1 when there is none.
int PercentIn(const std::string& row) {
  const size_t percent = row.find('%');
  if (percent == std::string::npos) return -1;
  size_t start = percent;
  while (start > 0 && row[start - 1] == ' ') --start;
  size_t digits = start;
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(row[digits - 1]))) --digits;
  return digits == start ? -1 : std::stoi(row.substr(digits, start - digits));
}

TEST_F(LockEndToEnd, GrantLineCarriesThePercentageTheGaugeShowed) {
  StartWithList();
  session_.Send("GUEST");
  ASSERT_TRUE(session_.WaitForText("Name Recognized", kStartLimit));
  ASSERT_TRUE(session_.WaitFor(
      [&] { return session_.RowText(lock::kGaugeTrack.row).find(" 2 %") != std::string::npos; },
      kStartLimit))
      << Screen(session_);
  session_.Send("1234");
  // The grant line stays a moment before the screen is cleared, beside the
  // gauge as its last pass left it.
  ASSERT_TRUE(session_.WaitForText("Access granted to GUEST", kStartLimit));
  const int shown = PercentIn(session_.RowText(lock::kGaugeTrack.row));
  const int logged = PercentIn(session_.RowText(lock::kStatusLine.row));
  EXPECT_GE(shown, 2) << Screen(session_);
  EXPECT_EQ(logged, shown) << Screen(session_);
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_NE(dir_.Read("system.use").find(" ~ " + std::to_string(shown) + "% timeout.\r\n"),
            std::string::npos)
      << dir_.Read("system.use");
}

}  // namespace
}  // namespace vormak::e2e
