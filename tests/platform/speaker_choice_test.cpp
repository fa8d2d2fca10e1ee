// Which speaker device is chosen, with the machine's answers faked; and the
// switched PC-speaker device on a fake event device (a pipe), read back as
// the input events the kernel would get.
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/posix/signals.h"
#include "platform/sound/speaker.h"
#include "platform/sound/speaker_devices.h"
#include "platform/sound/square_wave.h"

namespace vormak::platform {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t PeriodsNs(int64_t periods) {
  return periods * 2048 * 1'000'000'000 / kPitTimerHz;
}

struct Machine {
  bool vt = false;
  bool event_device = false;
  bool alsa = false;
};

// Probes that note the order in which they are asked.
SpeakerProbes FakeProbes(const Machine& machine, std::string& asked, int null_fd) {
  return {
      [&asked, machine](int) {
        asked += "console ";
        return machine.vt;
      },
      [&asked, machine, null_fd] {
        asked += "pcspkr ";
        return machine.event_device ? fcntl(null_fd, F_DUPFD_CLOEXEC, 0) : -1;
      },
      [&asked, machine]() -> std::unique_ptr<SpeakerDevice> {
        asked += "alsa ";
        return machine.alsa ? MakeSilentSpeaker() : nullptr;
      },
  };
}

TEST(SpeakerChoiceTest, FirstWorkingDeviceOrTheForcedOneOrSilence) {
  using K = SpeakerKind;
  struct Case {
    const char* forced;
    Machine machine;
    K kind;
    const char* asked;
  };
  const Case cases[] = {
      {"", {true, true, true}, K::kConsole, "console "},
      {"", {false, true, true}, K::kPcSpeaker, "console pcspkr "},
      {"", {false, false, true}, K::kAlsa, "console pcspkr alsa "},
      {"", {false, false, false}, K::kSilent, "console pcspkr alsa "},
      {"off", {true, true, true}, K::kSilent, ""},
      {"console", {false, true, true}, K::kSilent, "console "},
      {"pcspkr", {true, true, true}, K::kPcSpeaker, "pcspkr "},
      {"pcspkr", {true, false, true}, K::kSilent, "pcspkr "},
      {"alsa", {true, true, true}, K::kAlsa, "alsa "},
      {"alsa", {true, true, false}, K::kSilent, "alsa "},
      {"loud", {false, true, true}, K::kPcSpeaker, "console pcspkr "},
  };
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("VORMAK_SOUND=") + c.forced + " asked: " + c.asked);
    std::string asked;
    ChosenSpeaker chosen = ChooseSpeaker(null_fd, c.forced, FakeProbes(c.machine, asked, null_fd));
    EXPECT_EQ(chosen.kind, c.kind);
    EXPECT_EQ(asked, c.asked);
    ASSERT_NE(chosen.device, nullptr);
    chosen.device->Tone(170, 0, 1);  // every choice takes tones
    chosen.device->Off();
  }
  close(null_fd);
}

class PcSpeakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read_fd_ = fds[0];
    SpeakerProbes probes;
    probes.open_tone_event_device = [&] { return fds[1]; };
    ChosenSpeaker chosen = ChooseSpeaker(-1, "pcspkr", probes);
    ASSERT_EQ(chosen.kind, SpeakerKind::kPcSpeaker);
    device_ = std::move(chosen.device);
  }
  void TearDown() override {
    device_.reset();
    close(read_fd_);
  }

  struct Heard {
    int hz;
    int64_t at_ns;
  };
  // The next event written to the device, or nothing within timeout_ms;
  // hz -1 when the device was closed.
  std::optional<Heard> Next(int timeout_ms = 2000) {
    pollfd p{read_fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return std::nullopt;
    input_event event{};
    const ssize_t got = read(read_fd_, &event, sizeof event);
    const int64_t at = SpeakerClockNs();
    if (got == 0) return Heard{-1, at};
    EXPECT_EQ(got, ssize_t{sizeof event});
    EXPECT_EQ(event.type, EV_SND);
    EXPECT_EQ(event.code, SND_TONE);
    return Heard{event.value, at};
  }
  // The pitch of the next event; -2 when none came.
  int NextHz(int timeout_ms = 2000) {
    const auto heard = Next(timeout_ms);
    return heard ? heard->hz : -2;
  }

  int read_fd_ = -1;
  std::unique_ptr<SpeakerDevice> device_;
};

