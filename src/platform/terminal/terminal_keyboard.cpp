/*
 * Switches a terminal between the modes it was found in and the key-reading modes derived from
 * them, until Close restores the former for good.
 */
#include "platform/terminal/terminal_keyboard.h"

#include <unistd.h>

namespace vormak::platform {

TerminalKeyboard::TerminalKeyboard(int fd, const termios& found, bool utf8)
    : fd_(fd), found_(found), raw_(KeyModes(found)), reader_(fd, utf8) {
  tcsetattr(fd_, TCSANOW, &raw_);
}

std::unique_ptr<TerminalKeyboard> TerminalKeyboard::Open(int fd, bool utf8) {
  termios found{};
  if (!isatty(fd) || tcgetattr(fd, &found) != 0) return nullptr;
  return std::unique_ptr<TerminalKeyboard>(new TerminalKeyboard(fd, found, utf8));
}

TerminalKeyboard::~TerminalKeyboard() { Close(); }

int TerminalKeyboard::ReadKeys(KeyDecoder& decoder, const std::function<int64_t()>& now_ns) {
  // After Close the answer is 0, as when nothing has arrived, since -1 would report the terminal
  // gone.
  return closed_ ? 0 : reader_.ReadKeys(decoder, now_ns);
}

void TerminalKeyboard::Suspend() {
  if (!closed_) tcsetattr(fd_, TCSANOW, &found_);
}

void TerminalKeyboard::Resume() {
  if (!closed_) tcsetattr(fd_, TCSANOW, &raw_);
}

void TerminalKeyboard::Close() {
  // The destructor calls this again after an explicit Close; a second restore would overwrite
  // modes set since.
  if (closed_) return;
  closed_ = true;
  tcsetattr(fd_, TCSANOW, &found_);
}

}  // namespace vormak::platform
