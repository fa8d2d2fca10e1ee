// A speaker that is only ever "on at a divisor" or "off", driven through a
// schedule by a timer thread. The thread sleeps until the next moment at
// which the speaker must change (a tone's start or end), so it costs nothing
// between tones, and back-to-back tones switch straight from one divisor to
// the next with no off in between. Tone() and Off() only queue
// (tone_queue.h); every system call happens on the thread.
//
// The device that is open is also published for SilenceSwitchedSpeakerFromSignal(),
// so a crash leaves no tone sounding on the console.
#include <unistd.h>

#include <atomic>
#include <deque>

#include "platform/sound/speaker_devices.h"
#include "platform/sound/square_wave.h"
#include "platform/sound/tone_queue.h"
#include "shared/bounded_lock.h"

namespace vormak::platform {

namespace {

struct SignalSilencer {
  int fd;
  SpeakerSwitch turn;
};

// The last switched device opened; a signal handler reads it.
std::atomic<const SignalSilencer*> armed_silencer{nullptr};
static_assert(std::atomic<const SignalSilencer*>::is_always_lock_free);

class SwitchedSpeaker final : public SpeakerDevice {
 public:
  SwitchedSpeaker(int fd, SpeakerSwitch turn) : fd_(fd), turn_(turn), silencer_{fd, turn} {}

  ~SwitchedSpeaker() override {
    queue_.Stop();
    const SignalSilencer* mine = &silencer_;
    armed_silencer.compare_exchange_strong(mine, nullptr);
    turn_(fd_, 0);
    close(fd_);
  }

  bool Start() {
    if (!queue_.Start([this] { Run(); })) return false;
    armed_silencer.store(&silencer_);
    return true;
  }

  void Tone(uint16_t divisor, int64_t start_ns, int64_t end_ns) override {
    queue_.Tone(divisor, start_ns, end_ns);
  }

  void Off() override { queue_.Off(); }

 private:
  void Run() {
    uint16_t sounding = 0;
    std::deque<ScheduledTone> schedule;
    ToneQueue::Taken taken;
    while (queue_.Take(&taken)) {
      if (taken.off) schedule.clear();
      schedule.insert(schedule.end(), taken.tones.begin(), taken.tones.end());
      const int64_t now = SpeakerClockNs();
      while (!schedule.empty() && schedule.front().end_ns <= now) schedule.pop_front();
      uint16_t wanted = 0;
      int64_t next_change_ns = INT64_MAX;
      if (!schedule.empty()) {
        const ScheduledTone& tone = schedule.front();
        if (tone.start_ns <= now) {
          wanted = SpeakerCanFollow(tone.divisor) ? tone.divisor : 0;
          next_change_ns = tone.end_ns;
        } else {
          next_change_ns = tone.start_ns;
        }
      }
      if (wanted != sounding) {
        turn_(fd_, wanted);
        sounding = wanted;
        continue;  // time has passed: look again before sleeping
      }
      queue_.WaitUntil(next_change_ns);
    }
  }

  const int fd_;
  const SpeakerSwitch turn_;
  const SignalSilencer silencer_;
  ToneQueue queue_;
};

}  // namespace

int64_t SpeakerClockNs() { return shared::MonotonicNs(); }

std::unique_ptr<SpeakerDevice> MakeSwitchedSpeaker(int fd, SpeakerSwitch turn) {
  auto device = std::make_unique<SwitchedSpeaker>(fd, turn);
  if (!device->Start()) return nullptr;  // the destructor closes fd
  return device;
}

void SilenceSwitchedSpeakerFromSignal() {
  const SignalSilencer* silencer = armed_silencer.load();
  if (silencer != nullptr) silencer->turn(silencer->fd, 0);
}

}  // namespace vormak::platform