// The speaker switches at the scheduled moments, never before them; back to
// back tones go straight from one pitch to the next; the silent tone sounds
// nothing but keeps its time.
TEST_F(PcSpeakerTest, SwitchesOnTheSchedule) {
  const int64_t tick = PeriodsNs(33);
  const int64_t start = SpeakerClockNs() + 30 * kMs;
  const int64_t pause = start + 2 * tick + 20 * kMs;
  device_->Tone(170, start, start + tick);
  device_->Tone(298, start + tick, start + 2 * tick);
  device_->Tone(18, pause, pause + tick);
  device_->Tone(170, pause + tick, pause + 2 * tick);

  const struct {
    int hz;
    int64_t due_ns;
  } expected[] = {{7018, start},
                  {4003, start + tick},
                  {0, start + 2 * tick},
                  {7018, pause + tick},
                  {0, pause + 2 * tick}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.hz);
    const auto heard = Next();
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(heard->hz, e.hz);
    EXPECT_GE(heard->at_ns, e.due_ns);
    EXPECT_LT(heard->at_ns, e.due_ns + 100 * kMs);
  }
  EXPECT_FALSE(Next(100).has_value()) << "nothing more is switched";
}

TEST_F(PcSpeakerTest, OffSilencesAtOnce) {
  const int64_t now = SpeakerClockNs();
  device_->Tone(170, now, now + 10'000 * kMs);
  device_->Tone(298, now + 10'000 * kMs, now + 20'000 * kMs);
  ASSERT_EQ(NextHz(), 7018);
  const int64_t off_at = SpeakerClockNs();
  device_->Off();
  const auto heard = Next();
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(heard->hz, 0);
  EXPECT_LT(heard->at_ns, off_at + 100 * kMs);
  EXPECT_FALSE(Next(100).has_value()) << "the tone that waited is dropped too";
}

// A crash handler's single write, then the device's own end: off again and
// its descriptor closed.
TEST_F(PcSpeakerTest, SignalPathAndDestructorTurnItOff) {
  const int64_t now = SpeakerClockNs();
  device_->Tone(170, now, now + 10'000 * kMs);
  ASSERT_EQ(NextHz(), 7018);
  SilenceSpeakerFromSignal();
  EXPECT_EQ(NextHz(0), 0) << "written by the caller itself, at once";
  device_.reset();
  EXPECT_EQ(NextHz(), 0);
  EXPECT_EQ(NextHz(), -1);
  SilenceSpeakerFromSignal();  // no device left: nothing to do, nothing breaks
}

// A crash ends the process with the tone still due for seconds: the crash
// handler turns it off before the process is gone, whatever the signal.
TEST_F(PcSpeakerTest, ACrashSignalSilencesTheToneThatSounds) {
  for (const int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    SCOPED_TRACE(sig);
    const int64_t now = SpeakerClockNs();
    device_->Tone(170, now, now + 60'000 * kMs);
    ASSERT_EQ(NextHz(), 7018);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // As the program's host sets itself up: the dispositions, and the
      // speaker's silencer for the crash handler.
      signals::Install();
      signals::SetCrashSilencer(SilenceSpeakerFromSignal);
      raise(sig);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    // Written by the ended child itself: already there.
    EXPECT_EQ(NextHz(0), 0);
    device_->Off();
    ASSERT_EQ(NextHz(), 0);
  }
}

}  // namespace
}  // namespace vormak::platform
