// The terminal as the PC's screen and keyboard, at the terminfo level.
//
// The library supplies the terminal's description (Terminfo); the session
// its modes and keys (TerminfoSession); the grid is drawn by this screen
// itself from the description's strings. It keeps a copy of the grid as last shown and what the
// terminal holds now: the pen (colours and attributes) and the cursor. Only this program writes to
// the terminal while it runs, so the pen stays set from one update to the next: an update sends a
// cursor move, the pen only where it changes, and the glyphs of the changed cells, in one write.
// Nothing of the terminal is trusted after a child program had it: the next update redraws
// everything. The terminal's main screen is used, never the alternate one, so that what the lock
// leaves on the screen stays there after it ends, as on the PC. Keys are read by the session's
// KeyReader with the description's key strings and passed to a KeyDecoder, which also reads what
// the description does not name.
//
// Nothing of ncurses shows through this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/grid.h"
#include "platform/settings.h"
#include "platform/terminal/key_decoder.h"

namespace vormak::platform {

class TerminalScreen {
 public:
  // Takes the terminal on output_fd, with keys from input_fd (-1: keys are
  // not read). The TERM setting names the terminal description; when it is
  // empty or unknown, "ansi", "vt100" and "dumb" are tried in turn, since the
  // lock must run on any terminal rather than end. With the utf8 setting
  // glyphs are shown as Unicode, else as ASCII stand-ins; the colour settings
  // have their say in the colour depth. nullptr when no description can be
  // loaded at all.
  static std::unique_ptr<TerminalScreen> Open(int output_fd, int input_fd,
                                              const Settings& settings);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // The description in use.
  const std::string& terminal_name() const;

  // Shows what changed in the grid since the last call (everything after
  // Resize or Resume) in one write, none when nothing changed; only the cells
  // the grid marks as written are compared, and the marks are taken. On a terminal
  // smaller than what is drawn, what fits is shown and a row tells the size
  // needed and the terminal's: the last row, or the one above it where the
  // last holds more text (the status line at 80x23).
  void Present(Grid& grid);
  // Takes the terminal's current size.
  void Resize();
  // Reads every key that has arrived, without waiting for more (the start
  // of a key string is held for the Esc delay under the decoder's
  // deadline). Returns how many bytes were read, or -1 when the terminal is
  // gone.
  int ReadKeys(KeyDecoder& decoder, const std::function<int64_t()>& now_ns);
  void Beep();

  // Hands the terminal over in the modes it was found in, the cursor
  // visible at row and col (from 1); Resume takes it back and redraws
  // everything on the next Present.
  void Suspend(int row, int col);
  void Resume();
  // Gives the terminal back for good: attributes normal, cursor visible, on
  // the row below the grid (or the bottom row), keypad mode off.
  void Close();
  // The same, last being the final drawing. One in which nothing shows (the
  // screen cleared after a grant) is a clear in the terminal's own colours,
  // after the attributes are made normal, with the cursor at the top left;
  // any other is shown as Present shows it and stays on the screen.
  void Close(Grid& last);

  // What makes the cursor visible and the attributes normal on this
  // terminal, for a process that dies without Close.
  std::string RestoreBytes() const;

 private:
  struct State;
  explicit TerminalScreen(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vormak::platform
