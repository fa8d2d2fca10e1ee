// STUB: to be replaced by the speaker devices.
#include "platform/speaker.h"
namespace vormak::platform {
namespace {
class Silent : public SpeakerDevice {
 public:
  void Tone(uint16_t, int64_t, int64_t) override {}
  void Off() override {}
};
}  // namespace
std::unique_ptr<SpeakerDevice> OpenSpeaker(int) { return MakeSilentSpeaker(); }
std::unique_ptr<SpeakerDevice> MakeSilentSpeaker() { return std::make_unique<Silent>(); }
}  // namespace vormak::platform
