// The choice of the speaker device at start. The PC speaker itself comes
// first, through the virtual console or the kernel's PC-speaker input device,
// because it sounds as the tones were meant to; audio output through ALSA
// imitates it; silence keeps the timings, which belong to the tone player.
#include "platform/sound/speaker.h"
#include "platform/sound/speaker_devices.h"

namespace vormak::platform {

namespace {

class SilentSpeaker final : public SpeakerDevice {
 public:
  void Tone(uint16_t, int64_t, int64_t) override {}
  void Off() override {}
};

ChosenSpeaker Silence() { return {SpeakerKind::kSilent, MakeSilentSpeaker()}; }

ChosenSpeaker TryConsole(int tty_fd, const SpeakerProbes& probes) {
  if (!probes.console_has_speaker || !probes.console_has_speaker(tty_fd)) return {};
  return {SpeakerKind::kConsole, MakeConsoleSpeaker(tty_fd)};
}

ChosenSpeaker TryPcSpeaker(const SpeakerProbes& probes) {
  if (!probes.open_tone_event_device) return {};
  const int fd = probes.open_tone_event_device();
  if (fd < 0) return {};
  return {SpeakerKind::kPcSpeaker, MakePcSpeaker(fd)};
}

ChosenSpeaker TryAlsa(const SpeakerProbes& probes) {
  if (!probes.open_alsa) return {};
  return {SpeakerKind::kAlsa, probes.open_alsa()};
}

}  // namespace

std::unique_ptr<SpeakerDevice> MakeSilentSpeaker() { return std::make_unique<SilentSpeaker>(); }

ChosenSpeaker ChooseSpeaker(int tty_fd, std::string_view forced, const SpeakerProbes& probes) {
  ChosenSpeaker chosen;
  if (forced == "off") return Silence();
  if (forced == "console") {
    chosen = TryConsole(tty_fd, probes);
  } else if (forced == "pcspkr") {
    chosen = TryPcSpeaker(probes);
  } else if (forced == "alsa") {
    chosen = TryAlsa(probes);
  } else {
    chosen = TryConsole(tty_fd, probes);
    if (!chosen.device) chosen = TryPcSpeaker(probes);
    if (!chosen.device) chosen = TryAlsa(probes);
  }
  return chosen.device ? std::move(chosen) : Silence();
}

SpeakerProbes RealSpeakerProbes() {
  return {ConsoleHasSpeaker, OpenToneEventDevice, OpenAlsaSpeaker};
}

std::unique_ptr<SpeakerDevice> OpenSpeaker(int tty_fd, const std::string& forced) {
  return ChooseSpeaker(tty_fd, forced, RealSpeakerProbes()).device;
}

void SilenceSpeakerFromSignal() { SilenceSwitchedSpeakerFromSignal(); }

}  // namespace vormak::platform
