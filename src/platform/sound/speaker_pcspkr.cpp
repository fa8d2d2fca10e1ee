// The kernel's PC-speaker input device (the pcspkr driver, or any input
// device that can beep). It takes a pitch in Hz through an EV_SND / SND_TONE
// event, 0 for off; the driver itself only sounds 21 to 32,766 Hz. Udev
// names the pcspkr device *-event-spkr under /dev/input/by-path; any other
// event device whose sound bits include SND_TONE serves as well.
#include <fcntl.h>
#include <glob.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/sound/speaker_devices.h"
#include "platform/sound/square_wave.h"

namespace vormak::platform {

namespace {

void TurnPcSpeaker(int fd, uint16_t divisor) {
  input_event event{};
  event.type = EV_SND;
  event.code = SND_TONE;
  event.value = divisor == 0 ? 0 : static_cast<int>(kPitTimerHz / divisor);
  // Nothing to do when it fails: the schedule goes on silently.
  [[maybe_unused]] const ssize_t written = write(fd, &event, sizeof event);
}

bool CanTone(int fd) {
  constexpr size_t kBitsPerWord = sizeof(unsigned long) * CHAR_BIT;
  unsigned long bits[SND_MAX / kBitsPerWord + 1] = {};
  if (ioctl(fd, EVIOCGBIT(EV_SND, sizeof bits), bits) < 0) return false;
  return (bits[SND_TONE / kBitsPerWord] >> (SND_TONE % kBitsPerWord) & 1) != 0;
}

std::vector<std::string> Glob(const char* pattern) {
  std::vector<std::string> paths;
  glob_t found{};
  if (glob(pattern, 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) paths.emplace_back(found.gl_pathv[i]);
  }
  globfree(&found);
  return paths;
}

}  // namespace

int OpenToneEventDevice() {
  for (const char* pattern : {"/dev/input/by-path/*-event-spkr", "/dev/input/event*"}) {
    for (const std::string& path : Glob(pattern)) {
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      if (CanTone(fd)) return fd;
      close(fd);
    }
  }
  return -1;
}

std::unique_ptr<SpeakerDevice> MakePcSpeaker(int event_fd) {
  return MakeSwitchedSpeaker(event_fd, TurnPcSpeaker);
}

}  // namespace vormak::platform
