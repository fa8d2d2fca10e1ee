// The standard streams decide how the terminal is used. Output on a
// terminal: the grid is shown there through TerminalScreen, and keys come
// from it too when the input is that terminal. Output elsewhere: nothing but
// the program's plain output bytes goes there; keys still come from the
// input terminal, read raw (TerminalKeyboard). Input elsewhere: it is read
// byte by byte for the program and no keys are read from the terminal.
//
// Every wait (for a key, for a time, for an input byte) lets the program's
// signals in through its mask, so that SIGTERM, SIGHUP or the terminal going
// away end the program in order from inside the wait.
//
// A waiting lock makes one system call a wake-up, the wait itself, on one
// descriptor, the terminal: the keyboard is read only when the wait found it
// readable, and the screen writes only when something changed. A setting of
// the system time needs no watch of its own: the clock line changes every
// second, so the wake-up that draws its next change draws the time as set,
// and the pacer counts from there.
#include "platform/real/real_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/signals.h"
#include "platform/terminal/terminal_keyboard.h"
#include "platform/terminal/terminal_screen.h"
#include "platform/terminal/write_all.h"
#include "shared/bounded_lock.h"

namespace vormak::platform {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// Plain output is written out once this much has gathered, and before every
// wait.
constexpr size_t kOutputChunk = 4096;
// A change of the terminal's size is drawn at most once this often, a pass
// at the default pacing: the screen follows a window being dragged, and a
// storm of changes costs one redraw and about one wake-up a turn.
constexpr int64_t kResizeTurnNs = 20'000'000;

// What the kernel says of the terminal's input: hung up or in error, or
// read from a background group (a read would fail with EIO).
bool InputEnded() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) == 1 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground > 0 && foreground != getpgrp();
}

timespec ToTimespec(int64_t ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
  ts.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  return ts;
}

int64_t MonotonicNs() { return shared::MonotonicNs(); }

}  // namespace

