// The PC speaker imitated through ALSA's "default" output (which PulseAudio
// and PipeWire serve as well): the square wave of square_wave.h, rendered
// by a writer thread for the tone player's schedule.
//
// The device is open only while tones play: the writer opens it on its own
// thread when a run of tones begins and closes it once the run has ended,
// so a waiting program holds no stream. Each stream has its own timeline,
// counted in samples from its start: a few milliseconds of silence, then
// the first tone.
//
// The writer paces itself by the monotonic clock, never by the device's
// appetite: every few milliseconds it renders the samples up to a short
// lead ahead of when they will be heard, so a device that takes data faster
// than real time (a file, the null device) still gets it in real time. But
// it writes nothing past what the schedule already holds -- the end of the
// last tone, or now if that has passed -- since the tone player may still
// queue a tone there (it queues the next tone when the one before has one
// period of the tone clock left): silence written ahead would be heard
// first, and the next tone would start late. Only a device about to run dry
// (it says how much it still holds) gets silence ahead, a little at a time;
// one that takes data at once never runs dry and gets none. A tone whose
// moment the stream has already passed starts at the next sample and sounds
// whole; the timeline moves with it, so tones queued back to back sound
// back to back.
//
// A device that falls behind or fails costs time, never a tone: an
// underrun or a suspend is recovered and the stream goes on from where it
// was; only a stall far behind the schedule drops what can no longer sound
// in time. A device that cannot be opened or recovered leaves the rest of
// the run in silence; the next run tries again.
//
// alsa-lib is loaded only when this speaker is tried: a lock that never
// sounds through it keeps none of the library's pages, and one built with
// it still runs where the library is missing (the speaker is then absent).
//
// Nothing of alsa-lib may reach the screen: its error handler is silenced
// before the first call, and the standard error stream is pointed at
// /dev/null while plugins load and unload.
#include "platform/sound/speaker_devices.h"

#ifdef VORMAK_HAVE_ALSA

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/sound/square_wave.h"
#include "platform/sound/tone_queue.h"

