// The PC speaker imitated through ALSA's "default" output (which PulseAudio
// and PipeWire serve as well): the square wave of square_wave.h, rendered
// by a writer thread for the tone player's schedule.
//
// The stream is opened once at start and kept. The writer paces itself by
// the monotonic clock, never by the device: every few milliseconds it
// renders the samples up to a short lead ahead of now, so a device that
// takes data faster than real time (a file, the null device) still gets it
// in real time, and the samples are in the buffer shortly before their
// moment on a real one. A device that falls behind or fails costs samples,
// never time: what can no longer sound in time is dropped, an underrun or a
// suspend is recovered, a device that cannot be recovered is closed and the
// tones go on in silence. Between runs of tones the stream is stopped and
// the thread sleeps on its condition variable.
//
// Nothing of alsa-lib may reach the screen: its error handler is silenced
// before the first call, and the standard error stream is pointed at
// /dev/null while the plugins load.
#include "platform/sound/speaker_devices.h"
#include "platform/sound/quiet_thread.h"

#ifdef VORMAK_HAVE_ALSA

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sound/square_wave.h"

namespace vormak::platform {

namespace {

constexpr unsigned kWantedRateHz = 48'000;
constexpr unsigned kWantedBufferUs = 20'000;
constexpr unsigned kWantedPeriodUs = 5'000;
// How far ahead of now the writer keeps the device fed, and how often it
// wakes to do so while tones play: the buffer holds between half the lead
// and the lead, so a wake-up may come 9 ms late before the device runs dry,
// and the writer wakes about 110 times a second.
constexpr int64_t kLeadNs = 18'000'000;
constexpr int64_t kWakeNs = 9'000'000;
// Silence written after the last tone before the stream stops, so the tone
// has left the buffer by then.
constexpr int64_t kTailNs = 40'000'000;
// A device that silently fell this far behind (one that never reports an
// underrun) is caught up by dropping samples.
constexpr int64_t kMaxLateNs = 250'000'000;

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Points the standard error stream at /dev/null for its lifetime: plugins
// (PulseAudio, JACK) may print on their own while they load.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
    if (null_fd >= 0) close(null_fd);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

struct StreamShape {
  unsigned rate_hz = kWantedRateHz;
  unsigned channels = 1;
  snd_pcm_uframes_t buffer_frames = 0;
};

// Signed 16-bit interleaved samples, as close to 48 kHz mono with a 20 ms
// buffer as the device allows; the stream starts with its first sample.
bool ShapeStream(snd_pcm_t* pcm, StreamShape& shape) {
  snd_pcm_hw_params_t* hw = nullptr;
  if (snd_pcm_hw_params_malloc(&hw) < 0) return false;
  bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
            snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
            snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) >= 0 &&
            snd_pcm_hw_params_set_channels_near(pcm, hw, &shape.channels) >= 0 &&
            snd_pcm_hw_params_set_rate_near(pcm, hw, &shape.rate_hz, nullptr) >= 0;
  if (ok) {
    // Best effort: a device that insists on a larger buffer is still used,
    // the writer's lead keeps the latency short.
    unsigned buffer_us = kWantedBufferUs;
    unsigned period_us = kWantedPeriodUs;
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer_us, nullptr);
    snd_pcm_hw_params_set_period_time_near(pcm, hw, &period_us, nullptr);
    ok = snd_pcm_hw_params(pcm, hw) >= 0 &&
         snd_pcm_hw_params_get_buffer_size(hw, &shape.buffer_frames) >= 0 &&
         shape.buffer_frames > 0 && shape.channels > 0 && shape.rate_hz > 0;
  }
  snd_pcm_hw_params_free(hw);
  if (!ok) return false;

  snd_pcm_sw_params_t* sw = nullptr;
  if (snd_pcm_sw_params_malloc(&sw) < 0) return false;
  ok = snd_pcm_sw_params_current(pcm, sw) >= 0 &&
       snd_pcm_sw_params_set_start_threshold(pcm, sw, 1) >= 0 &&
       snd_pcm_sw_params(pcm, sw) >= 0;
  snd_pcm_sw_params_free(sw);
  return ok;
}

