// The speaker of the Linux virtual console. KIOCSOUND takes the PC timer
// divisor itself (0 is off), so the tone player's divisors go to the
// console unchanged. The kernel lets only a process whose controlling
// terminal is that console (or one with CAP_SYS_TTY_CONFIG) switch it, so
// the probe asks for silence once to learn whether we may.
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/sound/speaker_devices.h"

namespace vormak::platform {

namespace {

void TurnConsoleSpeaker(int fd, uint16_t divisor) {
  ioctl(fd, KIOCSOUND, static_cast<unsigned long>(divisor));
}

}  // namespace

bool ConsoleHasSpeaker(int tty_fd) {
  if (tty_fd < 0) return false;
  int mode = 0;
  char keyboard = 0;
  if (ioctl(tty_fd, KDGETMODE, &mode) != 0 && ioctl(tty_fd, KDGKBTYPE, &keyboard) != 0) {
    return false;
  }
  return ioctl(tty_fd, KIOCSOUND, 0UL) == 0;
}

std::unique_ptr<SpeakerDevice> MakeConsoleSpeaker(int tty_fd) {
  // A descriptor of our own, so the device does not depend on how long the
  // host keeps its terminal descriptor.
  const int fd = fcntl(tty_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return MakeSwitchedSpeaker(fd, TurnConsoleSpeaker);
}

}  // namespace vormak::platform
