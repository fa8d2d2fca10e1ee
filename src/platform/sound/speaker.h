// The speaker devices behind the real host's speaker. The tone player decides
// what sounds when; a device only turns that schedule into sound, on its own
// clock, and never blocks, slows or prints.
#pragma once

#include <memory>

#include "platform/sound/speaker_device.h"

namespace vormak::platform {

// Picks the first device that works (VORMAK_SOUND may force one); silence
// when none does. tty_fd is the terminal the program runs on, or -1.
std::unique_ptr<SpeakerDevice> OpenSpeaker(int tty_fd);

// A device that keeps the timings and makes no sound.
std::unique_ptr<SpeakerDevice> MakeSilentSpeaker();

// For a crash-signal handler: turns off the console or PC-speaker device
// that is open, with one async-signal-safe ioctl or write. ALSA output needs
// nothing: it stops when the process ends.
void SilenceSpeakerFromSignal();

}  // namespace vormak::platform
