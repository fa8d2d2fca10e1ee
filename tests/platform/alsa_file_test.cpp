// The audio speaker through real alsa-lib, with no sound card: an ALSA
// configuration written here makes "default" the file plugin over the null
// device, which records the raw S16_LE samples at 48 kHz that the writer
// thread produced, while the null device takes data at once -- so how fast
// the recording grows shows whether the writer paces itself.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/sample_analysis.h"
#include "support/temp_folder.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/speaker.h"
#include "platform/sound/speaker_devices.h"
#include "platform/sound/square_wave.h"

namespace vormak::platform {
namespace {

using vormak::testing::MeasuredHz;
using vormak::testing::SoundingRuns;
using vormak::testing::SoundRun;

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kRate = 48'000;
constexpr int64_t PeriodsNs(int64_t periods) {
  return periods * 2048 * 1'000'000'000 / kPitTimerHz;
}
constexpr double kToneSamples = double(PeriodsNs(33)) * kRate / 1e9;  // one clock tick

void SleepUntil(int64_t ns) {
  std::this_thread::sleep_until(
      std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
}


class AlsaFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AlsaBuiltIn()) GTEST_SKIP() << "built without ALSA";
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
    UseAlsaConfig("{ type file slave.pcm { type null } file \"" + recording_ +
                  "\" format \"raw\" }");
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
  int configs_ = 0;
};

// The start-up sweep (nine tones of one clock tick, 4000 to 20000 Hz, back
// to back) and, after a pause long enough for the stream to stop, the
// recognition tone: both land in the one stream opened at start.
TEST_F(AlsaFileTest, RecordsTheSweepAndTheRecognitionTone) {
  UseRecorder();
  setenv("VORMAK_SOUND", "alsa", 1);
  auto speaker = OpenSpeaker(-1);
  unsetenv("VORMAK_SOUND");

  const uint16_t sweep[] = {298, 198, 149, 119, 99, 85, 74, 66, 59};
  const int64_t start = SpeakerClockNs() + 5 * kMs;
  int64_t at = start;
  for (const uint16_t divisor : sweep) {
    speaker->Tone(divisor, at, at + PeriodsNs(33));
    at += PeriodsNs(33);
  }
  // Halfway through the sweep only about the first half has been written:
  // the writer renders in real time, not as fast as the device takes it.
  SleepUntil(start + 250 * kMs);
  const double written_ms = double(Recorded().size()) * 1000 / kRate;
  EXPECT_GT(written_ms, 150);
  EXPECT_LT(written_ms, 350);

  SleepUntil(at + 200 * kMs);
  const int64_t recognition = SpeakerClockNs();
  speaker->Tone(170, recognition, recognition + PeriodsNs(33));
  SleepUntil(recognition + PeriodsNs(33) + 100 * kMs);
  speaker.reset();

  const auto samples = Recorded();
  const auto runs = SoundingRuns(samples);
  ASSERT_EQ(runs.size(), 2u) << samples.size() << " samples recorded";

  const SoundRun sweep_run = runs[0];
  EXPECT_NEAR(double(sweep_run.end - sweep_run.begin), 9 * kToneSamples, 2.0);
  double previous_hz = 0;
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(sweep[i]);
    const auto begin = sweep_run.begin + int64_t(i * kToneSamples) + 1;
    const auto end = sweep_run.begin + int64_t((i + 1) * kToneSamples) - 1;
    const double hz = MeasuredHz(samples, begin, end, kRate);
    const double pitch = double(kPitTimerHz) / sweep[i];
    EXPECT_NEAR(hz, pitch, pitch / 100);
    EXPECT_GT(hz, previous_hz);
    previous_hz = hz;
  }

  const SoundRun tone = runs[1];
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

}  // namespace
}  // namespace vormak::platform
