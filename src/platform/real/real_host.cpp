// The real host: the terminal the lock runs on, the Linux clock, the
// machine's facts, files and child programs.
//
// The standard streams decide how the terminal is used. Output on a
// terminal: the grid is shown there through TerminalScreen, and keys come
// from it too when the input is that terminal. Output elsewhere: nothing but
// the program's plain output bytes goes there; keys still come from the
// input terminal, read raw (TerminalKeyboard). Input elsewhere: it is read
// byte by byte for the program and no keys are read from the terminal.
//
// Every wait (for a key, for a time, for an input byte, for a child) also
// watches the signal pipe, so that SIGTERM, SIGHUP or the terminal going
// away end the program in order from inside the wait: RequestEnd, and if
// the program does not end there, Exit(1).
//
// A waiting lock makes one system call a wake-up, the wait itself: the
// signal pipe is emptied and the keyboard read only when the wait found them
// readable, and the screen writes only when something changed. A wait for a
// key also ends when the system time is set, so that a lock sleeping until
// its clock line next changes learns that the change came at another moment.
#include "platform/real/real_host.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>

#include "platform/posix/child_process.h"
#include "platform/posix/gate_link.h"
#include "platform/posix/local_time.h"
#include "platform/posix/machine_facts.h"
#include "platform/posix/process_guard.h"
#include "platform/posix/signals.h"
#include "platform/sound/speaker.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal_keyboard.h"
#include "platform/terminal/terminal_screen.h"
#include "platform/terminal/write_all.h"

namespace vormak::platform {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int kExitEndRequested = 1;
constexpr int64_t kFinalWriteNs = 50'000'000;
// Plain output is written out once this much has gathered, and before every
// wait.
constexpr size_t kOutputChunk = 4096;
// The most descriptors the lock's own work opens at once: a held folder and
// a file in it (the list, the log, the saver looked up), or a child's
// status pipe and its process descriptor.
constexpr int kWorkingDescriptors = 3;
// A change of the terminal's size is drawn at most once this often, a pass
// at the default pacing: the screen follows a window being dragged, and a
// storm of changes costs one redraw and about one wake-up a turn.
constexpr int64_t kResizeTurnNs = 20'000'000;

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

// What the kernel says of the terminal's input: hung up or in error, or
// read from a background group (a read would fail with EIO).
bool InputEnded() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) == 1 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground > 0 && foreground != getpgrp();
}

