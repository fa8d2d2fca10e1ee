// A speaker that is only ever "on at a divisor" or "off", driven through a
// schedule by a timer thread. The thread sleeps until the next moment at
// which the speaker must change (a tone's start or end), so it costs nothing
// between tones, and back-to-back tones switch straight from one divisor to
// the next with no off in between. Tone() and Off() only touch the queue
// under the mutex; every system call happens on the thread.
//
// The device that is open is also published for SilenceSwitchedSpeakerFromSignal(),
// so a crash leaves no tone sounding on the console.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/sound/quiet_thread.h"
#include "platform/sound/speaker_devices.h"
#include "platform/sound/square_wave.h"

namespace vormak::platform {

namespace {

struct SignalSilencer {
  int fd;
  SpeakerSwitch turn;
};

// The last switched device opened; a signal handler reads it.
std::atomic<const SignalSilencer*> armed_silencer{nullptr};
static_assert(std::atomic<const SignalSilencer*>::is_always_lock_free);

std::chrono::steady_clock::time_point AtMonotonicNs(int64_t ns) {
  // steady_clock is CLOCK_MONOTONIC on Linux.
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

class SwitchedSpeaker final : public SpeakerDevice {
 public:
  SwitchedSpeaker(int fd, SpeakerSwitch turn) : fd_(fd), turn_(turn), silencer_{fd, turn} {}

  ~SwitchedSpeaker() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    const SignalSilencer* mine = &silencer_;
    armed_silencer.compare_exchange_strong(mine, nullptr);
    turn_(fd_, 0);
    close(fd_);
  }

  bool Start() {
    try {
      thread_ = StartQuietThread([this] { Run(); });
    } catch (const std::system_error&) {
      return false;
    }
    armed_silencer.store(&silencer_);
    return true;
  }

  void Tone(uint16_t divisor, int64_t start_ns, int64_t end_ns) override {
    if (end_ns <= start_ns) return;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({divisor, start_ns, end_ns});
      changed_ = true;
    }
    wake_.notify_one();
  }

  void Off() override {
    {
      std::lock_guard lock(mutex_);
      queue_.clear();
      changed_ = true;
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    BlockAsyncSignalsInThisThread();
    uint16_t sounding = 0;
    std::unique_lock lock(mutex_);
    while (!stop_) {
      changed_ = false;
      const int64_t now = SpeakerClockNs();
      while (!queue_.empty() && queue_.front().end_ns <= now) queue_.pop_front();
      uint16_t wanted = 0;
      int64_t next_change_ns = INT64_MAX;
      if (!queue_.empty()) {
        const ScheduledTone& tone = queue_.front();
        if (tone.start_ns <= now) {
          wanted = SpeakerCanFollow(tone.divisor) ? tone.divisor : 0;
          next_change_ns = tone.end_ns;
        } else {
          next_change_ns = tone.start_ns;
        }
      }
      if (wanted != sounding) {
        lock.unlock();
        turn_(fd_, wanted);
        lock.lock();
        sounding = wanted;
        continue;  // time has passed: look again before sleeping
      }
      const auto woken = [this] { return stop_ || changed_; };
      if (next_change_ns == INT64_MAX) {
        wake_.wait(lock, woken);
      } else {
        wake_.wait_until(lock, AtMonotonicNs(next_change_ns), woken);
      }
    }
  }

  const int fd_;
  const SpeakerSwitch turn_;
  const SignalSilencer silencer_;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<ScheduledTone> queue_;  // guarded by mutex_
  bool changed_ = false;             // guarded by mutex_
  bool stop_ = false;                // guarded by mutex_
};

}  // namespace

int64_t SpeakerClockNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void BlockAsyncSignalsInThisThread() {
  sigset_t signals;
  sigfillset(&signals);
  for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) sigdelset(&signals, fault);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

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
