// The lock on a real terminal: what it shows, how it treats break keys and
// signals, and that it gives the terminal back exactly as it found it.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/expected_screen.h"
#include "e2e/support/lock_fixture.h"

namespace vormak::e2e {
namespace {

constexpr int kPromptRow = lock::kPrompt.row;

// The palette numbers of the PC colours used below: the ANSI colours of the
// same names, and on a 256-colour terminal the nearest entries of the cube
// and the grey ramp.
struct PaletteOf {
  int black, blue, cyan, grey;
};
constexpr PaletteOf kAnsi = {0, 4, 6, 7};
constexpr PaletteOf k256 = {16, 19, 37, 248};

// How many erases (of a line, the screen or characters) in bytes are made
// while the pen holds a background colour of its own: cells such an erase
// leaves stay painted in it, whatever is drawn over them as text later.
int PaintedErases(std::string_view bytes) {
  int painted_erases = 0;
  bool painted = false;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
    size_t end = i + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
    if (end >= bytes.size()) break;
    const std::string_view params = bytes.substr(i + 2, end - i - 2);
    const char final = bytes[end];
    i = end;
    if (final == 'K' || final == 'J' || final == 'X') painted_erases += painted ? 1 : 0;
    if (final != 'm') continue;
    // The parameters one by one; 38 and 48 take the colour after them.
    std::vector<int> numbers;
    for (size_t at = 0; at <= params.size();) {
      const size_t stop = std::min(params.find_first_of(";:", at), params.size());
      numbers.push_back(std::atoi(std::string(params.substr(at, stop - at)).c_str()));
      at = stop + 1;
    }
    for (size_t k = 0; k < numbers.size(); ++k) {
      const int n = numbers[k];
      if (n == 0 || n == 49) painted = false;
      if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) painted = true;
      if (n == 38 || n == 48) {
        painted = painted || n == 48;
        k += k + 1 < numbers.size() && numbers[k + 1] == 2 ? 4 : 2;
      }
    }
  }
  return painted_erases;
}

class LockOnTerminal : public ::testing::Test {
 protected:
  // Starts the lock and waits for its start-up screen to be complete: the
  // site line is drawn last.
  void StartLock(const std::vector<std::string>& env = {}) {
    ASSERT_TRUE(StartLockWithList(session_, dir_, kAccessList, {.env = env}));
    ASSERT_TRUE(session_.WaitFor(
        [&] { return session_.ScreenContains(kNamePrompt) && session_.ScreenContains(kSiteLine); },
        kStartLimit))
        << Screen(session_);
  }

  void ExpectEndsWith(int code) {
    const std::optional<ExitStatus> status = session_.WaitExit(kEndLimit);
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(status->exited) << "killed by signal " << status->signal;
    EXPECT_EQ(status->code, code);
  }

  void ExpectTerminalGivenBack() {
    EXPECT_TRUE(session_.CursorVisible());
    EXPECT_EQ(session_.ModesNow(), session_.ModesBefore());
    EXPECT_TRUE(session_.PenIsPlain());
    EXPECT_FALSE(session_.AlternateScreenSeen());
  }

  TempFolder dir_;
  TerminalSession session_;
};

class OnEachTerminal : public LockOnTerminal, public ::testing::WithParamInterface<const char*> {};

// Each terminal at the depth its description gives.
TEST_P(OnEachTerminal, ShowsTheLockOnTheMainScreenAndEndsInOrderOnSigterm) {
  const std::string term = GetParam();
  StartLock({"TERM=" + term, "VORMAK_COLORS"});
  EXPECT_FALSE(session_.CursorVisible());
  // PC colours in PC order: black on cyan in the access window, light grey
  // on blue in the statistics window, black below the title frame.
  const PaletteOf& palette = term.ends_with("256color") ? k256 : kAnsi;
  const ScreenCell bar = session_.Cell(kPromptRow, 11);
  EXPECT_EQ(bar.ch, U'|');
  EXPECT_EQ(bar.fg, palette.black);
  EXPECT_EQ(bar.bg, palette.cyan);
  const ScreenCell track = session_.Cell(lock::kGaugeTrack.row, 70);
  EXPECT_EQ(track.ch, U'░') << Screen(session_);
  EXPECT_EQ(track.fg, palette.grey);
  EXPECT_EQ(track.bg, palette.blue);
  EXPECT_EQ(session_.Cell(25, 1).bg, palette.black);

  session_.Signal(SIGTERM);
  ExpectEndsWith(1);
  ExpectTerminalGivenBack();
  // What the lock showed stays where it was.
  EXPECT_EQ(session_.FindRow(kNamePrompt), kPromptRow) << Screen(session_);
}