int64_t Now(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

timespec ToTimespec(int64_t ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
  ts.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  return ts;
}

class RealHost final : public Host,
                       public Screen,
                       public Clock,
                       public Speaker,
                       public Facts,
                       public Process {
 public:
  RealHost(const Settings& settings, int gate_fd);
  ~RealHost() override = default;

  void Present() override;
  void Bell() override;
  bool InputIsConsole() override { return input_tty_; }
  bool OutputIsConsole() override { return screen_ != nullptr; }
  void WriteOutput(std::string_view bytes) override;
  int ReadInputByte() override;
  bool TakeKeyWord(KeyWord& key) override;
  void FlushKeys() override;
  bool WaitForKey(int64_t deadline_ns) override;
  int64_t MonotonicNs() override { return Now(CLOCK_MONOTONIC); }
  CivilTime LocalTime() override;
  CivilTime LocalTimeAt(int64_t monotonic_ns) override;
  void SleepUntil(int64_t deadline_ns) override;
  void SpeakerTone(uint16_t divisor, int64_t start_ns, int64_t end_ns) override;
  void SpeakerOff() override;
  uint8_t ReadMemoryByte(uint16_t segment, uint16_t offset) override {
    return facts_.ReadMemoryByte(segment, offset);
  }
  uint16_t MemorySizeKB() override { return 640; }
  uint16_t EquipmentWord() override { return facts_.EquipmentWord(); }
  DosVersionBytes DosVersion() override { return DosVersionBytes{5, 0}; }
  EmsAnswer Ems() override { return EmsAnswer{}; }
  ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& args,
                        ProgramFile file = ProgramFile::kAsFound) override;
  [[noreturn]] void Exit(int code) override;

 private:
  using Screen::cursor;
  using Screen::grid;
  using Screen::kForever;

  bool ReadsKeys() const { return input_tty_ && (screen_ != nullptr || keyboard_ != nullptr); }
  void FlushOutput();
  // Notes the signals that came; acts on an end request and a resize.
  void ServiceSignals();
  void TakeSignals();
  [[noreturn]] void EndOnRequest();
  // Reads every key that has arrived and settles a lone Esc or a broken
  // sequence whose time is up. Unless always, the keyboard is read only
  // when a wait found it readable or a sequence is still being completed.
  void ReadKeys(bool always);
  // Sleeps until a signal arrives (or input and a setting of the system
  // time, with watch_input), or until wake_ns.
  void Await(int64_t wake_ns, bool watch_input);
  // Readable once the system time is set after this call.
  void ArmClockWatch();

  bool input_tty_ = false;
  bool output_tty_ = false;
  int tty_fd_ = -1;  // the terminal: standard output, else input
  bool have_modes_ = false;
  termios found_modes_{};
  std::unique_ptr<TerminalScreen> screen_;
  std::unique_ptr<TerminalKeyboard> keyboard_;
  KeyDecoder decoder_;
  std::unique_ptr<SpeakerDevice> speaker_;
  PosixFileSystem files_;
  std::unique_ptr<SocketGateLink> gate_;
  MachineFacts facts_;
  std::string output_;
  int end_signal_ = 0;
  bool resize_pending_ = false;
  bool terminal_gone_ = false;
  bool input_seen_ = false;  // the last wait saw the terminal readable
  bool wake_seen_ = true;    // a signal may have come since the pipe was emptied
  // Key takes since the last wait: a caller that asks for keys again
  // without waiting gets the keyboard read for it.
  int takes_since_wait_ = 0;
  LocalSeconds local_seconds_;
  int clock_fd_ = -1;  // a timer cancelled when the system time is set
  bool clock_set_ = false;
  bool ending_ = false;
  bool exiting_ = false;
  int64_t resize_turn_ns_ = 0;  // a size change is not drawn before this
};

RealHost::RealHost(const Settings& settings, int gate_fd) : Host(Facets{}, settings) {
  // A size change reaches the lock only inside its wait (Await), never in
  // the middle of its work, where a storm of them would leave it time for
  // nothing but their handler.
  sigset_t resizes;
  sigemptyset(&resizes);
  sigaddset(&resizes, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &resizes, nullptr);
  // What a child leaves behind (a screen saver's background process, one
  // that escaped its group by setsid) comes back to the lock when its
  // parent ends, to be ended before the next user has the terminal.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (gate_fd >= 0) gate_ = std::make_unique<SocketGateLink>(gate_fd);
  UseItself(this, &files_, gate_.get());
  // A terminal or pipe that takes no more bytes never holds the lock: the
  // wait for room ends on an end request, which is then honoured.
  // Before every write only the request is looked at, without emptying the
  // wake pipe, which the next wait then sees.
  SetWriteWatch(WriteWatch{.wake_fd = signals::WakeFd(),
                           .give_up =
                               [this] {
                                 TakeSignals();
                                 return end_signal_ != 0;
                               },
                           .ended = [] { return signals::EndRequest() != 0; }});
  input_tty_ = isatty(STDIN_FILENO) != 0;
  output_tty_ = isatty(STDOUT_FILENO) != 0;
  tty_fd_ = output_tty_ ? STDOUT_FILENO : input_tty_ ? STDIN_FILENO : -1;
  if (tty_fd_ >= 0 && tcgetattr(tty_fd_, &found_modes_) == 0) have_modes_ = true;
  signals::SetCrashRestore(tty_fd_, have_modes_ ? &found_modes_ : nullptr, {});
  if (output_tty_) {
    screen_ = TerminalScreen::Open(STDOUT_FILENO, input_tty_ ? STDIN_FILENO : -1, settings);
    if (screen_)
      signals::SetCrashRestore(tty_fd_, have_modes_ ? &found_modes_ : nullptr,
                               screen_->RestoreBytes());
  }
  speaker_ = OpenSpeaker(tty_fd_, settings.sound);
  clock_fd_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  ArmClockWatch();
  // Under a tight descriptor limit, what is held for the whole run must
  // leave room for the lock's own work, or the list could not be read after
  // the screen is drawn. What can be done without gives its descriptors
  // back first: the clock watch, the speaker, and last the screen, so that
  // the lock writes plain text as where no screen could be opened at all.
  if (!DescriptorsLeft(kWorkingDescriptors) && clock_fd_ >= 0) {
    close(clock_fd_);
    clock_fd_ = -1;
  }
  if (!DescriptorsLeft(kWorkingDescriptors)) speaker_.reset();
  if (!DescriptorsLeft(kWorkingDescriptors) && screen_) {
    screen_->Close();
    screen_.reset();
    signals::SetCrashRestore(tty_fd_, have_modes_ ? &found_modes_ : nullptr, {});
  }
  // Without a screen the output is plain bytes, and the keyboard is read
  // raw.
  if (!screen_ && input_tty_) keyboard_ = TerminalKeyboard::Open(STDIN_FILENO, settings.utf8);
}

