// The tone player's schedule on its way to a speaker's own thread. Both
// speakers that follow the schedule (the switched ones and the ALSA writer)
// keep a thread that acts on it; the program thread only queues tones and
// turns the speaker off, under the mutex, so it never waits on a device.
// The device thread takes what has come between its rounds and sleeps
// until its next moment of work or until something new comes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/sound/square_wave.h"

namespace vormak::platform {

class ToneQueue {
 public:
  // What the device thread finds at the start of a round.
  struct Taken {
    bool off = false;                 // Off() came: drop what was taken before
    std::deque<ScheduledTone> tones;  // queued since (after the Off)
  };

  ToneQueue() = default;
  ToneQueue(const ToneQueue&) = delete;
  ToneQueue& operator=(const ToneQueue&) = delete;
  ~ToneQueue() { Stop(); }

  // Starts the device thread on body, which takes and waits in turn until
  // Take() says the queue is stopped. False when no thread can be had.
  bool Start(std::function<void()> body);
  // Ends the device thread at its next round and waits for it; the device
  // calls it before it lets go of what the thread uses.
  void Stop();

  // The program thread's calls; an empty span is no tone.
  void Tone(uint16_t divisor, int64_t start_ns, int64_t end_ns);
  void Off();

  // The device thread: what has come since its last round, into *taken;
  // false once the queue is stopped.
  bool Take(Taken* taken);
  // The device thread: sleeps until wake_at_ns on the monotonic clock
  // (INT64_MAX: no moment of its own) or until something comes.
  void WaitUntil(int64_t wake_at_ns);

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<ScheduledTone> pending_;  // guarded by mutex_
  bool off_ = false;                   // guarded by mutex_
  bool stop_ = false;                  // guarded by mutex_
};

}  // namespace vormak::platform