RealScreen::RealScreen(const Settings& settings) : utf8_(settings.utf8) {
  // A terminal or pipe that takes no more bytes never holds the lock: the
  // wait for room lets the signals in and ends on an end request, which is
  // then honoured. Before every write only the request already noted is
  // looked at.
  SetWriteWatch(WriteWatch{.wait_mask = signals::WaitMask(),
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
  SetCrashRestore();
  if (output_tty_) {
    screen_ = TerminalScreen::Open(STDOUT_FILENO, input_tty_ ? STDIN_FILENO : -1, settings);
    if (screen_) SetCrashRestore();
  }
}

RealScreen::~RealScreen() = default;

void RealScreen::SetCrashRestore() {
  signals::SetCrashRestore(tty_fd_, have_modes_ ? &found_modes_ : nullptr,
                           screen_ ? screen_->RestoreBytes() : std::string());
}

void RealScreen::DropScreen() {
  if (!screen_) return;
  screen_->Close();
  screen_.reset();
  SetCrashRestore();
}

void RealScreen::TakeKeyboard() {
  if (!screen_ && input_tty_) keyboard_ = TerminalKeyboard::Open(STDIN_FILENO, utf8_);
}

void RealScreen::Present() {
  if (!screen_) return;
  if (resize_pending_) {
    resize_pending_ = false;
    resize_turn_ns_ = MonotonicNs() + kResizeTurnNs;
    screen_->Resize();
  }
  screen_->Present(grid());
}

void RealScreen::Bell() {
  if (screen_) screen_->Beep();
}

void RealScreen::WriteOutput(std::string_view bytes) {
  // On the terminal the grid is the output; bytes there would tear it.
  if (screen_) return;
  output_.append(bytes);
  if (output_.size() >= kOutputChunk) FlushOutput();
}

void RealScreen::FlushOutput() {
  WriteAll(STDOUT_FILENO, output_);
  output_.clear();
}

void RealScreen::TakeSignals() {
  const signals::Pending pending = signals::TakePending();
  if (pending.end_signal != 0) end_signal_ = pending.end_signal;
  if (pending.resized) resize_pending_ = true;
}

int RealScreen::TakeEndSignal() {
  TakeSignals();
  return end_signal_;
}

void RealScreen::EndOnRequest() {
  ending_ = true;
  request_end_();
  // The program did not end on the request: end it here, never go on with
  // a terminal that is gone or a request to stop.
  exit_();
}

void RealScreen::ServiceSignals() {
  TakeSignals();
  if ((end_signal_ != 0 || terminal_gone_) && !ending_) EndOnRequest();
  if (resize_pending_ && MonotonicNs() >= resize_turn_ns_) Present();
}

void RealScreen::ReadKeys(bool always) {
  const bool worth_reading = always || input_seen_ || decoder_.Pending();
  if (ReadsKeys() && !terminal_gone_ && worth_reading) {
    const auto now = [] { return MonotonicNs(); };
    const int events =
        screen_ ? screen_->ReadKeys(decoder_, now) : keyboard_->ReadKeys(decoder_, now);
    if (events < 0) terminal_gone_ = true;
    // Readable and nothing decoded is no sign of an end: the library may
    // hold the bytes of a sequence still being completed. Only the kernel
    // tells the end: a hang-up or error on the descriptor, or a terminal
    // whose foreground this process has lost, where every read fails.
    if (events == 0 && input_seen_ && InputEnded()) terminal_gone_ = true;
    input_seen_ = false;
    if (decoder_.Pending()) decoder_.Expire(MonotonicNs());
  }
  if (terminal_gone_ && !ending_) EndOnRequest();
}

void RealScreen::Await(int64_t wake_ns, int64_t now_ns, bool watch_input) {
  takes_since_wait_ = 0;
  // A sleep does not read keys, but still learns that the terminal is gone
  // (a hang-up or error is reported whatever is asked for): a lock whose
  // key waits for its turn must not go on taking turns for a terminal
  // nobody sits at.
  pollfd terminal{STDIN_FILENO, static_cast<short>(watch_input ? POLLIN : 0), 0};
  const nfds_t count = ReadsKeys() && !terminal_gone_ ? 1 : 0;
  // Signals come in only here, never in the middle of the work. Size
  // changes not while one waits for its turn: the wait then ends at the
  // turn, and the kernel holds further changes until the pass has drawn the
  // new size (merged into one) instead of each ending this wait; every
  // other signal still does.
  const bool hold_resizes = resize_pending_ && screen_;
  if (hold_resizes) wake_ns = std::min(wake_ns, resize_turn_ns_);
  timespec timeout{};
  timespec* limit = nullptr;
  if (wake_ns != kForever) {
    timeout = ToTimespec(std::max<int64_t>(0, wake_ns - now_ns));
    limit = &timeout;
  }
  // A signal that came is taken by its handler inside the wait and looked
  // at by the caller.
  if (ppoll(&terminal, count, limit, signals::WaitMask(!hold_resizes)) <= 0) return;
  if ((terminal.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
    terminal_gone_ = true;
  else if (terminal.revents != 0)
    input_seen_ = true;
}

bool RealScreen::TakeKeyWord(KeyWord& key) {
  ServiceSignals();
  ReadKeys(takes_since_wait_ > 0);
  ++takes_since_wait_;
  return decoder_.Take(key);
}

void RealScreen::FlushKeys() {
  ReadKeys(true);
  decoder_.Flush();
}

bool RealScreen::WaitForKey(int64_t deadline_ns) {
  Present();
  FlushOutput();
  // A wait whose time is already up still looks once at what has come.
  bool looked = false;
  for (;;) {
    ServiceSignals();
    ReadKeys(false);
    if (decoder_.waiting() > 0) return true;
    // Ending already, and the key waited for can never come.
    if (terminal_gone_ && deadline_ns == kForever) exit_();
    const int64_t now = MonotonicNs();
    if (now >= deadline_ns && looked) return false;
    int64_t wake = std::max(now, deadline_ns);
    // Only a sequence begun and not finished has a time of its own.
    if (decoder_.Pending()) wake = std::min(wake, decoder_.Deadline().value_or(wake));
    Await(wake, now, true);
    looked = true;
  }
}

void RealScreen::Sleep(int64_t deadline_ns) {
  Present();
  FlushOutput();
  for (;;) {
    ServiceSignals();
    const int64_t now = MonotonicNs();
    if (now >= deadline_ns) return;
    // A signal cuts the sleep short; the loop looks at it and sleeps on.
    Await(deadline_ns, now, false);
  }
}

int RealScreen::ReadInputByte() {
  Present();
  FlushOutput();
  for (;;) {
    ServiceSignals();
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (ppoll(&input, 1, nullptr, signals::WaitMask()) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (input.revents == 0) continue;
    // One byte at a time, so that a child program started later finds the
    // rest of the input where it was.
    uint8_t byte = 0;
    const ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n == 0) return -1;
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
}

void RealScreen::HandOver() {
  Present();
  FlushOutput();
  if (screen_) screen_->Suspend(cursor().row, cursor().col);
  if (keyboard_) keyboard_->Suspend();
  if (have_modes_) tcsetattr(tty_fd_, TCSANOW, &found_modes_);
}

void RealScreen::TakeBack() {
  if (screen_) screen_->Resume();
  if (keyboard_) keyboard_->Resume();
  ServiceSignals();
}

void RealScreen::GiveBack() {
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
}

}  // namespace vormak::platform