void RealHost::ArmClockWatch() {
  if (clock_fd_ < 0) return;
  // An alarm that never rings: only its cancellation is of interest.
  itimerspec far{};
  far.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
  if (timerfd_settime(clock_fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) != 0) {
    close(clock_fd_);
    clock_fd_ = -1;
  }
}

void RealHost::Present() {
  if (!screen_) return;
  if (resize_pending_) {
    resize_pending_ = false;
    resize_turn_ns_ = MonotonicNs() + kResizeTurnNs;
    screen_->Resize();
  }
  screen_->Present(grid());
}

void RealHost::Bell() {
  if (screen_) screen_->Beep();
}

void RealHost::WriteOutput(std::string_view bytes) {
  // On the terminal the grid is the output; bytes there would tear it.
  if (screen_) return;
  output_.append(bytes);
  if (output_.size() >= kOutputChunk) FlushOutput();
}

void RealHost::FlushOutput() {
  WriteAll(STDOUT_FILENO, output_);
  output_.clear();
}

void RealHost::TakeSignals() {
  const signals::Pending pending = signals::TakePending();
  if (pending.end_signal != 0) end_signal_ = pending.end_signal;
  if (pending.resized) resize_pending_ = true;
}

void RealHost::EndOnRequest() {
  ending_ = true;
  RequestEnd();
  // The program did not end on the request: end it here, never go on with
  // a terminal that is gone or a request to stop.
  Exit(kExitEndRequested);
}

void RealHost::ServiceSignals() {
  if (wake_seen_) {
    wake_seen_ = false;
    TakeSignals();
  }
  if ((end_signal_ != 0 || terminal_gone_) && !ending_) EndOnRequest();
  if (resize_pending_ && MonotonicNs() >= resize_turn_ns_) Present();
}

void RealHost::ReadKeys(bool always) {
  const bool worth_reading = always || input_seen_ || decoder_.Deadline().has_value();
  if (ReadsKeys() && !terminal_gone_ && worth_reading) {
    const auto now = [this] { return MonotonicNs(); };
    const int events =
        screen_ ? screen_->ReadKeys(decoder_, now) : keyboard_->ReadKeys(decoder_, now);
    if (events < 0) terminal_gone_ = true;
    // Readable and nothing decoded is no sign of an end: the library may
    // hold the bytes of a sequence still being completed. Only the kernel
    // tells the end: a hang-up or error on the descriptor, or a terminal
    // whose foreground this process has lost, where every read fails.
    if (events == 0 && input_seen_ && InputEnded()) terminal_gone_ = true;
    input_seen_ = false;
    decoder_.Expire(MonotonicNs());
  }
  if (terminal_gone_ && !ending_) EndOnRequest();
}

