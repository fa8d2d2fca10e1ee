// A storm of window-size changes at the real lock on a terminal: the CPU
// time the lock takes while the terminal's size changes as fast as this
// program can change it, the bytes it draws meanwhile, and the number of
// changes a second it met.
//
//   resize_bench [seconds]
//
// The size is changed on the lock's own terminal (its standard output,
// opened through /proc), each change a SIGWINCH to the lock; the lock's
// output is read all along, so that it never waits for room. The lock must
// stay well under half a core whatever the rate, and be drawn whole at the
// last size afterwards.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <string>

#include "bench/lock_on_terminal.h"

namespace vormak::bench {
namespace {

int Run(double seconds) {
  LockOnTerminal lock;
  if (!lock.Start() || !lock.WaitForStartScreen()) {
    std::fprintf(stderr, "resize_bench: the lock did not start\n");
    return 1;
  }
  const pid_t pid = lock.session.pid();
  const std::string tty = "/proc/" + std::to_string(pid) + "/fd/1";
  const int fd = open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "resize_bench: cannot open the lock's terminal\n");
    return 1;
  }
  const double cpu_before = ProcessCpuSeconds(pid);
  const size_t bytes_before = lock.session.BytesReceived();
  const Clock::time_point start = Clock::now();
  long changes = 0;
  winsize size{};
  size.ws_row = 25;
  while (SecondsSince(start) < seconds) {
    for (int i = 0; i < 1000; ++i) {
      size.ws_col = static_cast<unsigned short>(changes % 2 == 0 ? 79 : 80);
      if (ioctl(fd, TIOCSWINSZ, &size) == 0) ++changes;
    }
    lock.session.Pump(milliseconds{1});
  }
  const double wall = SecondsSince(start);
  const double cpu = ProcessCpuSeconds(pid) - cpu_before;
  const size_t bytes = lock.session.BytesReceived() - bytes_before;
  size.ws_col = 80;
  ioctl(fd, TIOCSWINSZ, &size);
  close(fd);
  lock.session.Pump(milliseconds{200});
  Print("resize_changes_per_second", double(changes) / wall);
  Print("resize_lock_cpu_seconds", cpu);
  Print("resize_lock_cpu_share", cpu / wall);
  Print("resize_bytes_per_second", double(bytes) / wall);
  Print("resize_lock_running", lock.session.Running() ? 1 : 0);
  Print("resize_screen_whole", lock.StartScreenShown() ? 1 : 0);
  return 0;
}

}  // namespace
}  // namespace vormak::bench

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  return vormak::bench::Run(seconds > 0 ? seconds : 10.0);
}
