// The lock never ends, stalls or hangs on its own account: not on a storm
// of bytes or sequences broken up in time, not on a signal nobody chose
// for it, not when the screen saver's job is stopped, not on a terminal
// description with absurd padding; and an end request ends it in order
// wherever it waits. Nor can another process of its own account attach to
// it to steer it.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/support/lock_fixture.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/key_words.h"
#include "shared/bounded_lock.h"

namespace vormak::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using platform::Sequence;

// An end request is honoured at once. Where a lock deaf to it would be late
// by little (a short padding), this is the bound, with room for a loaded
// machine; elsewhere the bound is what the deaf lock would take.
constexpr milliseconds kPromptEnd{1'000};

void Sleep(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

// Granted after whatever came before: the lock was still there, still
// listening.
// tries: half-seconds to keep typing the name, for the keys queued before.
void ExpectGrants(TerminalSession& session, int tries = 20) {
  // Keys that came before, and a broken sequence's time, are worked
  // through first at a key a pass: the name is typed again until it is
  // recognised.
  bool recognised = false;
  int tried = 0;
  for (; tried < tries && !recognised && session.Running(); ++tried) {
    session.Send("ALICE");
    recognised = session.WaitForText("Name Recognized", milliseconds(500));
  }
  ASSERT_TRUE(recognised) << Screen(session);
  session.Send("1234");
  // The names typed since then wait before the code, as long again.
  const std::optional<ExitStatus> status = session.WaitExit(kEndLimit + milliseconds(500) * tried);
  ASSERT_TRUE(status) << "still running\n" << Screen(session);
  EXPECT_TRUE(status->exited) << "killed by signal " << status->signal;
  EXPECT_EQ(status->code, 0);
}

void ExpectGivenBack(TerminalSession& session, std::optional<ExitStatus> status, int code) {
  ASSERT_TRUE(status) << "still running\n" << Screen(session);
  EXPECT_TRUE(status->exited) << "killed by signal " << status->signal;
  EXPECT_EQ(status->code, code);
  EXPECT_EQ(session.ModesNow(), session.ModesBefore());
  EXPECT_TRUE(session.CursorVisible());
}

struct Storm {
  const char* name;
  int pass_ms;
};

class ByteStorm : public ::testing::TestWithParam<Storm> {};

// Random bytes laced with pieces of escape sequences, so that the library
// often holds an unfinished sequence when the terminal is readable.
TEST_P(ByteStorm, LeavesTheLockListening) {
  TempFolder dir;
  dir.Write("NMS.DEF", kAccessList);
  TerminalSession session;
  ASSERT_TRUE(
      session.Start({}, dir.path(), {"VORMAK_PASS_MS=" + std::to_string(GetParam().pass_ms)}));
  ASSERT_TRUE(session.WaitForText(kSiteLine, kStartLimit)) << Screen(session);
  std::mt19937 random(1234);
  const std::string_view pieces[] = {"\x1b",     "\x1b[",     "\x1b[1;", "\x1bO",
                                     "\x1b[<0;", "\x1b[97;5", "\x1b]",   "\x9b"};
  for (int sent = 0; sent < 10'000 && session.Running();) {
    std::string chunk;
    while (chunk.size() < 64) {
      if (random() % 4 == 0)
        chunk += pieces[random() % std::size(pieces)];
      else
        chunk += static_cast<char>(random() % 256);
    }
    session.Send(chunk);
    sent += static_cast<int>(chunk.size());
    session.Pump(milliseconds(10));
  }
  // Every byte the storm sent costs only itself, so up to the type-ahead's
  // limit of keys may wait, taken at one a pass.
  const auto drain_ms =
      static_cast<int>(platform::KeyDecoder::kTypeAheadLimit) * GetParam().pass_ms;
  ExpectGrants(session, 20 + drain_ms / 500);
}

INSTANTIATE_TEST_SUITE_P(Paces, ByteStorm,
                         ::testing::Values(Storm{"OneMsPass", 1}, Storm{"TwentyMsPass", 20}),
                         [](const auto& param) { return std::string(param.param.name); });

// Whether the lock's own key tables give a key word for a sequence of this
// kind, final and parameters.
bool KnownKey(Sequence::Kind kind, char32_t final, const std::string& parameters = {}) {
  Sequence sequence;
  sequence.kind = kind;
  sequence.final = final;
  sequence.parameters = parameters;
  return platform::SequenceKeyWord(sequence).has_value();
}

// The key strings of the description the sessions use (infocmp's), each
// capability that sends an escape sequence; false when infocmp cannot be
// run or names none, which would leave those strings untried.
bool AddDescriptionKeys(std::vector<std::string>& sequences) {
  FILE* info = popen("infocmp -1 -I xterm-256color 2>/dev/null", "r");
  if (info == nullptr) return false;
  size_t found = 0;
  char line[512];
  while (fgets(line, sizeof line, info) != nullptr) {
    std::string text(line);
    const size_t at = text.find("\tk");
    const size_t equals = text.find('=');
    if (at != 0 || equals == std::string::npos || text.find("\\E") == std::string::npos) continue;
    std::string value;
    for (size_t i = equals + 1; i < text.size() && text[i] != ','; ++i) {
      if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'E') {
        value += '\x1b';
        ++i;
      } else {
        value += text[i];
      }
    }
    sequences.push_back(value);
    ++found;
  }
  return pclose(info) == 0 && found > 0;
}

// The key strings of the description, every sequence the lock's key tables
// know (each CSI and SS3 final, plain and with Ctrl; each VT220 number
// before ~, plain and with Alt; the Linux console's F1-F5), and the forms
// they know beyond the tables: modifiers, CSI u and xterm's ~ form of a
// character with modifiers, mouse reports, paste brackets, C1 introducers.
std::vector<std::string> KnownSequences() {
  std::vector<std::string> sequences = {"\x1b[1;5A",
                                        "\x1b[1;3D",
                                        "\x1b[5;5~",
                                        "\x1bOP",
                                        "\x1bO5Q",
                                        "\x1b[97;5u",
                                        "\x1b[13;2u",
                                        "\x1b[<0;10;5M",
                                        "\x1b[<0;10;5m",
                                        "\x1b[M !!",
                                        "\x1b[200~",
                                        "\x1b[201~",
                                        "\x1b[15;2~",
                                        "\x1bx",
                                        "\x9b"
                                        "A",
                                        "\x8f"
                                        "P",
                                        "\x1b[27;5;9~"};
  using Kind = Sequence::Kind;
  for (char final = 0x40; final <= 0x7E; ++final) {
    if (final == '~' || final == 'u') continue;  // the numbered and character forms
    if (KnownKey(Kind::kCsi, final)) {
      sequences.push_back(std::string("\x1b[") + final);
      sequences.push_back(std::string("\x1b[1;5") + final);
    }
    if (KnownKey(Kind::kLinuxFunction, final)) sequences.push_back(std::string("\x1b[[") + final);
  }
  for (char final = 0x20; final <= 0x7E; ++final)
    if (KnownKey(Kind::kSs3, final)) sequences.push_back(std::string("\x1bO") + final);
  for (int code = 0; code < 100; ++code) {
    const std::string number = std::to_string(code);
    if (!KnownKey(Kind::kCsi, '~', number)) continue;
    sequences.push_back("\x1b[" + number + "~");
    sequences.push_back("\x1b[" + number + ";3~");
  }
  return sequences;
}

class SplitSequences : public ::testing::TestWithParam<int> {};

// Every sequence sent a byte at a time, the gaps going round 1 to 30 ms
// (shorter and longer than the Esc delay), so that each byte boundary is
// split with each kind of gap across the sequences. Four shards in parallel.
TEST_P(SplitSequences, LeaveTheLockListening) {
  std::vector<std::string> sequences = KnownSequences();
  ASSERT_GT(sequences.size(), 100u) << "the key tables gave too few sequences";
  ASSERT_TRUE(AddDescriptionKeys(sequences))
      << "infocmp -1 -I xterm-256color gave no key strings: is ncurses-bin installed?";
  TempFolder dir;
  dir.Write("NMS.DEF", kAccessList);
  TerminalSession session;
  ASSERT_TRUE(session.Start({}, dir.path(), {kShortPasses}));
  ASSERT_TRUE(session.WaitForText(kSiteLine, kStartLimit)) << Screen(session);
  const int gaps[] = {1, 7, 13, 19, 25, 30};
  int turn = 0;
  for (size_t i = GetParam(); i < sequences.size(); i += 4) {
    for (char byte : sequences[i]) {
      session.Send(std::string_view(&byte, 1));
      session.Pump(milliseconds(gaps[turn++ % std::size(gaps)]));
    }
    ASSERT_TRUE(session.Running()) << "ended after sequence " << i << "\n" << Screen(session);
  }
  ExpectGrants(session);
}

INSTANTIATE_TEST_SUITE_P(Shards, SplitSequences, ::testing::Range(0, 4),
                         [](const auto& param) { return "Shard" + std::to_string(param.param); });

struct Chosen {
  const char* name;
  int sig;
  bool ends;
};

class ChosenSignals : public ::testing::TestWithParam<Chosen> {};

TEST_P(ChosenSignals, EndInOrderOrChangeNothing) {
  const Chosen& c = GetParam();
  TempFolder dir;
  dir.Write("NMS.DEF", kAccessList);
  TerminalSession session;
  ASSERT_TRUE(session.Start({}, dir.path(), {kShortPasses}));
  ASSERT_TRUE(session.WaitForText(kSiteLine, kStartLimit)) << Screen(session);
  ASSERT_FALSE(session.CursorVisible());
  session.Signal(c.sig);
  if (c.ends) {
    ExpectGivenBack(session, session.WaitExit(kEndLimit), 1);
  } else {
    session.Pump(milliseconds(300));
    ASSERT_TRUE(session.Running()) << Screen(session);
    EXPECT_TRUE(session.ScreenContains(kSiteLine));
    EXPECT_FALSE(session.CursorVisible());
    ExpectGrants(session);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ChosenSignals,
    ::testing::Values(Chosen{"Usr1", SIGUSR1, true}, Chosen{"Usr2", SIGUSR2, true},
                      Chosen{"Alrm", SIGALRM, true}, Chosen{"Vtalrm", SIGVTALRM, true},
                      Chosen{"Prof", SIGPROF, true}, Chosen{"Xcpu", SIGXCPU, true},
                      Chosen{"Stkflt", SIGSTKFLT, true}, Chosen{"Pwr", SIGPWR, true},
                      Chosen{"Trap", SIGTRAP, true}, Chosen{"Sys", SIGSYS, true},
                      Chosen{"Rtmin", SIGRTMIN, true}, Chosen{"RtminPlus5", SIGRTMIN + 5, true},
                      Chosen{"Rtmax", SIGRTMAX, true}, Chosen{"Pipe", SIGPIPE, false},
                      Chosen{"Xfsz", SIGXFSZ, false}, Chosen{"Io", SIGIO, false}),
    [](const auto& param) { return std::string(param.param.name); });

// The lock as a job of a job-control shell, as a login starts it. A stop
// from the terminal is dropped for a process group with no parent outside
// it in the session, so a lock that leads its own session would hide
// stops that reach the saver's children when they share its group.
std::vector<std::string> AsAShellJob() {
  return {"/bin/bash", "-c", "set -m; \"$0\"; exit $?", VORMAK_BINARY};
}

// A lock whose idle limit runs out at once into the given saver.
struct SaverRun {
  TempFolder dir;
  TerminalSession session;

  explicit SaverRun(const char* fixture) {
    dir.Write("NMS.DEF", kGoldenList);
    const std::string saver = dir.path() + "/idle.exe";
    std::filesystem::copy_file(std::string(VORMAK_SOURCE_DIR) + "/tests/e2e/fixtures/" + fixture,
                               saver);
    chmod(saver.c_str(), 0755);
  }
  bool StartAndAwaitSaver(const std::vector<std::string>& args = {}) {
    return session.Start(args, dir.path(), {kShortPasses, "COMSPEC"}) &&
           session.WaitFor([&] { return Logged("waiting"); }, kIdleLimit);
  }
  bool Logged(std::string_view line) const {
    return dir.Read("saver.log").find(line) != std::string::npos;
  }
};

struct Stop {
  const char* name;
  std::function<void(TerminalSession&)> stop;
};

class StoppedSaver : public ::testing::TestWithParam<Stop> {};

// The saver's job is stopped while its child runs: all of it is continued,
// and the lock comes back when it ends.
TEST_P(StoppedSaver, IsContinuedAndTheLockComesBack) {
  SaverRun run("saver_runs_a_child.sh");
  ASSERT_TRUE(run.StartAndAwaitSaver(AsAShellJob())) << Screen(run.session);
  run.session.Pump(milliseconds(200));  // the child is running
  GetParam().stop(run.session);
  ASSERT_TRUE(run.session.WaitFor(
      [&] { return StartScreenDifference(run.session).empty() && !run.session.CursorVisible(); },
      kStartLimit))
      << StartScreenDifference(run.session) << Screen(run.session);
  EXPECT_TRUE(run.Logged("child done")) << "the child was left stopped";
  ExpectGrants(run.session);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StoppedSaver,
    ::testing::Values(Stop{"CtrlZ", [](TerminalSession& s) { s.Send("\x1a"); }},
                      Stop{"SigtstpToItsGroup",
                           [](TerminalSession& s) { s.SignalForeground(SIGTSTP); }}),
    [](const auto& param) { return std::string(param.param.name); });

// The example saver waits for a key in a child that reads the terminal
// (dd in a command substitution): a stop reaches that child too, and only
// when the whole job is continued does the key end the saver.
TEST(StoppedExampleSaver, IsContinuedAndAKeyStillEndsIt) {
  TempFolder dir;
  dir.Write("NMS.DEF", kGoldenList);
  const std::string saver = dir.path() + "/idle.exe";
  std::filesystem::copy_file(std::string(VORMAK_SOURCE_DIR) + "/examples/idle.exe", saver);
  chmod(saver.c_str(), 0755);
  TerminalSession session;
  ASSERT_TRUE(session.Start(AsAShellJob(), dir.path(), {kShortPasses, "COMSPEC"}));
  ASSERT_TRUE(session.WaitForText("Vormak is resting", kIdleLimit)) << Screen(session);
  session.Pump(milliseconds(300));  // dd is reading the terminal
  session.Send("\x1a");
  session.Pump(milliseconds(300));
  session.Send("x");
  ASSERT_TRUE(session.WaitFor(
      [&] { return StartScreenDifference(session).empty() && !session.CursorVisible(); },
      kStartLimit))
      << StartScreenDifference(session) << Screen(session);
  ExpectGrants(session);
}

TEST(SaverKeys, BreakKeysAtTheSaverReachItsJobNotTheLock) {
  for (std::string_view key : {"\x03", "\x1c"}) {
    SaverRun run("saver_waits_to_be_killed.sh");
    ASSERT_TRUE(run.StartAndAwaitSaver()) << Screen(run.session);
    EXPECT_NE(run.session.ForegroundGroup(), getpgid(run.session.pid()));
    run.session.Send(key);
    ASSERT_TRUE(run.session.WaitFor(
        [&] {
          return run.session.ForegroundGroup() == getpgid(run.session.pid()) &&
                 !run.session.CursorVisible() && StartScreenDifference(run.session).empty();
        },
        kStartLimit))
        << StartScreenDifference(run.session) << Screen(run.session);
    ExpectGrants(run.session);
  }
}

// An end request while the saver runs ends the saver's job (killed when it
// does not end on SIGTERM), then the lock, in order.
TEST(EndRequest, WhileTheSaverRunsEndsBothInOrder) {
  SaverRun run("saver_ignores_sigterm.sh");
  ASSERT_TRUE(run.StartAndAwaitSaver()) << Screen(run.session);
  run.session.Pump(milliseconds(100));
  run.session.Signal(SIGTERM);
  const auto sent = Clock::now();
  const std::optional<ExitStatus> status = run.session.WaitExit(kEndLimit);
  // One second's grace for the saver, then the kill.
  EXPECT_LT(Clock::now() - sent, milliseconds(2'500));
  ExpectGivenBack(run.session, status, 1);
}

// The CPU time the process has used (utime + stime), in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long ticks = 0;
  for (int k = 1; k <= 13 && fields >> field; ++k)
    if (k >= 12) ticks += std::stoll(field);
  return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// Signals that come during the saver's grace (a second request, a size
// change) are taken as they come: the lock waits out the grace asleep,
// not turning on a wake-up it never empties.
TEST(EndRequest, WhileTheSaverHasItsGraceTheLockSleeps) {
  SaverRun run("saver_ignores_sigterm.sh");
  ASSERT_TRUE(run.StartAndAwaitSaver()) << Screen(run.session);
  run.session.Pump(milliseconds(100));
  run.session.Signal(SIGTERM);
  run.session.Pump(milliseconds(50));
  const double before = CpuSeconds(run.session.pid());
  run.session.Signal(SIGWINCH);
  run.session.Signal(SIGTERM);
  run.session.Pump(milliseconds(700));
  const double during = CpuSeconds(run.session.pid()) - before;
  // A lock turning at once would use nearly all of the 700 ms; asleep it
  // uses next to none, and a loaded machine only lowers the figure.
  EXPECT_LT(during, 0.3);
  ExpectGivenBack(run.session, run.session.WaitExit(kEndLimit), 1);
}

// The log's lock is waited for in tries between sleeps that watch for
// end requests, so SIGTERM while another process holds it ends in order.
TEST(EndRequest, DuringTheWaitForAHeldLogEndsInOrder) {
  TempFolder dir;
  dir.Write("NMS.DEF", AccessList(kSiteLine, "1", {"ALICE;1234"}));
  dir.Write("system.use", "");
  const int held = open((dir.path() + "/system.use").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  TerminalSession session;
  ASSERT_TRUE(session.Start({}, dir.path(), {kShortPasses}));
  ASSERT_TRUE(session.WaitForText(kSiteLine, kStartLimit)) << Screen(session);
  session.Send("ALICE");
  ASSERT_TRUE(session.WaitForText("Name Recognized", kStartLimit)) << Screen(session);
  const auto code_sent = Clock::now();
  session.Send("1234");
  session.Pump(milliseconds(300));  // waiting for the lock on the log now
  ASSERT_TRUE(session.Running());
  session.Signal(SIGTERM);
  const std::optional<ExitStatus> status = session.WaitExit(kEndLimit);
  // A lock deaf during the wait would end only when the wait gives up, the
  // whole wait after the code began it: a second short of that catches it
  // however late the request came, and leaves a loaded machine the rest.
  EXPECT_LT(Clock::now() - code_sent,
            std::chrono::nanoseconds(shared::kLockWaitNs) - milliseconds(1'000));
  ExpectGivenBack(session, status, 1);
  close(held);
}

// The test stops reading: full-screen redraws fill the terminal until the
// lock's writes find no room. It still ends on the request, unread.
TEST(EndRequest, OnATerminalThatDoesNotDrainEndsAtOnce) {
  TempFolder dir;
  dir.Write("NMS.DEF", kAccessList);
  TerminalSession session;
  ASSERT_TRUE(session.Start({}, dir.path(), {kShortPasses}));
  ASSERT_TRUE(session.WaitForText(kSiteLine, kStartLimit)) << Screen(session);
  const pid_t lock = session.pid();
  for (int i = 0; i < 400; ++i) {
    session.Resize(25 + i % 2, 80);
    Sleep(2);
  }
  ASSERT_EQ(ProcessState(lock), 'S');  // blocked, not ended
  kill(lock, SIGTERM);
  const auto sent = Clock::now();
  while (ProcessState(lock) != 'Z' && Clock::now() - sent < kEndLimit) Sleep(5);
  // The wait for room has no limit of its own: a lock deaf to the request
  // while blocked never ends, so the end within the end limit is the proof.
  EXPECT_EQ(ProcessState(lock), 'Z')
      << "still blocked " << kEndLimit.count() << " ms after the request";
  const std::optional<ExitStatus> status = session.WaitExit(kEndLimit);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 1);
  EXPECT_EQ(session.ModesNow(), session.ModesBefore());
}

struct Padding {
  const char* name;
  const char* delay;     // on cup, civis and bel, in ms
  milliseconds padding;  // the same
};

class PaddedDescription : public ::testing::TestWithParam<Padding> {};

// A description compiled here asks for long padding: the start is not
// delayed and an end request is obeyed at once.
TEST_P(PaddedDescription, NeitherDelaysTheStartNorDeafensIt) {
  TempFolder dir;
  dir.Write("NMS.DEF", kAccessList);
  const std::string delay = GetParam().delay;
  dir.Write("slow.src",
            "vormak-slow|padded to a crawl,\n"
            "\tcup=\\E[%i%p1%d;%p2%dH$<" +
                delay + ">, civis=\\E[?25l$<" + delay + ">,\n\tbel=^G$<" + delay +
                "/>, use=xterm-256color,\n");
  const std::string compile =
      "tic -x -o '" + dir.path() + "/db' '" + dir.path() + "/slow.src' 2>/dev/null";
  ASSERT_EQ(std::system(compile.c_str()), 0);
  TerminalSession session;
  const auto start = Clock::now();
  ASSERT_TRUE(session.Start({}, dir.path(),
                            {kShortPasses, "TERM=vormak-slow", "TERMINFO=" + dir.path() + "/db"}));
  ASSERT_TRUE(session.WaitForText(kSiteLine, kStartLimit)) << Screen(session);
  EXPECT_LT(Clock::now() - start, milliseconds(2'000));
  session.Signal(SIGTERM);
  const auto sent = Clock::now();
  const std::optional<ExitStatus> status = session.WaitExit(kEndLimit);
  // An end that paid the padding of even one capability would take the
  // padding: half of a long padding leaves a loaded machine room, and a
  // short one is held to the prompt end.
  EXPECT_LT(Clock::now() - sent, std::max<milliseconds>(kPromptEnd, GetParam().padding / 2));
  ExpectGivenBack(session, status, 1);
}

INSTANTIATE_TEST_SUITE_P(Delays, PaddedDescription,
                         ::testing::Values(Padding{"TenSeconds", "10000", milliseconds(10'000)},
                                           Padding{"HalfASecond", "500", milliseconds(500)}),
                         [](const auto& param) { return std::string(param.param.name); });

// A session already let in runs as the lock's account and could trace the
// lock and make it end with exit code 0. Both sides run here as an account
// without privileges, the tracer as the lock's parent, which even the
// kernel's ptrace scope 1 lets attach to a process that allows it.
TEST(Tracing, ByTheLocksOwnAccountIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the lock and its tracer as nobody";
  int scope = 0;  // no Yama: the classic rules, same account may attach
  if (std::ifstream file("/proc/sys/kernel/yama/ptrace_scope"); file) file >> scope;
  if (scope >= 2)
    GTEST_SKIP() << "ptrace_scope " << scope
                 << ": no unprivileged process may attach at all, so the lock's own "
                    "refusal cannot show";
  constexpr uid_t kNobody = 65534;
  TempFolder dir;
  ASSERT_TRUE(dir.Write("NMS.DEF", kAccessList));
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "NMS.DEF").c_str(), 0644), 0);

  // The tracer's exit code: 0 refused, 1 attached, 2 no lock to attach to.
  const pid_t tracer = fork();
  ASSERT_GE(tracer, 0);
  if (tracer == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0) _exit(2);
    const pid_t lock = fork();
    if (lock == 0) {
      dup2(input[0], 0);
      dup2(output[1], 1);
      dup2(output[1], 2);
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      execl(VORMAK_BINARY, "vormak", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(output[1]);
    // The name prompt: the lock is past its start and waits for keys.
    std::string seen;
    char buffer[4096];
    for (ssize_t n; seen.find(kNamePrompt) == std::string::npos &&
                    (n = read(output[0], buffer, sizeof buffer)) > 0;)
      seen.append(buffer, static_cast<size_t>(n));
    if (seen.find(kNamePrompt) == std::string::npos) _exit(2);
    const bool attached = ptrace(PTRACE_ATTACH, lock, nullptr, nullptr) == 0;
    kill(lock, SIGKILL);
    waitpid(lock, nullptr, __WALL);
    _exit(attached ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(tracer, &status, 0), tracer);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "the lock did not come up as nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a process of the lock's account attached to it";
}

}  // namespace
}  // namespace vormak::e2e