namespace vormak::platform {

namespace {

// The calls of alsa-lib this speaker makes, looked up in the library once
// it is loaded.
#define VORMAK_ALSA_CALLS(X)                \
  X(snd_lib_error_set_handler)              \
  X(snd_pcm_avail)                          \
  X(snd_pcm_avail_update)                   \
  X(snd_pcm_close)                          \
  X(snd_pcm_drop)                           \
  X(snd_pcm_hw_params)                      \
  X(snd_pcm_hw_params_any)                  \
  X(snd_pcm_hw_params_free)                 \
  X(snd_pcm_hw_params_get_buffer_size)      \
  X(snd_pcm_hw_params_malloc)               \
  X(snd_pcm_hw_params_set_access)           \
  X(snd_pcm_hw_params_set_buffer_time_near) \
  X(snd_pcm_hw_params_set_channels_near)    \
  X(snd_pcm_hw_params_set_format)           \
  X(snd_pcm_hw_params_set_period_time_near) \
  X(snd_pcm_hw_params_set_rate_near)        \
  X(snd_pcm_open)                           \
  X(snd_pcm_prepare)                        \
  X(snd_pcm_resume)                         \
  X(snd_pcm_sw_params)                      \
  X(snd_pcm_sw_params_current)              \
  X(snd_pcm_sw_params_free)                 \
  X(snd_pcm_sw_params_malloc)               \
  X(snd_pcm_sw_params_set_start_threshold)  \
  X(snd_pcm_writei)

struct AlsaCalls {
#define VORMAK_ALSA_CALL(name) decltype(&::name) name = nullptr;
  VORMAK_ALSA_CALLS(VORMAK_ALSA_CALL)
#undef VORMAK_ALSA_CALL
};

// Loads alsa-lib and finds every call, the first time it is asked;
// nullptr when the library or one of its calls is missing. The library
// stays loaded once found.
const AlsaCalls* LoadedAlsa() {
  static const AlsaCalls* const loaded = []() -> const AlsaCalls* {
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return nullptr;
    static AlsaCalls calls;
    bool all = true;
#define VORMAK_ALSA_CALL(name)                                         \
  calls.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
  all = all && calls.name != nullptr;
    VORMAK_ALSA_CALLS(VORMAK_ALSA_CALL)
#undef VORMAK_ALSA_CALL
    if (!all) {
      dlclose(lib);
      return nullptr;
    }
    return &calls;
  }();
  return loaded;
}

// Only once LoadedAlsa has found the library.
const AlsaCalls& Alsa() { return *LoadedAlsa(); }

constexpr unsigned kWantedRateHz = 48'000;
constexpr unsigned kWantedBufferUs = 40'000;
constexpr unsigned kWantedPeriodUs = 5'000;
constexpr int64_t kNsPerSecond = 1'000'000'000;
// How far ahead of the listener the writer keeps the device fed, and how
// often it wakes to do so while tones play: the buffer holds between half
// the lead and the lead, so a wake-up may come 18 ms late before the device
// runs dry, and the writer wakes about 55 times a second. Waking costs more
// than writing (most of all on a virtual machine), so the lead is long; the
// price is that what the device holds when the speaker is turned off still
// sounds, under 40 ms of it.
constexpr int64_t kLeadNs = 36'000'000;
constexpr int64_t kWakeNs = 18'000'000;
// Every stream starts with this much silence before its first tone: the
// sound follows the schedule that much late throughout, and so the device
// still holds that much (and the period by which the player queues ahead)
// at the end of each tone and in a rest, whatever the writer's wake-ups
// cost on a busy machine.
constexpr int64_t kPrimeNs = 10'000'000;
// A device that still comes close to running dry past the end of the
// schedule (it reads far ahead of the listener, or the writer was held up)
// gets silence once it holds less than this much, and then this much more
// at a time. While the last tone may still be followed back to back, both
// lie under the period of the tone clock (1.7 ms) by which the player
// queues the next tone ahead, so that tone starts at most that much late;
// in a rest or after the last tone the steps are longer, so the writer
// wakes less often.
constexpr int64_t kDryNs = 1'000'000;
constexpr int64_t kDryStepNs = 1'000'000;
constexpr int64_t kRestStepNs = 4'000'000;
// The shortest sleep of the writer, so a device that takes nothing cannot
// make it spin.
constexpr int64_t kMinSleepNs = 200'000;
// Silence written after the last tone before the stream closes, so the tone
// has left the buffer by then.
constexpr int64_t kTailNs = 40'000'000;
// A timeline this far behind the schedule (the writer or the device
// stalled) catches up by dropping samples.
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
  if (Alsa().snd_pcm_hw_params_malloc(&hw) < 0) return false;
  bool ok = Alsa().snd_pcm_hw_params_any(pcm, hw) >= 0 &&
            Alsa().snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
            Alsa().snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) >= 0 &&
            Alsa().snd_pcm_hw_params_set_channels_near(pcm, hw, &shape.channels) >= 0 &&
            Alsa().snd_pcm_hw_params_set_rate_near(pcm, hw, &shape.rate_hz, nullptr) >= 0;
  if (ok) {
    // Best effort: a device that insists on a larger buffer is still used,
    // the writer's lead keeps the latency short.
    unsigned buffer_us = kWantedBufferUs;
    unsigned period_us = kWantedPeriodUs;
    Alsa().snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer_us, nullptr);
    Alsa().snd_pcm_hw_params_set_period_time_near(pcm, hw, &period_us, nullptr);
    ok = Alsa().snd_pcm_hw_params(pcm, hw) >= 0 &&
         Alsa().snd_pcm_hw_params_get_buffer_size(hw, &shape.buffer_frames) >= 0 &&
         shape.buffer_frames > 0 && shape.channels > 0 && shape.rate_hz > 0;
  }
  Alsa().snd_pcm_hw_params_free(hw);
  if (!ok) return false;

  snd_pcm_sw_params_t* sw = nullptr;
  if (Alsa().snd_pcm_sw_params_malloc(&sw) < 0) return false;
  ok = Alsa().snd_pcm_sw_params_current(pcm, sw) >= 0 &&
       Alsa().snd_pcm_sw_params_set_start_threshold(pcm, sw, 1) >= 0 &&
       Alsa().snd_pcm_sw_params(pcm, sw) >= 0;
  Alsa().snd_pcm_sw_params_free(sw);
  return ok;
}

