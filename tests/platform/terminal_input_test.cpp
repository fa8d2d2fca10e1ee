// Keys as they come off a terminal, on either path the host reads them: the
// screen's (the terminal drawn on, its description's key strings known) and
// the plain keyboard's (the output elsewhere). Both read in the same raw
// modes, wait the Esc delay once, and assemble UTF-8 the same way.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal_keyboard.h"
#include "platform/terminal/terminal_screen.h"

namespace vormak::platform {
namespace {

const bool kUtf8Locale = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;

constexpr int64_t kMs = 1'000'000;

std::string Taken(KeyDecoder& decoder) {
  std::string text;
  KeyWord word = 0;
  while (decoder.Take(word)) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%s%04X", text.empty() ? "" : " ", word);
    text += buffer;
  }
  return text;
}

// A pseudo-terminal: the test types on the master, the program reads the
// slave.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // What the screen sends when it takes the terminal must not fill it.
    fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  void Drain() const {
    char buffer[4096];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
  }
};

// One way the host reads keys, behind the calls the host makes.
struct Reader {
  std::function<int(KeyDecoder&, const std::function<int64_t()>&)> read_keys;
  std::function<void()> suspend;
  std::function<void()> resume;
};

// A UTF-8 xterm, as main would read it.
Settings XtermSettings() {
  Settings settings;
  settings.term = "xterm-256color";
  settings.utf8 = true;
  return settings;
}

struct Path {
  const char* name;
  std::function<std::shared_ptr<void>(int fd, Reader& reader)> open;
};

const Path kPaths[] = {
    {"screen",
     [](int fd, Reader& reader) -> std::shared_ptr<void> {
       std::shared_ptr<TerminalScreen> screen = TerminalScreen::Open(fd, fd, XtermSettings());
       if (!screen) return nullptr;
       reader = {[screen](KeyDecoder& d, const std::function<int64_t()>& now) {
                   return screen->ReadKeys(d, now);
                 },
                 [screen] { screen->Suspend(platform::kRows, 1); }, [screen] { screen->Resume(); }};
       return screen;
     }},
    {"keyboard",
     [](int fd, Reader& reader) -> std::shared_ptr<void> {
       std::shared_ptr<TerminalKeyboard> keyboard = TerminalKeyboard::Open(fd, true);
       if (!keyboard) return nullptr;
       reader = {[keyboard](KeyDecoder& d, const std::function<int64_t()>& now) {
                   return keyboard->ReadKeys(d, now);
                 },
                 [keyboard] { keyboard->Suspend(); }, [keyboard] { keyboard->Resume(); }};
       return keyboard;
     }},
};

// A terminal left in a cooked, seven-bit state: keys are still read whole,
// eight bits and all, and the state comes back while a child program runs.
TEST(TerminalInput, ReadsInOneRawModeOnEitherPath) {
  ASSERT_TRUE(kUtf8Locale);
  for (const Path& path : kPaths) {
    SCOPED_TRACE(path.name);
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    termios cooked{};
    ASSERT_EQ(tcgetattr(pty.slave, &cooked), 0);
    cooked.c_iflag |= ISTRIP | IGNBRK | ICRNL | IXON;
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_cflag = static_cast<tcflag_t>((cooked.c_cflag & ~CSIZE) | CS7);
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &cooked), 0);
    cooked = {};
    ASSERT_EQ(tcgetattr(pty.slave, &cooked), 0);

    Reader reader;
    const std::shared_ptr<void> held = path.open(pty.slave, reader);
    ASSERT_TRUE(held);
    pty.Drain();
    termios raw{};
    ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
    EXPECT_EQ(raw.c_iflag & (ISTRIP | IGNBRK | BRKINT | ICRNL | INLCR | IGNCR | IXON | PARMRK), 0u);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);

    // é and Enter as typed.
    ASSERT_EQ(write(pty.master, "\xc3\xa9\r", 3), 3);
    KeyDecoder decoder;
    reader.read_keys(decoder, [] { return int64_t{0}; });
    EXPECT_EQ(Taken(decoder), "0082 1C0D");

    reader.suspend();
    pty.Drain();
    termios found{};
    ASSERT_EQ(tcgetattr(pty.slave, &found), 0);
    EXPECT_EQ(found.c_iflag, cooked.c_iflag);
    EXPECT_EQ(found.c_lflag, cooked.c_lflag);
    EXPECT_EQ(found.c_cflag, cooked.c_cflag);
    reader.resume();
    pty.Drain();
    termios again{};
    ASSERT_EQ(tcgetattr(pty.slave, &again), 0);
    EXPECT_EQ(again.c_iflag, raw.c_iflag);
    EXPECT_EQ(again.c_lflag, raw.c_lflag);
    EXPECT_EQ(again.c_cflag, raw.c_cflag);
  }
}

