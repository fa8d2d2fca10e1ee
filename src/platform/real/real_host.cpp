// The real host: the terminal the lock runs on, the Linux clock, the
// machine's facts, files and child programs, each a facet of its own; the
// host only makes them, in the order the terminal and the descriptor limit
// ask for, and joins them.
#include "platform/real/real_host.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/posix/gate_link.h"
#include "platform/posix/process_guard.h"
#include "platform/posix/signals.h"
#include "platform/real/real_clock.h"
#include "platform/real/real_facts.h"
#include "platform/real/real_process.h"
#include "platform/real/real_screen.h"
#include "platform/real/real_speaker.h"

namespace vormak::platform {

namespace {

constexpr int kExitEndRequested = 1;
// The most descriptors the lock's own work opens at once: a held folder and
// a file in it (the list, the log, the saver looked up), or a child's
// status pipe and its process descriptor.
constexpr int kWorkingDescriptors = 3;

// Whether count more descriptors can be opened now; they are opened and
// given back at once.
bool DescriptorsLeft(int count) {
  int taken[kWorkingDescriptors];
  int got = 0;
  while (got < count && got < kWorkingDescriptors &&
         (taken[got] = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) >= 0)
    ++got;
  for (int i = 0; i < got; ++i) close(taken[i]);
  return got == count;
}

std::unique_ptr<SocketGateLink> GateOn(int gate_fd) {
  if (gate_fd < 0) return nullptr;
  return std::make_unique<SocketGateLink>(gate_fd);
}

class RealHost final : public Host {
 public:
  RealHost(const Settings& settings, int gate_fd)
      : Host(Facets{}, settings),
        gate_(GateOn(gate_fd)),
        screen_(this->settings()),
        clock_(screen_),
        process_(screen_, speaker_, files_, this->settings().path) {
    screen_.SetEnd([this] { process_.EndRequested(); },
                   [this] { process_.Exit(kExitEndRequested); });
    speaker_.Open(screen_.tty_fd(), this->settings().sound);
    // Under a tight descriptor limit, what is held for the whole run must
    // leave room for the lock's own work, or the list could not be read
    // after the screen is drawn. What can be done without gives its
    // descriptors back first: the speaker, and then the screen, so that the
    // lock writes plain text as where no screen could be opened at all.
    if (!DescriptorsLeft(kWorkingDescriptors)) speaker_.Close();
    if (!DescriptorsLeft(kWorkingDescriptors)) screen_.DropScreen();
    screen_.TakeKeyboard();
    Use(Facets{.screen = &screen_,
               .clock = &clock_,
               .speaker = &speaker_,
               .facts = &facts_,
               .files = &files_,
               .process = &process_,
               .gate = gate_.get()});
  }

 private:
  PosixFileSystem files_;
  RealFacts facts_;
  std::unique_ptr<SocketGateLink> gate_;
  RealScreen screen_;
  RealSpeaker speaker_;
  RealClock clock_;
  RealProcess process_;
};

}  // namespace

std::string EffectiveAccountName() {
  const uid_t uid = geteuid();
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(uid);
}

std::unique_ptr<Host> CreateRealHost(const Settings& settings, int gate_fd) {
  CloseToOtherProcesses();
  // Before the terminal library starts, so that it finds the break signals
  // already taken and installs no handlers of its own, and before the
  // speaker's threads, which start with the handled signals blocked as
  // they are here: they reach the lock only inside its waits, never in the
  // middle of its work, where a storm of them would leave it time for
  // nothing but their handler.
  signals::Install();
  // What a child leaves behind (a screen saver's background process, one
  // that escaped its group by setsid) comes back to the lock when its
  // parent ends, to be ended before the next user has the terminal.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  return std::make_unique<RealHost>(settings, gate_fd);
}

}  // namespace vormak::platform
