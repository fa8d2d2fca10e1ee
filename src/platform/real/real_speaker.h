// The speaker facet of the real host: the device chosen for the terminal,
// or silence where none can sound.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/sound/speaker_device.h"

namespace vormak::platform {

class RealSpeaker final : public Speaker {
 public:
  // The device for the terminal (tty_fd, -1 for none), or the one the
  // settings force.
  void Open(int tty_fd, const std::string& forced);
  // Gives the device back: under a tight descriptor limit, and at the end.
  void Close();

  void SpeakerTone(uint16_t divisor, int64_t start_ns, int64_t end_ns) override {
    if (device_) device_->Tone(divisor, start_ns, end_ns);
  }
  void SpeakerOff() override {
    if (device_) device_->Off();
  }

 private:
  std::unique_ptr<SpeakerDevice> device_;
};

}  // namespace vormak::platform
