// The speaker devices behind the real host's speaker. The tone player decides
// what sounds when; a device only turns that schedule into sound, on its own
// clock, and never blocks, slows or prints.
#pragma once

#include <memory>
#include <string>

#include "platform/sound/speaker_device.h"

namespace vormak::platform {

// Picks the first device that works, or the one forced (the VORMAK_SOUND
// setting: "off", "console", "pcspkr", "alsa"; anything else forces none);
// silence when none does. tty_fd is the terminal the program runs on, or -1.
std::unique_ptr<SpeakerDevice> OpenSpeaker(int tty_fd, const std::string& forced);

// A device that keeps the timings and makes no sound.
std::unique_ptr<SpeakerDevice> MakeSilentSpeaker();

// For a crash-signal handler: turns off the console or PC-speaker device
// that is open, with one async-signal-safe ioctl or write. ALSA output needs
// nothing: it stops when the process ends.
void SilenceSpeakerFromSignal();

}  // namespace vormak::platform