// Opens "default" and shapes it; nullptr when either fails.
snd_pcm_t* OpenPcm(StreamShape& shape) {
  Alsa().snd_lib_error_set_handler(IgnoreAlsaError);
  QuietStderr quiet;
  snd_pcm_t* pcm = nullptr;
  // Non-blocking: a device held by another program fails at once instead of
  // waiting, and the writer never sleeps inside alsa-lib.
  if (Alsa().snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    return nullptr;
  }
  if (!ShapeStream(pcm, shape)) {
    Alsa().snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

// Silences the stream at once and closes it.
void ClosePcm(snd_pcm_t* pcm) {
  QuietStderr quiet;
  Alsa().snd_pcm_drop(pcm);
  Alsa().snd_pcm_close(pcm);
}

class AlsaSpeaker final : public SpeakerDevice {
 public:
  explicit AlsaSpeaker(unsigned rate_hz) : synth_(rate_hz) {}

  ~AlsaSpeaker() override {
    queue_.Stop();
    CloseStream();
  }

  bool Start() {
    return queue_.Start([this] { Run(); });
  }

  void Tone(uint16_t divisor, int64_t start_ns, int64_t end_ns) override {
    queue_.Tone(divisor, start_ns, end_ns);
  }

  void Off() override { queue_.Off(); }

 private:
  void Run() {
    ToneQueue::Taken taken;
    while (queue_.Take(&taken)) {
      if (taken.off) synth_.Clear();
      for (const ScheduledTone& tone : taken.tones) synth_.Add(tone);
      if (taken.off) CloseStream();
      queue_.WaitUntil(Play());
    }
  }

  // One round of the writer; returns when it wants to be woken again
  // (INT64_MAX: only for new tones).
  int64_t Play() {
    if (pcm_ == nullptr) {
      if (synth_.Empty()) return INT64_MAX;
      // The rest of a run that found no device goes unheard.
      if (synth_.FirstStartNs() <= unheard_until_ns_) {
        DropRun();
        return INT64_MAX;
      }
      const int64_t now = SpeakerClockNs();
      if (synth_.FirstStartNs() > now) return synth_.FirstStartNs();
      if (!OpenStream()) {
        DropRun();
        return INT64_MAX;
      }
    }
    const int64_t wake_at_ns = Feed(SpeakerClockNs());
    if (pcm_ == nullptr) return INT64_MAX;
    if (synth_.Empty() && synth_.NextSampleNs() >= synth_.LastEndNs() + kTailNs) {
      CloseStream();
      return INT64_MAX;
    }
    return wake_at_ns;
  }

  // A new stream for the run that begins, its timeline counted from its
  // first sample, heard from now.
  bool OpenStream() {
    StreamShape shape;
    shape.rate_hz = synth_.rate_hz();
    pcm_ = OpenPcm(shape);
    if (pcm_ == nullptr) return false;
    if (shape.rate_hz != synth_.rate_hz()) {
      CloseStream();
      return false;
    }
    channels_ = shape.channels;
    buffer_frames_ = static_cast<int64_t>(shape.buffer_frames);
    const int64_t buffer_ns = FramesNs(buffer_frames_);
    lead_ns_ = std::min(kLeadNs, buffer_ns * 9 / 10);
    wake_ns_ = std::clamp<int64_t>(lead_ns_ / 2, 1'000'000, kWakeNs);
    mono_.resize(static_cast<size_t>(buffer_frames_));
    interleaved_.resize(channels_ > 1 ? mono_.size() * channels_ : 0);
    zeros_.assign(static_cast<size_t>(std::min(NsFrames(kPrimeNs), buffer_frames_)) * channels_, 0);
    synth_.SetClock(synth_.FirstStartNs() - kPrimeNs);
    heard_base_ns_ = SpeakerClockNs();
    heard_frames_ = 0;
    kept_from_ = kept_to_ = 0;
    return true;
  }

  void CloseStream() {
    if (pcm_ == nullptr) return;
    ClosePcm(pcm_);
    pcm_ = nullptr;
  }

  // No device for this run: its tones, and those queued to follow them, are
  // dropped.
  void DropRun() {
    unheard_until_ns_ = std::max(unheard_until_ns_, synth_.LastEndNs());
    synth_.Clear();
  }

  int64_t FramesNs(int64_t frames) const { return frames * kNsPerSecond / synth_.rate_hz(); }
  int64_t NsFrames(int64_t ns) const {
    return std::max<int64_t>(ns, 0) * synth_.rate_hz() / kNsPerSecond;
  }

  // When the next sample written will be heard, as the stream's timeline
  // counts it: whole seconds in heard_base_ns_, the rest in samples.
  int64_t HeardNs() const { return heard_base_ns_ + FramesNs(heard_frames_); }

  // Writes the samples up to the lead ahead of the listener, as far as the
  // device takes them and the schedule is known, and says when to come
  // back.
  int64_t Feed(int64_t now) {
    // A writer that fell behind is heard from now on.
    if (HeardNs() < now) {
      heard_base_ns_ = now;
      heard_frames_ = 0;
    }
    if (HeardNs() - synth_.NextSampleNs() > kMaxLateNs) synth_.SkipTo(HeardNs());
    const int64_t wanted = NsFrames(now + lead_ns_ - HeardNs()) - (kept_to_ - kept_from_);
    // The schedule is known to the end of the last tone and, past it, up to
    // now: the next tone can start no earlier.
    const int64_t known = std::max(synth_.FramesToLastEnd(), synth_.FramesBefore(now));
    if (wanted <= known) {
      Write(wanted, now);
      return now + wake_ns_;
    }
    if (!Write(known, now)) return now + wake_ns_;
    // Silence ahead of the schedule only for a device about to run dry. A
    // tone may still follow the last one back to back until that one's end,
    // queued a period of the tone clock ahead; later, only after a rest.
    const bool back_to_back = now < synth_.LastEndNs();
    int64_t left_ns = DeviceLeftNs();
    if (left_ns < kDryNs) {
      const int64_t step_ns = back_to_back ? kDryStepNs : kRestStepNs;
      if (!Write(NsFrames(kDryNs + step_ns - left_ns), now)) return now + wake_ns_;
      left_ns = DeviceLeftNs();
    }
    if (left_ns == INT64_MAX) return back_to_back ? synth_.LastEndNs() : now + wake_ns_;
    const int64_t dry_at = std::max(now + left_ns - kDryNs, now + kMinSleepNs);
    return back_to_back ? std::min(dry_at, synth_.LastEndNs()) : std::min(dry_at, now + wake_ns_);
  }

  // How long the device can go on playing what it holds. A device that has
  // taken all it was given without running dry takes data at once and can
  // never run dry: INT64_MAX.
  int64_t DeviceLeftNs() {
    const snd_pcm_sframes_t room = Alsa().snd_pcm_avail(pcm_);
    if (room < 0) return 0;  // the next write finds out why
    const int64_t held = buffer_frames_ - room;
    return held > 0 ? FramesNs(held) : INT64_MAX;
  }

  // Renders up to frames more samples and writes them, as many as the
  // device takes; what it does not take yet is kept for the next round,
  // never dropped. False when the device failed and could not be taken up
  // again at once.
  bool Write(int64_t frames, int64_t now) {
    bool recovered = false;
    while (true) {
      if (kept_from_ == kept_to_) {
        if (frames <= 0) return true;
        const snd_pcm_sframes_t room = Alsa().snd_pcm_avail_update(pcm_);
        if (room < 0) {
          if (recovered || !Recover(static_cast<int>(room), now)) return false;
          recovered = true;
          continue;
        }
        // A full device is behind: the rest waits for the next round.
        if (room == 0) return true;
        const int64_t n = std::min({frames, int64_t{room}, buffer_frames_});
        Render(n);
        frames -= n;
      }
      const snd_pcm_sframes_t written =
          Alsa().snd_pcm_writei(pcm_, Samples() + kept_from_ * channels_,
                                static_cast<snd_pcm_uframes_t>(kept_to_ - kept_from_));
      if (written == 0 || written == -EAGAIN) return true;
      if (written < 0) {
        if (recovered || !Recover(static_cast<int>(written), now)) return false;
        recovered = true;
        continue;
      }
      kept_from_ += written;
      heard_frames_ += written;
      if (heard_frames_ >= synth_.rate_hz()) {
        const int64_t seconds = heard_frames_ / synth_.rate_hz();
        heard_base_ns_ += seconds * kNsPerSecond;
        heard_frames_ -= seconds * synth_.rate_hz();
      }
    }
  }

  // The next n samples of the wave, as the device's frames.
  void Render(int64_t n) {
    synth_.Render(mono_.data(), static_cast<size_t>(n));
    if (channels_ > 1) {
      for (int64_t i = 0; i < n; ++i) {
        std::fill_n(&interleaved_[static_cast<size_t>(i) * channels_], channels_,
                    mono_[static_cast<size_t>(i)]);
      }
    }
    kept_from_ = 0;
    kept_to_ = n;
  }
  const int16_t* Samples() const { return channels_ > 1 ? interleaved_.data() : mono_.data(); }

  // After an underrun or a suspend the device starts again from the next
  // sample, heard from now: the timeline moves, no tone is cut. True when
  // the device takes samples again.
  bool Recover(int error, int64_t now) {
    heard_base_ns_ = now;
    heard_frames_ = 0;
    if (error == -ESTRPIPE) {
      const int resumed = Alsa().snd_pcm_resume(pcm_);
      if (resumed == -EAGAIN) return false;  // still waking up: next round
      if (resumed == 0) return true;
    }
    if (Alsa().snd_pcm_prepare(pcm_) == 0) {
      // The same silence a new stream starts with, so the device does not
      // run dry again at once.
      const snd_pcm_sframes_t primed = Alsa().snd_pcm_writei(
          pcm_, zeros_.data(), static_cast<snd_pcm_uframes_t>(zeros_.size() / channels_));
      if (primed > 0) heard_frames_ = primed;
      return true;
    }
    // The device is gone; the run goes on in silence.
    CloseStream();
    DropRun();
    return false;
  }

  // Writer thread only.
  snd_pcm_t* pcm_ = nullptr;
  unsigned channels_ = 1;
  int64_t buffer_frames_ = 0;
  int64_t lead_ns_ = kLeadNs;
  int64_t wake_ns_ = kWakeNs;
  SquareWave synth_;
  int64_t heard_base_ns_ = 0;
  int64_t heard_frames_ = 0;
  int64_t unheard_until_ns_ = INT64_MIN;
  std::vector<int16_t> mono_;
  std::vector<int16_t> interleaved_;
  std::vector<int16_t> zeros_;
  // Frames [kept_from_, kept_to_) of the samples rendered last are still to
  // be written.
  int64_t kept_from_ = 0;
  int64_t kept_to_ = 0;

  ToneQueue queue_;
};

}  // namespace

bool AlsaBuiltIn() { return true; }

std::unique_ptr<SpeakerDevice> OpenAlsaSpeaker() {
  if (LoadedAlsa() == nullptr) return nullptr;
  // The device is tried here, at start, and opened again for each run of
  // tones.
  StreamShape shape;
  snd_pcm_t* pcm = OpenPcm(shape);
  if (pcm == nullptr) return nullptr;
  ClosePcm(pcm);
  auto device = std::make_unique<AlsaSpeaker>(shape.rate_hz);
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