INSTANTIATE_TEST_SUITE_P(Terminals, OnEachTerminal,
                         ::testing::Values("xterm-256color", "xterm", "screen", "tmux-256color",
                                           "linux"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST_F(LockOnTerminal, WithoutColoursLightBackgroundsAreReverseVideo) {
  StartLock({"TERM=vt100", "VORMAK_COLORS"});
  EXPECT_TRUE(session_.Cell(kPromptRow, 11).reverse);              // black on cyan
  EXPECT_FALSE(session_.Cell(lock::kGaugeTrack.row, 70).reverse);  // light grey on blue
  EXPECT_TRUE(session_.Cell(10, 5).reverse);                       // the clock window's bar
  session_.Signal(SIGTERM);
  ExpectEndsWith(1);
  EXPECT_EQ(session_.ModesNow(), session_.ModesBefore());
}

TEST_F(LockOnTerminal, LeavesTheCursorWhereTheShellsPromptOverwritesNothing) {
  // Below the lock's 25 rows where the terminal has more, else on the
  // bottom row, which the lock never draws on.
  for (int rows : {30, 25}) {
    TerminalSession session;
    ASSERT_TRUE(StartLockWithList(session, dir_, kAccessList, {.rows = rows}));
    ASSERT_TRUE(session.WaitForText(kSiteLine, kStartLimit)) << Screen(session);
    session.Signal(SIGTERM);
    ASSERT_TRUE(session.WaitExit(kEndLimit));
    EXPECT_EQ(session.CursorPosition(), std::make_pair(std::min(rows, 26), 1)) << rows;
    EXPECT_EQ(session.FindRow(kNamePrompt), kPromptRow) << rows;
  }
}

// The lock clears its screen to end after a grant; the shell that follows
// finds it in the terminal's own colours, not in the PC's black, which a
// terminal of light colours would keep under the prompt.
TEST_F(LockOnTerminal, AGrantLeavesNoCellPainted) {
  StartLock();
  session_.Send("ALICE");
  ASSERT_TRUE(session_.WaitForText(kCodePrompt, kEndLimit)) << Screen(session_);
  const size_t code_typed_from = session_.BytesReceived();
  session_.Send("1234");
  ExpectEndsWith(0);
  ExpectTerminalGivenBack();
  int painted_cells = 0;
  for (int row = 1; row <= session_.rows(); ++row)
    for (int col = 1; col <= session_.cols(); ++col) {
      const ScreenCell cell = session_.Cell(row, col);
      painted_cells += cell.bg != -1 || cell.reverse ? 1 : 0;
    }
  EXPECT_EQ(painted_cells, 0) << Screen(session_);
  EXPECT_EQ(session_.CursorPosition(), std::make_pair(1, 1));
  // Nor is the screen painted on the way: the end is one clear after the
  // pen's reset.
  EXPECT_EQ(PaintedErases(std::string_view(session_.Output()).substr(code_typed_from)), 0);
}

TEST_F(LockOnTerminal, BreakKeysAndBreakSignalsLeaveItRunning) {
  StartLock();
  session_.Send("\x03\x1c\x1a\x13\x11");  // Ctrl-C, Ctrl-\, Ctrl-Z, Ctrl-S, Ctrl-Q
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) session_.Signal(sig);
  session_.Pump(milliseconds(500));
  EXPECT_TRUE(session_.Running());
  EXPECT_TRUE(session_.ScreenContains(kNamePrompt));
  session_.Signal(SIGTERM);
  ExpectEndsWith(1);
}

TEST_F(LockOnTerminal, AClosedTerminalEndsItInOrder) {
  StartLock();
  session_.Hangup();
  ExpectEndsWith(1);
}

TEST_F(LockOnTerminal, ACrashGivesTheTerminalBackBeforeTheProcessDies) {
  StartLock();
  session_.Signal(SIGSEGV);
  const std::optional<ExitStatus> status = session_.WaitExit(kEndLimit);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGSEGV);
  EXPECT_TRUE(session_.CursorVisible());
  EXPECT_EQ(session_.ModesNow(), session_.ModesBefore());
}

TEST_F(LockOnTerminal, KeysArriveWholeAndSequencesThatAreNoKeysVanish) {
  StartLock();
  // The name, cut by a mouse report, a focus report, an unknown key and a
  // device answer: only if each is swallowed whole does the tail still
  // read ALICE.
  session_.Send("AL");
  session_.Send("\x1b[<0;12;5M\x1b[<0;12;5m");
  session_.Send("i");
  session_.Send("\x1b[I\x1b[99~\x1b[?1;2c");
  session_.Send("ce");
  ASSERT_TRUE(session_.WaitForText(kCodePrompt, kEndLimit)) << Screen(session_);
  session_.Send("1234");
  ExpectEndsWith(0);
  ExpectTerminalGivenBack();
}

