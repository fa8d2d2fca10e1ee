// The speaker devices one by one, and the choice among them. OpenSpeaker()
// (speaker.h) is ChooseSpeaker() over the real probes; tests give it fakes.
//
// Every device follows the tone player's schedule on the monotonic clock and
// never on a device's own pace: the console and the PC-speaker input device
// only know "sound this divisor now" and "off now", so a small timer thread
// switches them at the scheduled moments; ALSA gets a writer thread that
// renders the schedule as samples in real time (speaker_alsa.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/sound/speaker_device.h"

namespace vormak::platform {

enum class SpeakerKind { kSilent, kConsole, kPcSpeaker, kAlsa };

// What the machine offers, asked in the order of preference.
struct SpeakerProbes {
  // tty_fd is a Linux virtual console whose speaker this process may switch.
  std::function<bool(int tty_fd)> console_has_speaker;
  // A writable input device whose sound events include SND_TONE: its fd,
  // which the caller then owns, or -1.
  std::function<int()> open_tone_event_device;
  // The ALSA "default" output, set up and ready; nullptr when it fails.
  std::function<std::unique_ptr<SpeakerDevice>()> open_alsa;
};

struct ChosenSpeaker {
  SpeakerKind kind = SpeakerKind::kSilent;
  std::unique_ptr<SpeakerDevice> device;
};

// The first device that works, in the order console, PC-speaker input
// device, ALSA, silence. forced is the value of VORMAK_SOUND: "off",
// "console", "pcspkr" or "alsa" try only that one (and fall back to
// silence); anything else chooses freely.
ChosenSpeaker ChooseSpeaker(int tty_fd, std::string_view forced, const SpeakerProbes& probes);
SpeakerProbes RealSpeakerProbes();

// --- Switched speakers (speaker_switched.cpp) ------------------------------
// Turns a speaker on at a divisor, or off with divisor 0. Called from the
// timer thread and, with 0, from a crash-signal handler, so it must be one
// async-signal-safe system call.
using SpeakerSwitch = void (*)(int fd, uint16_t divisor);
// Owns fd (closed with the device). nullptr when the thread cannot start.
std::unique_ptr<SpeakerDevice> MakeSwitchedSpeaker(int fd, SpeakerSwitch turn);
// Turns off the switched speaker that is open; async-signal-safe.
void SilenceSwitchedSpeakerFromSignal();

// --- The devices -----------------------------------------------------------
bool ConsoleHasSpeaker(int tty_fd);  // speaker_console.cpp
std::unique_ptr<SpeakerDevice> MakeConsoleSpeaker(int tty_fd);
int OpenToneEventDevice();  // speaker_pcspkr.cpp
std::unique_ptr<SpeakerDevice> MakePcSpeaker(int event_fd);
std::unique_ptr<SpeakerDevice> OpenAlsaSpeaker();  // speaker_alsa.cpp
// False when the program was built without ALSA (OpenAlsaSpeaker then
// always fails).
bool AlsaBuiltIn();

// CLOCK_MONOTONIC in nanoseconds, the clock of every schedule.
int64_t SpeakerClockNs();

}  // namespace vormak::platform