void RealHost::Await(int64_t wake_ns, bool watch_input) {
  takes_since_wait_ = 0;
  // A sleep does not read keys, but still learns that the terminal is gone
  // (a hang-up or error is reported whatever is asked for): a lock whose
  // key waits for its turn must not go on taking turns for a terminal
  // nobody sits at.
  pollfd fds[3];
  nfds_t count = 0;
  fds[count++] = {signals::WakeFd(), POLLIN, 0};
  if (ReadsKeys() && !terminal_gone_)
    fds[count++] = {STDIN_FILENO, static_cast<short>(watch_input ? POLLIN : 0), 0};
  if (watch_input) fds[count++] = {clock_fd_, POLLIN, 0};
  // Size changes come in only here, and not while one waits for its turn:
  // the wait then ends at the turn, and the kernel holds further changes
  // until the next wait (merged into one) instead of each ending this one;
  // every other signal still does.
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  if (resize_pending_ && screen_)
    wake_ns = std::min(wake_ns, resize_turn_ns_);
  else
    sigdelset(&mask, SIGWINCH);
  timespec timeout{};
  timespec* limit = nullptr;
  if (wake_ns != kForever) {
    timeout = ToTimespec(std::max<int64_t>(0, wake_ns - MonotonicNs()));
    limit = &timeout;
  }
  const int ready = ppoll(fds, count, limit, &mask);
  if (ready < 0 && errno == EINTR) wake_seen_ = true;
  if (ready <= 0) return;
  if (fds[0].revents != 0) wake_seen_ = true;
  for (nfds_t i = 1; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == clock_fd_) {
      uint64_t expirations = 0;
      if (read(clock_fd_, &expirations, sizeof expirations) < 0 && errno == ECANCELED)
        clock_set_ = true;
      ArmClockWatch();
    } else if ((fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      terminal_gone_ = true;
    } else {
      input_seen_ = true;
    }
  }
}

bool RealHost::TakeKeyWord(KeyWord& key) {
  ServiceSignals();
  ReadKeys(takes_since_wait_ > 0);
  ++takes_since_wait_;
  return decoder_.Take(key);
}

void RealHost::FlushKeys() {
  ReadKeys(true);
  decoder_.Flush();
}

bool RealHost::WaitForKey(int64_t deadline_ns) {
  Present();
  FlushOutput();
  // A wait whose time is already up still looks once at what has come.
  bool looked = false;
  for (;;) {
    ServiceSignals();
    ReadKeys(false);
    if (decoder_.waiting() > 0) return true;
    if (clock_set_) {
      clock_set_ = false;
      return false;
    }
    // Ending already, and the key waited for can never come.
    if (terminal_gone_ && deadline_ns == kForever) Exit(kExitEndRequested);
    const int64_t now = MonotonicNs();
    if (now >= deadline_ns && looked) return false;
    int64_t wake = std::max(now, deadline_ns);
    if (const std::optional<int64_t> pending = decoder_.Deadline()) wake = std::min(wake, *pending);
    Await(wake, true);
    looked = true;
  }
}

void RealHost::SleepUntil(int64_t deadline_ns) {
  Present();
  FlushOutput();
  for (;;) {
    ServiceSignals();
    if (MonotonicNs() >= deadline_ns) return;
    // A signal cuts the sleep short; the loop looks at it and sleeps on.
    Await(deadline_ns, false);
  }
}

int RealHost::ReadInputByte() {
  Present();
  FlushOutput();
  for (;;) {
    ServiceSignals();
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals::WakeFd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (fds[1].revents != 0) wake_seen_ = true;
    if (fds[0].revents == 0) continue;
    // One byte at a time, so that a child program started later finds the
    // rest of the input where it was.
    uint8_t byte = 0;
    const ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n == 0) return -1;
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
}

CivilTime CivilOf(const tm& local, long nanoseconds) {
  CivilTime time;
  time.year = local.tm_year + 1900;
  time.month = local.tm_mon + 1;
  time.day = local.tm_mday;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = std::min(local.tm_sec, 59);  // a leap second
  time.hundredths = static_cast<int>(nanoseconds / 10'000'000);
  return time;
}

CivilTime RealHost::LocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return CivilOf(local_seconds_.Of(now.tv_sec), now.tv_nsec);
}

CivilTime RealHost::LocalTimeAt(int64_t monotonic_ns) {
  const int64_t real = Now(CLOCK_REALTIME) + (monotonic_ns - MonotonicNs());
  const auto seconds = static_cast<time_t>(real / kNsPerSecond);
  return CivilOf(local_seconds_.Of(seconds), static_cast<long>(real % kNsPerSecond));
}

void RealHost::SpeakerTone(uint16_t divisor, int64_t start_ns, int64_t end_ns) {
  if (speaker_) speaker_->Tone(divisor, start_ns, end_ns);
}

