/*
 * Opens the chosen speaker device and registers the crash-signal silencer; before Open and after
 * Close, tones are silently dropped.
 */
#include "platform/real/real_speaker.h"

#include "platform/posix/signals.h"
#include "platform/sound/speaker.h"

namespace vormak::platform {

void RealSpeaker::Open(int tty_fd, const std::string& forced) {
  device_ = OpenSpeaker(tty_fd, forced);
  signals::SetCrashSilencer(SilenceSpeakerFromSignal);
}

void RealSpeaker::Close() { device_.reset(); }

}  // namespace vormak::platform
