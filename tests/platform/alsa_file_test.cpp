// The audio speaker through real alsa-lib, with no sound card: an ALSA
// configuration written here makes "default" the file plugin over the null
// device, which records the raw S16_LE samples at 48 kHz that the writer
// thread produced, while the null device takes data at once -- so how fast
// the recording grows shows whether the writer paces itself. The plugin
// writes to a descriptor opened for appending, so a device closed between
// runs of tones and opened again still records every run.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/open_descriptors.h"
#include "support/sample_analysis.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/speaker.h"
#include "platform/sound/speaker_devices.h"
#include "platform/sound/square_wave.h"

namespace vormak::platform {
namespace {

using vormak::testing::MeasuredHz;
using vormak::testing::OpenDescriptors;
using vormak::testing::SoundingRuns;
using vormak::testing::SoundRun;

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kRate = 48'000;
constexpr int64_t PeriodsNs(int64_t periods) {
  return periods * 2048 * 1'000'000'000 / kPitTimerHz;
}
constexpr double kToneSamples = double(PeriodsNs(33)) * kRate / 1e9;  // one clock tick
constexpr int64_t kOneMsSamples = kRate / 1000;

void SleepUntil(int64_t ns) {
  std::this_thread::sleep_until(
      std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
}

struct Played {
  int64_t end_ns = 0;                 // of the last tone
  std::vector<int64_t> late_samples;  // how late each tone was queued for its start
};

// Queues tones of 33 periods each as the tone player does: the first at
// once, every later one when the one before it has one period of the tone
// clock left, on one period grid. after_queued(i) runs once tone i is
// queued.
template <typename AfterQueued>
Played PlayLikeTheTonePlayer(SpeakerDevice& speaker, std::span<const uint16_t> divisors,
                             AfterQueued after_queued) {
  Played played;
  const int64_t origin = SpeakerClockNs();
  int64_t period = 0;
  for (size_t i = 0; i < divisors.size(); ++i) {
    if (i > 0) SleepUntil(origin + PeriodsNs(period - 1));
    const int64_t start = origin + PeriodsNs(period);
    played.late_samples.push_back(std::max<int64_t>(SpeakerClockNs() - start, 0) * kRate /
                                  1'000'000'000);
    speaker.Tone(divisors[i], start, origin + PeriodsNs(period + 33));
    period += 33;
    after_queued(i);
  }
  played.end_ns = origin + PeriodsNs(period);
  return played;
}

struct FoundTone {
  int64_t begin = 0, end = 0;  // samples
};

// Where each tone of a run lies in a recording. Every tone starts its wave
// afresh on the high half, so tone i begins where the recording follows a
// fresh wave of its divisor longest (the last half periods of the tone
// before may look like the first ones of a fresh wave for a while), and
// ends where the recording leaves that wave or where tone i + 1 begins.
// Stops at the first tone it cannot find.
std::vector<FoundTone> FindTones(const std::vector<int16_t>& samples,
                                 std::span<const uint16_t> divisors) {
  constexpr int64_t kMatch = 64;
  const auto size = int64_t(samples.size());
  std::vector<FoundTone> found;
  int64_t from = 0;
  for (const uint16_t divisor : divisors) {
    SquareWave fresh(kRate);
    fresh.SetClock(0);
    fresh.Add({divisor, 0, 1'000'000'000});
    std::vector<int16_t> wave(kRate / 10);
    fresh.Render(wave.data(), wave.size());
    const auto follows = [&](int64_t at) {
      int64_t n = 0;
      while (at + n < size && n < int64_t(wave.size()) && samples[at + n] == wave[n]) ++n;
      return n;
    };
    int64_t first = from;
    while (first < size && follows(first) < kMatch) ++first;
    if (first == size) break;
    FoundTone tone{first, first + follows(first)};
    for (int64_t at = first + 1; at < first + kMatch && at < size; ++at) {
      if (at + follows(at) > tone.end) tone = {at, at + follows(at)};
    }
    if (!found.empty()) found.back().end = std::min(found.back().end, tone.begin);
    found.push_back(tone);
    from = tone.begin + 1;
  }
  return found;
}

class AlsaFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AlsaBuiltIn()) GTEST_SKIP() << "built without ALSA";
  }
  void TearDown() override {
    if (recording_fd_ >= 0) close(recording_fd_);
  }

  std::string ConfigPath(int i) const { return dir_ / ("asound" + std::to_string(i) + ".conf"); }
  // Makes pcm_definition the whole ALSA configuration of this process.
  // alsa-lib reloads its configuration when the list of files changes, so
  // every one gets a name of its own.
  void UseAlsaConfig(const std::string& pcm_definition) {
    const std::string path = ConfigPath(configs_++);
    std::ofstream(path) << "pcm.!default " << pcm_definition << "\n";
    setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
  }
  void UseRecorder() {
    recording_fd_ = open(recording_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    ASSERT_GE(recording_fd_, 0);
    UseAlsaConfig("{ type file slave.pcm { type null } file " + std::to_string(recording_fd_) +
                  " format \"raw\" }");
  }

  std::vector<int16_t> Recorded() const {
    std::ifstream in(recording_, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<int16_t>(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    }
    return samples;
  }

  vormak::testing::TempFolder dir_{"vormak-alsa"};
  std::string recording_ = dir_ / "out.raw";
  int recording_fd_ = -1;
  int configs_ = 0;
};

// The start-up sweep (nine tones of one clock tick, 4000 to 20000 Hz),
// queued as the tone player queues it, sounds back to back: every tone its
// full 33 periods, no silence between them (but for as long as this thread
// itself queued a tone too late, on a busy machine). After a pause long
// enough for the stream to end, the recognition tone sounds whole as well.
// Between the two the device is closed: it holds nothing of the process.
TEST_F(AlsaFileTest, RecordsTheSweepAndTheRecognitionTone) {
  UseRecorder();
  const int fds_unplayed = OpenDescriptors();
  auto speaker = OpenSpeaker(-1, "alsa");

  const uint16_t sweep[] = {298, 198, 149, 119, 99, 85, 74, 66, 59};
  const int64_t start = SpeakerClockNs();
  const Played played = PlayLikeTheTonePlayer(*speaker, sweep, [&](size_t i) {
    if (i != 4) return;
    // Halfway through the sweep only about the first half has been
    // written: the writer renders in real time, not as fast as the device
    // takes it.
    const double elapsed_ms = double(SpeakerClockNs() - start) / kMs;
    const double written_ms = double(Recorded().size()) * 1000 / kRate;
    EXPECT_GT(written_ms, 150);
    EXPECT_LT(written_ms, elapsed_ms + 50);
  });

  SleepUntil(played.end_ns + 200 * kMs);
  EXPECT_EQ(OpenDescriptors(), fds_unplayed);
  const uint16_t recognition[] = {170};
  SleepUntil(PlayLikeTheTonePlayer(*speaker, recognition, [](size_t) {}).end_ns + 100 * kMs);
  speaker.reset();

  const auto samples = Recorded();
  const auto tones = FindTones(samples, sweep);
  ASSERT_EQ(tones.size(), 9u) << samples.size() << " samples recorded";
  double previous_hz = 0;
  for (size_t i = 0; i < tones.size(); ++i) {
    const int64_t length = tones[i].end - tones[i].begin;
    const bool last = i + 1 == tones.size();
    const int64_t silence = last ? 0 : tones[i + 1].begin - tones[i].end;
    char heard[80];
    std::snprintf(heard, sizeof heard, "tone %zu (divisor %u): %.2f ms, then %.2f ms of silence",
                  i + 1, unsigned{sweep[i]}, double(length) * 1000 / kRate,
                  double(silence) * 1000 / kRate);
    SCOPED_TRACE(heard);
    EXPECT_NEAR(double(length), kToneSamples, kOneMsSamples);
    EXPECT_LE(silence, last ? 0 : kOneMsSamples + played.late_samples[i + 1]);
    const double hz = MeasuredHz(samples, tones[i].begin, tones[i].end, kRate);
    const double pitch = double(kPitTimerHz) / sweep[i];
    EXPECT_NEAR(hz, pitch, pitch / 100);
    EXPECT_GT(hz, previous_hz);
    previous_hz = hz;
  }

  const auto runs = SoundingRuns(samples);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.front().begin, tones.front().begin);
  const SoundRun tone = runs.back();
  EXPECT_GT(tone.begin, tones.back().end);
  EXPECT_NEAR(double(tone.end - tone.begin), kToneSamples, 1.0);
  EXPECT_NEAR(MeasuredHz(samples, tone.begin, tone.end, kRate), 7018.7, 70);
}

// Off() cuts a long tone short: what follows in the recording is silence.
TEST_F(AlsaFileTest, OffCutsTheToneShort) {
  UseRecorder();
  auto speaker = OpenAlsaSpeaker();
  ASSERT_NE(speaker, nullptr);
  const int64_t start = SpeakerClockNs();
  speaker->Tone(170, start, start + 2'000 * kMs);
  SleepUntil(start + 100 * kMs);
  speaker->Off();
  SleepUntil(start + 300 * kMs);
  speaker.reset();

  const auto runs = SoundingRuns(Recorded());
  ASSERT_EQ(runs.size(), 1u);
  const double seconds = double(runs[0].end - runs[0].begin) / kRate;
  EXPECT_GT(seconds, 0.05);
  EXPECT_LT(seconds, 0.2);
}

// An output that cannot be opened is a quiet failure: the choice falls back
// to silence and nothing of alsa-lib reaches the standard error stream.
TEST_F(AlsaFileTest, FailingOpenIsSilent) {
  const std::string failing[] = {"\"no_such_pcm\"", "{ type plug slave.pcm \"no_such_pcm\" }",
                                 "{ type no_such_plugin }"};
  for (const std::string& definition : failing) {
    SCOPED_TRACE(definition);
    UseAlsaConfig(definition);
    const std::string captured_path = dir_ / "stderr";
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int capture = open(captured_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(capture, 0);
    dup2(capture, STDERR_FILENO);
    auto speaker = OpenAlsaSpeaker();
    const bool opened = speaker != nullptr;
    if (speaker) speaker->Tone(170, SpeakerClockNs(), SpeakerClockNs() + 30 * kMs);
    speaker.reset();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(capture);

    EXPECT_FALSE(opened);
    std::ifstream in(captured_path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "");
    std::remove(captured_path.c_str());
  }
}

bool AlsaMapped() {
  std::ifstream maps("/proc/self/maps");
  const std::string text{std::istreambuf_iterator<char>(maps), {}};
  return text.find("libasound") != std::string::npos;
}

// alsa-lib costs a waiting lock memory only once its speaker is tried: the
// other choices leave it unloaded. Checked in a child, which no test before
// has made load it.
TEST_F(AlsaFileTest, LibraryLoadedOnlyWhenItsSpeakerIsTried) {
  UseAlsaConfig("\"no_such_pcm\"");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int failed = AlsaMapped() ? 1 : 0;
    OpenSpeaker(-1, "off");
    OpenSpeaker(-1, "pcspkr");
    if (AlsaMapped()) failed |= 2;
    OpenSpeaker(-1, "alsa");
    if (!AlsaMapped()) failed |= 4;
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: loaded at start, 2: by another speaker, 4: never";
}

}  // namespace
}  // namespace vormak::platform