void RealHost::SpeakerOff() {
  if (speaker_) speaker_->Off();
}

ChildOutcome RealHost::RunChild(const std::string& program, const std::vector<std::string>& args,
                                ProgramFile file) {
  SpeakerOff();
  Present();
  FlushOutput();
  if (screen_) screen_->Suspend(cursor().row, cursor().col);
  if (keyboard_) keyboard_->Suspend();
  if (have_modes_) tcsetattr(tty_fd_, TCSANOW, &found_modes_);
  // An end request while the child runs is passed on to it (the screen
  // saver is no reason to outlive a shutdown or a hang-up) and honoured
  // here once it has ended.
  // The child starts in the lock's folder, held since the start, and a
  // program of that folder is named from there.
  const ChildOutcome outcome = RunChildProcess(
      files_.FromFolder(program), args, file, settings().path, signals::WakeFd(),
      [this] {
        TakeSignals();
        return end_signal_;
      },
      tty_fd_, files_.FolderHandle());
  EndLeftoverChildren();
  if (screen_) screen_->Resume();
  if (keyboard_) keyboard_->Resume();
  wake_seen_ = true;
  ServiceSignals();
  return outcome;
}

void RealHost::Exit(int code) {
  // An end request that arrives while ending changes nothing.
  if (exiting_) _exit(code);
  exiting_ = true;
  // What gives the terminal back gets a short time of its own, whatever
  // asked for the end; a terminal that does not drain loses the rest.
  SetWriteWatch(WriteWatch{-1, nullptr, MonotonicNs() + kFinalWriteNs});
  if (speaker_) {
    speaker_->Off();
    speaker_.reset();
  }
  FlushOutput();
  // The last drawing goes out with the terminal's giving back, which
  // clears a screen the lock cleared in the terminal's own colours rather
  // than drawing it black first.
  if (screen_) {
    if (resize_pending_) screen_->Resize();
    screen_->Close(grid());
  }
  if (keyboard_) keyboard_->Close();
  // Exactly the modes found at the start, whatever the library restored.
  if (have_modes_) tcsetattr(tty_fd_, TCSANOW, &found_modes_);
  std::fflush(nullptr);
  _exit(code);
}

class QuietHost final : public Host,
                        public Screen,
                        public Clock,
                        public Speaker,
                        public Facts,
                        public Process {
 public:
  QuietHost(const std::string& directory, const Settings& settings)
      : Host(Facets{}, settings), files_(directory) {
    UseItself(this, &files_);
  }
  void Present() override {}
  void Bell() override {}
  bool InputIsConsole() override { return false; }
  bool OutputIsConsole() override { return false; }
  void WriteOutput(std::string_view) override {}
  int ReadInputByte() override { return -1; }
  bool TakeKeyWord(KeyWord&) override { return false; }
  void FlushKeys() override {}
  bool WaitForKey(int64_t) override { return false; }
  int64_t MonotonicNs() override { return Now(CLOCK_MONOTONIC); }
  CivilTime LocalTime() override { return CivilTime{}; }
  CivilTime LocalTimeAt(int64_t) override { return CivilTime{}; }
  void SleepUntil(int64_t) override {}
  void SpeakerTone(uint16_t, int64_t, int64_t) override {}
  void SpeakerOff() override {}
  uint8_t ReadMemoryByte(uint16_t, uint16_t) override { return 0; }
  uint16_t MemorySizeKB() override { return 640; }
  uint16_t EquipmentWord() override { return 0; }
  DosVersionBytes DosVersion() override { return DosVersionBytes{5, 0}; }
  EmsAnswer Ems() override { return EmsAnswer{}; }
  ChildOutcome RunChild(const std::string&, const std::vector<std::string>&, ProgramFile) override {
    return ChildOutcome{};
  }
  [[noreturn]] void Exit(int code) override {
    std::fflush(nullptr);
    _exit(code);
  }

 private:
  PosixFileSystem files_;
};

}  // namespace

std::unique_ptr<Host> CreateQuietHost(const std::string& directory, const Settings& settings) {
  return std::make_unique<QuietHost>(directory, settings);
}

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
  // already taken and installs no handlers of its own.
  signals::Install();
  return std::make_unique<RealHost>(settings, gate_fd);
}

}  // namespace vormak::platform
