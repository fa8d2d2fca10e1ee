// Keys read straight from a terminal that the program does not draw on: its
// standard output goes to a file or a pipe, but the keyboard is still the
// terminal. The terminal is put into the modes keys are read in (its output
// modes are left alone) and the KeyReader hands every byte to the
// KeyDecoder, which reads the terminal's sequences by their standard forms.
#pragma once

#include <termios.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/key_reader.h"

namespace vormak::platform {

class TerminalKeyboard {
 public:
  // nullptr when fd is no terminal.
  static std::unique_ptr<TerminalKeyboard> Open(int fd, bool utf8);
  ~TerminalKeyboard();
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  // Reads what has arrived without waiting. Returns the number of bytes, or
  // -1 when the terminal is gone (end of file, a read error).
  int ReadKeys(KeyDecoder& decoder, const std::function<int64_t()>& now_ns);

  // The modes as found while a child program runs, raw again afterwards.
  void Suspend();
  void Resume();
  void Close();

 private:
  TerminalKeyboard(int fd, const termios& found, bool utf8);
  int fd_;
  termios found_;
  termios raw_;
  bool closed_ = false;
  KeyReader reader_;
};

}  // namespace vormak::platform
