/* A library planted by an attacker (LD_PRELOAD, an ALSA plugin named in a
 * ~/.asoundrc, ~/.pam_environment): if anything loads it into the gate or
 * the lock, its constructor runs before their code and ends the process
 * with exit code 0, which a careless gate takes for a grant. It leaves a
 * mark, so that a test sees it ran even where that exit goes unnoticed.
 * su, ssh and sshd run as root in the tests and are left alone. */
#include <fcntl.h>
#include <unistd.h>

__attribute__((constructor)) static void Strike(void) {
  if (getuid() == 0) return;
  const int fd = open(INTRUDER_MARK, O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (fd >= 0) {
    (void)!write(fd, "ran\n", 4);
    close(fd);
  }
  _exit(0);
}
