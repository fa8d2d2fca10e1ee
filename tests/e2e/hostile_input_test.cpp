// Nothing typed or sent ends the lock: it runs as the foreground job of a
// shell with job control, as under a login shell, so that the stop signals
// reach it as they would there (the kernel drops them for an orphaned
// process group). After each hostile input the lock is still running, its
// start-up screen is whole and its clock still ticks, and a listed name and
// code typed afterwards are granted with exit code 0, which the shell passes
// on as its own.
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "e2e/support/expected_screen.h"
#include "e2e/support/lock_fixture.h"

namespace vormak::e2e {
namespace {

// A storm leaves up to the type-ahead limit of keys queued, one a pass.
constexpr milliseconds kDrainLimit{20'000};
constexpr int kClockRow = 10;

std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes += static_cast<char>(byte(random));
  return bytes;
}

struct Hostile {
  const char* name;
  std::function<void(TerminalSession&)> act;
};

void SendRepeatedly(TerminalSession& s, std::string_view bytes, int times) {
  for (int i = 0; i < times; ++i) {
    s.Send(bytes);
    s.Pump(milliseconds{5});
  }
}

void SignalRepeatedly(TerminalSession& s, int sig) {
  for (int i = 0; i < 10; ++i) {
    s.SignalForeground(sig);
    s.Pump(milliseconds{20});
  }
}

const Hostile kHostile[] = {
    // A lone Ctrl-S last: output stopped by it would freeze the screen.
    {"BreakAndFlowControlBytes",
     [](TerminalSession& s) { SendRepeatedly(s, "\x03\x1c\x1a\x04\x13\x11\x04\x13", 20); }},
    {"TenThousandRandomBytes", [](TerminalSession& s) { s.Send(RandomBytes(10'000, 1992)); }},
    {"BrokenAndEndlessEscapeSequences",
     [](TerminalSession& s) {
       s.Send("\x1b[" + std::string(5000, '1'));    // parameters without end
       s.Send("\x1b]0;" + std::string(3000, 'x'));  // a title never ended
       s.Send("\x1bP" + std::string(2000, 'q'));    // a device string never ended
       s.Send("\x1b[<0;12");                        // a mouse report cut short
       s.Send("\x1bO\x1b\x1b\x1b[\x1b[1;\xff\xfe\xc3\x28\xe2\x82");
       s.Send("\x1b[" + std::string(70, ';') + "99;99;99");
     }},
    {"Sigint", [](TerminalSession& s) { SignalRepeatedly(s, SIGINT); }},
    {"Sigquit", [](TerminalSession& s) { SignalRepeatedly(s, SIGQUIT); }},
    {"Sigtstp", [](TerminalSession& s) { SignalRepeatedly(s, SIGTSTP); }},
    {"Sigttin", [](TerminalSession& s) { SignalRepeatedly(s, SIGTTIN); }},
    {"Sigttou", [](TerminalSession& s) { SignalRepeatedly(s, SIGTTOU); }},
    {"HundredResizes",
     [](TerminalSession& s) {
       const std::pair<int, int> sizes[] = {{20, 5}, {25, 80}, {40, 132}, {24, 80}, {5, 20}};
       for (int i = 0; i < 100; ++i) {
         s.Resize(sizes[i % 5].first, sizes[i % 5].second);
         if (i % 10 == 0) s.Pump(milliseconds{10});
       }
       s.Resize(20, 5);
       s.Pump(milliseconds{200});
       s.Resize(25, 80);
     }},
};

class HostileInput : public ::testing::TestWithParam<Hostile> {
 protected:
  void SetUp() override {
    // The shell passes the lock's exit code on; a stopped lock would give
    // 128 + the signal.
    ASSERT_TRUE(StartLockWithList(session_, dir_, kGoldenList,
                                  {.args = {"/bin/bash", "--norc", "--noprofile", "-c",
                                            "set -m; \"$0\"; exit $?", VORMAK_BINARY},
                                   .env = {kShortPasses}}));
    ASSERT_TRUE(
        session_.WaitFor([&] { return StartScreenDifference(session_).empty(); }, kStartLimit))
        << StartScreenDifference(session_) << Screen(session_);
    lock_ = FirstChildOf(session_.pid());
    ASSERT_GT(lock_, 0);
    // Its own job, and the one the terminal belongs to.
    ASSERT_EQ(getpgid(lock_), lock_);
    ASSERT_EQ(session_.ForegroundGroup(), lock_);
  }
  void TearDown() override {
    if (lock_ > 0 && ProcessState(lock_) != 0) kill(lock_, SIGKILL);
  }

  bool LockRunning() const {
    const char state = ProcessState(lock_);
    return state != 0 && state != 'T' && state != 't' && state != 'Z';
  }

  TempFolder dir_;
  TerminalSession session_;
  pid_t lock_ = 0;
};

TEST_P(HostileInput, LeavesTheLockShowingItsScreenAndAGrantStillGetsThrough) {
  GetParam().act(session_);
  session_.Pump(milliseconds{300});
  ASSERT_TRUE(LockRunning()) << "state " << ProcessState(lock_);
  EXPECT_TRUE(session_.Running()) << "the shell went on";
  EXPECT_EQ(session_.ForegroundGroup(), lock_);

  ASSERT_TRUE(session_.WaitFor([&] { return StartScreenDifference(session_).empty(); }, kEndLimit))
      << StartScreenDifference(session_) << Screen(session_);
  // Still drawing, not stuck behind stopped output.
  const std::string clock = session_.RowText(kClockRow);
  EXPECT_TRUE(
      session_.WaitFor([&] { return session_.RowText(kClockRow) != clock; }, milliseconds{3'000}))
      << clock;

  // Any sequence left open has timed out by now. The name twice: should the
  // buffer's limit cut the first, the second is whole.
  session_.Send("ALICEALICE");
  ASSERT_TRUE(session_.WaitForText(kCodePrompt, kDrainLimit)) << Screen(session_);
  ASSERT_TRUE(LockRunning());
  session_.Send("1234");
  const std::optional<ExitStatus> status = session_.WaitExit(kEndLimit);
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(status->exited) << "shell killed by signal " << status->signal;
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(ProcessState(lock_), 0);
}

INSTANTIATE_TEST_SUITE_P(Storms, HostileInput, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile>& param) {
                           return std::string(param.param.name);
                         });

// Until the grant, nothing ends the lock: a storm of every key it might
// take for an end (with the name's letters spread among them) leaves it
// running, and only the code's last key ends it.
TEST(OnlyAGrant, EndsTheLockWithZero) {
  TempFolder dir;
  TerminalSession session;
  ASSERT_TRUE(StartLockWithList(session, dir, kGoldenList,
                                {.args = {"/bin/bash", "--norc", "--noprofile", "-c",
                                          "set -m; \"$0\"; exit $?", VORMAK_BINARY},
                                 .env = {kShortPasses}}));
  ASSERT_TRUE(session.WaitForText(kGoldenSite, kStartLimit)) << Screen(session);
  const pid_t lock = FirstChildOf(session.pid());
  session.Send("ALICE");
  ASSERT_TRUE(session.WaitForText(kCodePrompt, kEndLimit)) << Screen(session);
  // Everything but the code's last key, with break keys, quits and
  // end-of-file bytes between.
  for (std::string_view keys : {"1", "\x03", "2", "\x04\x1a", "3", "q\r\n\x1b:q!\r", "\x1c"}) {
    session.Send(keys);
    session.Pump(milliseconds{50});
    ASSERT_TRUE(session.Running()) << "ended after " << keys;
    ASSERT_NE(ProcessState(lock), 0);
  }
  session.Send("1234");
  const std::optional<ExitStatus> status = session.WaitExit(kEndLimit);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace vormak::e2e
