// Writing to a terminal or pipe nobody reads: the write gives up at its
// deadline even where the descriptor the program was given blocks.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/write_all.h"
#include "shared/bounded_lock.h"

namespace vormak::platform {
namespace {

// A terminal whose other side never reads: its buffer fills and then takes
// nothing more.
bool OpenUnreadTerminal(int& keep, int& writes) {
  keep = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (keep < 0 || grantpt(keep) != 0 || unlockpt(keep) != 0) return false;
  writes = open(ptsname(keep), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios modes{};
  if (writes < 0 || tcgetattr(writes, &modes) != 0) return false;
  cfmakeraw(&modes);
  return tcsetattr(writes, TCSANOW, &modes) == 0;
}

bool OpenUnreadPipe(int& keep, int& writes) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  keep = fds[0];
  writes = fds[1];
  return true;
}

// Ended by the test past this: the write never gave up.
constexpr int64_t kOuterBoundNs = 30'000'000'000;

TEST(WriteAllTest, AWriterOfItsOwnGivesUpAtTheDeadlineWhereTheGivenOneBlocks) {
  struct Case {
    const char* name;
    bool (*open)(int& keep, int& writes);
  };
  for (const Case& c : {Case{"terminal", OpenUnreadTerminal}, Case{"pipe", OpenUnreadPipe}}) {
    SCOPED_TRACE(c.name);
    int keep = -1;
    int given = -1;
    ASSERT_TRUE(c.open(keep, given));
    ASSERT_EQ(fcntl(given, F_GETFL) & O_NONBLOCK, 0) << "the given descriptor blocks";
    const int writer = OpenNonBlockingWriter(given);
    ASSERT_GE(writer, 0);
    // Whoever shares the given description keeps its mode.
    EXPECT_EQ(fcntl(given, F_GETFL) & O_NONBLOCK, 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      SetWriteWatch(WriteWatch{nullptr, nullptr, shared::MonotonicNs() + 100'000'000});
      WriteAll(writer, std::string(4 << 20, 'x'));
      _exit(0);
    }
    const int64_t give_up = shared::MonotonicNs() + kOuterBoundNs;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && shared::MonotonicNs() < give_up) {
      const timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
    if (done == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_EQ(done, pid) << "still writing long past the deadline";
    close(writer);
    close(given);
    close(keep);
  }
}

}  // namespace
}  // namespace vormak::platform