// The screen's keys from a pipe, on a clock the test sets.
class ScreenKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kUtf8Locale);
    ASSERT_EQ(pipe(keys_), 0);
    screen_out_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
    screen_ = TerminalScreen::Open(screen_out_, keys_[0], XtermSettings());
    ASSERT_TRUE(screen_);
  }
  void TearDown() override {
    screen_.reset();
    close(keys_[0]);
    close(keys_[1]);
    close(screen_out_);
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(keys_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the host does on a wake-up at now: read, then settle what is due.
  std::string ReadAt(int64_t now) {
    screen_->ReadKeys(decoder_, [now] { return now; });
    decoder_.Expire(now);
    return Taken(decoder_);
  }

  int keys_[2] = {-1, -1};
  int screen_out_ = -1;
  std::unique_ptr<TerminalScreen> screen_;
  KeyDecoder decoder_;
};

// A lone Esc is the Esc key once the Esc delay has passed since it came,
// not after one wait for a key string's rest and another for a follower.
TEST_F(ScreenKeys, ALoneEscWaitsTheEscDelayOnce) {
  const auto clock = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  Type("\x1b");
  const int64_t arrived = clock();
  screen_->ReadKeys(decoder_, clock);
  const std::optional<int64_t> due = decoder_.Deadline();
  ASSERT_TRUE(due);
  EXPECT_LT(*due - arrived, 2 * KeyDecoder::kEscDelayNs);
  EXPECT_EQ(ReadAt(*due), "011B");
}

// Each step: the bytes typed at a time, and the keys the host has once it
// has read and settled at that time.
TEST_F(ScreenKeys, KeepTheirTimesOnTheHostsClock) {
  struct Step {
    int64_t at_ms;
    std::string typed;
    const char* words;
  };
  constexpr int64_t kEsc = KeyDecoder::kEscDelayNs / kMs;
  const Step steps[] = {
      {0, "\x1b", ""},  // Esc alone, due once its delay has passed
      {kEsc - 1, "", ""},
      {kEsc, "", "011B"},
      {100, "\x1b", ""},  // the rest of a key string within the delay
      {100 + kEsc - 1, "[A", "4800"},
      {200, "\x1b\x1b", ""},  // Alt+Esc
      {200 + kEsc, "", "0100"},
      // A character cut short by a plain one, in the same read or seconds
      // later: the plain one counts.
      {300, "\xe2\x96z", "2C7A"},
      {400, "\xe2\x96", ""},
      {2400, "a", "1E61"},
      {2500, "\xe2\x96\x1b[A\x88", "4800"},  // by a key string too
      // Line noise costs only itself, never what came along with it.
      {2600, "\xff\xc3\xa9", "0082"},
      {2650, "\x90\x90z", "2C7A"},
      {2700, "\xc3\xa9", "0082"},
  };
  for (const Step& step : steps) {
    if (!step.typed.empty()) Type(step.typed);
    EXPECT_EQ(ReadAt(step.at_ms * kMs), step.words)
        << "at " << step.at_ms << " " << testing::PrintToString(step.typed);
  }
}

}  // namespace
}  // namespace vormak::platform
