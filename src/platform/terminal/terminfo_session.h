// The program's hold on the terminal at the terminfo level, from taking it
// to giving it back: the description loaded (with basic ones to fall back
// on), the raw modes set on the terminal itself, the main screen kept
// rather than the alternate one, the terminal handed to a child program
// and taken back, its size followed. Keys come through the KeyReader with
// the key strings the description names, the keypad mode set when the
// terminal is taken. Only the description is loaded, no screen of the
// library's: the screen writer draws the terminal itself.
//
// Nothing of ncurses shows through this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/terminal/key_decoder.h"

namespace vormak::platform {

class TerminfoSession {
 public:
  // Takes the terminal on output_fd, with keys from input_fd (-1: keys are
  // not read). term names the description; when it is empty or unknown,
  // "ansi", "vt100" and "dumb" are tried in turn. utf8: keys are read as
  // Unicode characters. nullptr when no description can be loaded at all.
  static std::unique_ptr<TerminfoSession> Open(int output_fd, int input_fd, const std::string& term,
                                               bool utf8);
  ~TerminfoSession();
  TerminfoSession(const TerminfoSession&) = delete;
  TerminfoSession& operator=(const TerminfoSession&) = delete;

  const std::string& terminal_name() const;
  // The descriptor the screen writer writes to: the terminal opened again,
  // not blocking.
  int out_fd() const;
  // The terminal's size as last taken.
  int Lines() const;
  int Cols() const;

  // Moves the cursor with whatever the terminal can do, for a terminal
  // without cursor addressing; -1 for a position not known. Writes at once.
  void MoveCursor(int from_row, int from_col, int row, int col);
  // Takes the terminal's current size.
  void Resize();
  // Reads every key that has arrived, without waiting for more (the start
  // of a key string is held for the Esc delay under the decoder's
  // deadline). Returns how many bytes were read, or -1 when the terminal is
  // gone (end of file, a read error).
  int ReadKeys(KeyDecoder& decoder, const std::function<int64_t()>& now_ns);

  // Hands the terminal over in the modes it was found in, the cursor
  // visible at row and col (from 0, kept inside the terminal); Resume takes
  // it back.
  void Suspend(int row, int col);
  void Resume();
  // Leaves the terminal for good, sending nothing and setting no modes (the
  // caller gives the terminal back); Release then frees the description and
  // the descriptors.
  void End();
  void Release();

 private:
  struct State;
  explicit TerminfoSession(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vormak::platform
