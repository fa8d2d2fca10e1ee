/*
 * Passes tones between two threads through state guarded by one mutex: Tone() and Off() change it
 * and wake the device thread, whose body alternates Take() and WaitUntil(). The wait tests that
 * same state under the mutex, so a notification sent before the thread sleeps is not lost.
 */
#include "platform/sound/tone_queue.h"

#include <signal.h>

#include <chrono>
#include <system_error>
#include <utility>

#include "platform/sound/quiet_thread.h"

namespace vormak::platform {

namespace {

// The process's signals (SIGWINCH, SIGTERM, ...) belong to the program
// thread, which waits for them; only the faults a thread causes itself stay
// deliverable to the device thread.
void BlockAsyncSignalsInThisThread() {
  sigset_t signals;
  sigfillset(&signals);
  for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) sigdelset(&signals, fault);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

std::chrono::steady_clock::time_point AtMonotonicNs(int64_t ns) {
  // steady_clock is CLOCK_MONOTONIC on Linux.
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

}  // namespace

bool ToneQueue::Start(std::function<void()> body) {
  try {
    thread_ = StartQuietThread([body = std::move(body)] {
      BlockAsyncSignalsInThisThread();
      body();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ToneQueue::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  // A second Stop(), or one after a failed Start(), finds nothing to join.
  if (thread_.joinable()) thread_.join();
}

void ToneQueue::Tone(uint16_t divisor, int64_t start_ns, int64_t end_ns) {
  if (end_ns <= start_ns) return;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back({divisor, start_ns, end_ns});
  }
  wake_.notify_one();
}

void ToneQueue::Off() {
  {
    std::lock_guard lock(mutex_);
    // Tone A, Off(), Tone B within one round leave off_ set and only B pending, so B still sounds.
    pending_.clear();
    off_ = true;
  }
  wake_.notify_one();
}

bool ToneQueue::Take(Taken* taken) {
  std::lock_guard lock(mutex_);
  if (stop_) return false;
  taken->off = std::exchange(off_, false);
  // Emptied before the swap, or the last round's tones would land in pending_ and be taken again.
  taken->tones.clear();
  taken->tones.swap(pending_);
  return true;
}

void ToneQueue::WaitUntil(int64_t wake_at_ns) {
  std::unique_lock lock(mutex_);
  const auto woken = [this] { return stop_ || off_ || !pending_.empty(); };
  if (wake_at_ns == INT64_MAX) {
    wake_.wait(lock, woken);
  } else {
    wake_.wait_until(lock, AtMonotonicNs(wake_at_ns), woken);
  }
}

}  // namespace vormak::platform