std::chrono::steady_clock::time_point AtMonotonicNs(int64_t ns) {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

class AlsaSpeaker final : public SpeakerDevice {
 public:
  AlsaSpeaker(snd_pcm_t* pcm, const StreamShape& shape)
      : pcm_(pcm),
        channels_(shape.channels),
        max_frames_(static_cast<int64_t>(shape.buffer_frames)),
        synth_(shape.rate_hz) {
    const int64_t buffer_ns =
        max_frames_ * 1'000'000'000 / static_cast<int64_t>(shape.rate_hz);
    lead_ns_ = std::min(kLeadNs, buffer_ns * 9 / 10);
    wake_ns_ = std::clamp<int64_t>(lead_ns_ / 2, 1'000'000, kWakeNs);
    mono_.resize(static_cast<size_t>(max_frames_));
    if (channels_ > 1) interleaved_.resize(mono_.size() * channels_);
  }

  ~AlsaSpeaker() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    if (pcm_ != nullptr) {
      snd_pcm_drop(pcm_);
      snd_pcm_close(pcm_);
    }
  }

  bool Start() {
    try {
      thread_ = StartQuietThread([this] { Run(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  void Tone(uint16_t divisor, int64_t start_ns, int64_t end_ns) override {
    if (end_ns <= start_ns) return;
    {
      std::lock_guard lock(mutex_);
      pending_.push_back({divisor, start_ns, end_ns});
    }
    wake_.notify_one();
  }

  void Off() override {
    {
      std::lock_guard lock(mutex_);
      pending_.clear();
      off_ = true;
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    BlockAsyncSignalsInThisThread();
    std::unique_lock lock(mutex_);
    while (!stop_) {
      const bool off = std::exchange(off_, false);
      if (off) synth_.Clear();
      for (const ScheduledTone& tone : pending_) synth_.Add(tone);
      pending_.clear();
      lock.unlock();

      if (off) StopStream();
      const int64_t wake_at_ns = Play();

      lock.lock();
      const auto woken = [this] { return stop_ || off_ || !pending_.empty(); };
      if (wake_at_ns == INT64_MAX) {
        wake_.wait(lock, woken);
      } else {
        wake_.wait_until(lock, AtMonotonicNs(wake_at_ns), woken);
      }
    }
  }

  // One round of the writer; returns when it wants to be woken again
  // (INT64_MAX: only for new tones).
  int64_t Play() {
    if (pcm_ == nullptr) {
      synth_.Clear();
      return INT64_MAX;
    }
    if (!running_ && synth_.Empty()) return INT64_MAX;
    const int64_t now = SpeakerClockNs();
    if (!running_) {
      if (synth_.FirstStartNs() > now + lead_ns_) return synth_.FirstStartNs() - lead_ns_;
      StartStream(now);
      if (!running_) return INT64_MAX;
    }
    Feed(now);
    if (!running_) return INT64_MAX;
    if (synth_.Empty() && synth_.NextSampleNs() >= synth_.LastEndNs() + kTailNs) {
      StopStream();
      return INT64_MAX;
    }
    return now + wake_ns_;
  }

  void StartStream(int64_t now) {
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED && snd_pcm_prepare(pcm_) < 0) {
      Abandon();
      return;
    }
    // A tone that began a moment ago (the wake-up of this thread) still
    // starts with its first sample; one that began long ago is joined late.
    const int64_t first_ns = synth_.FirstStartNs();
    synth_.SetClock(first_ns >= now - lead_ns_ ? std::min(first_ns, now) : now);
    running_ = true;
  }

  void StopStream() {
    if (!running_) return;
    snd_pcm_drop(pcm_);
    running_ = false;
  }

  // Writes the samples up to the lead ahead of now, as far as the device
  // takes them.
  void Feed(int64_t now) {
    if (synth_.NextSampleNs() < now - kMaxLateNs) synth_.SkipTo(now);
    int64_t wanted = synth_.FramesBefore(now + lead_ns_);
    while (wanted > 0) {
      const snd_pcm_sframes_t room = snd_pcm_avail_update(pcm_);
      if (room < 0) {
        Recover(static_cast<int>(room), now);
        return;
      }
      // A full device is behind: the rest waits for the next round.
      if (room == 0) return;
      const int64_t frames = std::min({wanted, int64_t{room}, max_frames_});
      synth_.Render(mono_.data(), static_cast<size_t>(frames));
      const int16_t* samples = mono_.data();
      if (channels_ > 1) {
        for (int64_t i = 0; i < frames; ++i) {
          std::fill_n(&interleaved_[static_cast<size_t>(i) * channels_], channels_,
                      mono_[static_cast<size_t>(i)]);
        }
        samples = interleaved_.data();
      }
      const snd_pcm_sframes_t written =
          snd_pcm_writei(pcm_, samples, static_cast<snd_pcm_uframes_t>(frames));
      if (written == -EAGAIN) return;
      if (written < 0) {
        Recover(static_cast<int>(written), now);
        return;
      }
      wanted -= frames;
    }
  }

  // After an underrun or a suspend the device has lost the thread of time:
  // it starts again from now.
  void Recover(int error, int64_t now) {
    if (error == -ESTRPIPE) {
      const int resumed = snd_pcm_resume(pcm_);
      if (resumed == -EAGAIN) return;  // still waking up: next round
      if (resumed == 0) {
        synth_.SkipTo(now);
        return;
      }
    }
    if (snd_pcm_prepare(pcm_) < 0) {
      Abandon();
      return;
    }
    synth_.SkipTo(now);
  }

  // The device is gone for good; the tones go on in silence.
  void Abandon() {
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    running_ = false;
    synth_.Clear();
  }

  // Writer thread only.
  snd_pcm_t* pcm_;
  const unsigned channels_;
  const int64_t max_frames_;
  int64_t lead_ns_ = kLeadNs;
  int64_t wake_ns_ = kWakeNs;
  SquareWave synth_;  // filled under mutex_, rendered by the writer alone
  bool running_ = false;
  std::vector<int16_t> mono_;
  std::vector<int16_t> interleaved_;

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<ScheduledTone> pending_;  // guarded by mutex_
  bool off_ = false;                   // guarded by mutex_
  bool stop_ = false;                  // guarded by mutex_
};

}  // namespace

bool AlsaBuiltIn() { return true; }

std::unique_ptr<SpeakerDevice> OpenAlsaSpeaker() {
  snd_lib_error_set_handler(IgnoreAlsaError);
  QuietStderr quiet;
  snd_pcm_t* pcm = nullptr;
  // Non-blocking: a device held by another program fails at once instead of
  // waiting, and the writer never sleeps inside alsa-lib.
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    return nullptr;
  }
  StreamShape shape;
  if (!ShapeStream(pcm, shape)) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  auto device = std::make_unique<AlsaSpeaker>(pcm, shape);
  if (!device->Start()) return nullptr;
  return device;
}

}  // namespace vormak::platform

#else  // !VORMAK_HAVE_ALSA

namespace vormak::platform {

bool AlsaBuiltIn() { return false; }
std::unique_ptr<SpeakerDevice> OpenAlsaSpeaker() { return nullptr; }

}  // namespace vormak::platform

#endif
