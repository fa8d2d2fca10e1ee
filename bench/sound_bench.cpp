// What the audio speaker costs: the CPU time of its writer thread (the
// process's time less this main thread's) and how often it wakes, while no
// tone plays (the device is closed then) and while tones play back to
// back, as the tone player sends them.
//
//   sound_bench [seconds]
//
// It plays through ALSA's "default" output; to measure without a sound card
// point ALSA_CONFIG_PATH at a file with
//   pcm.!default { type file slave.pcm { type null } file "/dev/null" }
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/sound/speaker_devices.h"
#include "platform/sound/square_wave.h"

namespace {

using vormak::platform::kPitTimerHz;
using vormak::platform::SpeakerClockNs;

// Wake-ups of every thread but this one: the process's voluntary context
// switches less this thread's.
long WakeUps() {
  rusage process{};
  getrusage(RUSAGE_SELF, &process);
  rusage mine{};
  getrusage(RUSAGE_THREAD, &mine);
  return process.ru_nvcsw - mine.ru_nvcsw;
}

// CPU seconds of every thread but this one.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  timespec mine{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &mine);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6 -
         (double(mine.tv_sec) + double(mine.tv_nsec) / 1e9);
}

void SleepUntil(int64_t ns) {
  std::this_thread::sleep_until(
      std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const auto span_ns = static_cast<int64_t>(seconds * 1e9);
  auto speaker = vormak::platform::OpenAlsaSpeaker();
  if (!speaker) {
    std::printf("no ALSA output could be opened\n");
    return 1;
  }

  double cpu = CpuSeconds();
  long wakes = WakeUps();
  SleepUntil(SpeakerClockNs() + span_ns);
  const double idle = std::max(0.0, CpuSeconds() - cpu);
  const long idle_wakes = WakeUps() - wakes;

  // One clock tick per tone, the sweep's pitches in turn, each queued when
  // the one before it has one period left -- the tone player's rhythm.
  const uint16_t divisors[] = {298, 198, 149, 119, 99, 85, 74, 66, 59, 170};
  const int64_t tick_ns = 33 * 2048 * int64_t{1'000'000'000} / kPitTimerHz;
  const int64_t period_ns = 2048 * int64_t{1'000'000'000} / kPitTimerHz;
  cpu = CpuSeconds();
  wakes = WakeUps();
  const int64_t start = SpeakerClockNs();
  int64_t at = start;
  for (int i = 0; at < start + span_ns; ++i) {
    speaker->Tone(divisors[i % 10], at, at + tick_ns);
    at += tick_ns;
    SleepUntil(at - period_ns);
  }
  SleepUntil(at + 100'000'000);
  const double playing = std::max(0.0, CpuSeconds() - cpu);
  const long playing_wakes = WakeUps() - wakes;

  // After the last tone the stream closes and the writer sleeps again.
  cpu = CpuSeconds();
  wakes = WakeUps();
  SleepUntil(SpeakerClockNs() + span_ns);
  const double idle_after = std::max(0.0, CpuSeconds() - cpu);
  const long after_wakes = WakeUps() - wakes;

  // report.sh reads the CPU seconds as a line's second word and the
  // percentage as its fifth word from the end.
  const auto print = [seconds](const char* phase, double cpu_seconds, long wake_ups) {
    std::printf("%-8s %.4f s CPU, %.0f wake-ups/s, in %.1f s = %.3f %% of one core\n", phase,
                cpu_seconds, double(wake_ups) / seconds, seconds, 100 * cpu_seconds / seconds);
  };
  print("idle:", idle, idle_wakes);
  print("playing:", playing, playing_wakes);
  print("after:", idle_after, after_wakes);
  return 0;
}
