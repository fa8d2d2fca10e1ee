#include "platform/terminal/terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace vormak::platform {

TerminalKeyboard::TerminalKeyboard(int fd, const termios& found, bool utf8)
    : fd_(fd), found_(found), raw_(found), utf8_(utf8) {
  // As the curses raw mode: no signals from the keyboard, no flow control,
  // no translation of carriage return, every byte at once.
  raw_.c_iflag &=
      static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
  raw_.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  raw_.c_cflag = static_cast<tcflag_t>((raw_.c_cflag & ~CSIZE) | CS8);
  raw_.c_cc[VMIN] = 1;
  raw_.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &raw_);
}

std::unique_ptr<TerminalKeyboard> TerminalKeyboard::Open(int fd, bool utf8) {
  termios found{};
  if (!isatty(fd) || tcgetattr(fd, &found) != 0) return nullptr;
  return std::unique_ptr<TerminalKeyboard>(new TerminalKeyboard(fd, found, utf8));
}

TerminalKeyboard::~TerminalKeyboard() { Close(); }

int TerminalKeyboard::ReadKeys(KeyDecoder& decoder, const std::function<int64_t()>& now_ns) {
  if (closed_) return 0;
  int total = 0;
  for (;;) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) return total;
    const int64_t read_at = now_ns();
    uint8_t buffer[256];
    // The terminal is readable and gives what it has without waiting.
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n == 0) return -1;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;
    }
    total += static_cast<int>(n);
    for (ssize_t i = 0; i < n; ++i) {
      const uint8_t byte = buffer[i];
      if (!utf8_) {
        decoder.Character(byte, read_at);
      } else if (const std::optional<char32_t> ch = assembler_.Byte(byte)) {
        decoder.Character(*ch, read_at);
      }
    }
    // Less than asked for is all the terminal had; what comes later wakes
    // the next wait.
    if (static_cast<size_t>(n) < sizeof buffer) return total;
  }
}

void TerminalKeyboard::Suspend() {
  if (!closed_) tcsetattr(fd_, TCSANOW, &found_);
}

void TerminalKeyboard::Resume() {
  if (!closed_) tcsetattr(fd_, TCSANOW, &raw_);
}

void TerminalKeyboard::Close() {
  if (closed_) return;
  closed_ = true;
  tcsetattr(fd_, TCSANOW, &found_);
}

}  // namespace vormak::platform