// Output modes left on the terminal that would change what the lock writes
// (capitals for small letters, CR as newline, tabs as blanks) are set
// aside while it runs: the start-up screen is drawn right, and the modes
// are given back as found.
TEST(OutputModes, LeftOnTheTerminalDoNotChangeTheScreen) {
  for (const char* modes : {"olcuc", "ocrnl", "onlret onocr", "tab3"}) {
    TempFolder dir;
    TerminalSession session;
    ASSERT_TRUE(StartLockWithList(
        session, dir, kGoldenList,
        {.args = {"/bin/sh", "-c",
                  std::string("stty ") + modes +
                      " && stty -g > before && \"$0\"; code=$?; stty -g > after; exit $code",
                  VORMAK_BINARY}}));
    EXPECT_TRUE(
        session.WaitFor([&] { return StartScreenDifference(session).empty(); }, kStartLimit))
        << modes << "\n"
        << StartScreenDifference(session) << Screen(session);
    session.Send("ALICE1234");
    const std::optional<ExitStatus> status = session.WaitExit(kEndLimit);
    ASSERT_TRUE(status) << modes << " still running\n" << Screen(session);
    EXPECT_EQ(status->code, 0) << modes;
    EXPECT_FALSE(dir.Read("before").empty()) << modes;
    EXPECT_EQ(dir.Read("after"), dir.Read("before")) << modes;
  }
}

// A name and code typed in the same write as a key that comes with an ESC
// or a C1 byte in front (Alt+P, Alt+X, Alt+], Alt+_ just before the name,
// a stray byte, a sequence of no key) are granted: what comes first costs
// only itself.
TEST(KeysAfterAnEsc, AreTypedWithTheirNameAndCodeInOneWrite) {
  const std::string list = AccessList(kSiteLine, "0", {"GUEST;1234"});
  for (const char* before :
       {"\x1bP", "\x1bX", "\x1b]", "\x1b_", "\xc2\x90", "\xc2\x9d", "\x90", "\x1b[M"}) {
    TempFolder dir;
    TerminalSession session;
    ASSERT_TRUE(StartLockWithList(session, dir, list, {}));
    ASSERT_TRUE(session.WaitForText(kNamePrompt, kStartLimit)) << Screen(session);
    session.Send(std::string(before) + "GUEST1234");
    const std::optional<ExitStatus> status = session.WaitExit(kEndLimit);
    ASSERT_TRUE(status) << ::testing::PrintToString(before) << " still running\n"
                        << Screen(session);
    EXPECT_EQ(status->code, 0) << ::testing::PrintToString(before);
  }
}

// The hint tells both sizes, and takes the last row unless that row holds
// more text than the one above it: at 80x23 the status line and its
// notice stay, and the hint covers the row of frame sides above them.
TEST_F(LockOnTerminal, ASmallTerminalShowsWhatFitsAndTheSizeNeeded) {
  constexpr std::string_view kNotice = "Configuration File Read and Parsed.";
  struct Case {
    int rows, cols;
    int hint_row;
    bool notice_shown;
  };
  StartLock();
  for (const Case& c : {Case{20, 60, 20, false}, Case{23, 80, 22, true}, Case{24, 78, 24, true}}) {
    const std::string hint = "Vormak needs 79x24, the terminal is " + std::to_string(c.cols) + "x" +
                             std::to_string(c.rows);
    session_.Resize(c.rows, c.cols);
    ASSERT_TRUE(
        session_.WaitFor([&] { return session_.RowText(c.hint_row).starts_with(hint); }, kEndLimit))
        << hint << "\n"
        << Screen(session_);
    EXPECT_TRUE(session_.ScreenContains(kNamePrompt.substr(0, 10))) << hint;
    EXPECT_EQ(session_.FindRow(kNotice), c.notice_shown ? lock::kStatusLine.row : 0)
        << hint << "\n"
        << Screen(session_);
  }
  EXPECT_TRUE(session_.Running());
  session_.Resize(25, 80);
  ASSERT_TRUE(session_.WaitFor(
      [&] {
        return session_.FindRow(kNamePrompt) == kPromptRow &&
               !session_.ScreenContains("Vormak needs");
      },
      kEndLimit))
      << Screen(session_);
}

TEST_F(LockOnTerminal, AnUnknownOrMissingTerminalTypeStillShowsTheLock) {
  for (const char* term : {"TERM=no-such-terminal", "TERM"}) {
    TerminalSession session;
    ASSERT_TRUE(StartLockWithList(session, dir_, kAccessList, {.env = {term}}));
    EXPECT_TRUE(session.WaitForText(kNamePrompt, kStartLimit)) << term << "\n" << Screen(session);
    EXPECT_TRUE(session.Running()) << term;
  }
}

TEST(RedirectedOutput, GetsThePlainTextAndTheTerminalNothing) {
  TempFolder dir;  // no access list: the lock shows its notice and ends
  SessionOptions options;
  options.dir = dir.path();
  options.stdout_path = dir.path() + "/out.txt";
  TerminalSession session;
  ASSERT_TRUE(session.Start(options));
  const std::optional<ExitStatus> status = session.WaitExit(kStartLimit);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  const std::string out = dir.Read("out.txt");
  EXPECT_NE(out.find("NMS.DEF not defined! Run VMKSETUP.EXE!"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(session.BytesReceived(), 0u) << session.Output();
  EXPECT_EQ(session.ModesNow(), session.ModesBefore());
}

}  // namespace
}  // namespace vormak::e2e
