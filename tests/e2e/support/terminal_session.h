// A program run on a pseudo-terminal whose output is fed into libvterm, so
// that a test sees the screen as a terminal emulator would show it: cells
// with their characters, palette colours and attributes, the cursor's
// visibility, whether the alternate screen was ever switched on, and the
// terminal modes before and after the program.
//
// Every wait has a time limit, and the program (with anything it started)
// is killed and reaped when the session ends, whatever the test did.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

struct VTerm;
struct VTermScreen;

namespace vormak::e2e {

using std::chrono::milliseconds;
// The folder a test runs the program in.
using testing::TempFolder;

// A cell as the terminal shows it: with reverse video, fg is the colour the
// text is shown in, which the terminal holds as the background.
struct ScreenCell {
  char32_t ch = U' ';
  int fg = -1;  // palette index; -1 for the terminal's default colour
  int bg = -1;
  int fg_rgb = -1;  // 0xRRGGBB of a direct colour; -1 for any other
  int bg_rgb = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

struct ExitStatus {
  bool exited = false;  // by exit() with code; otherwise killed by signal
  int code = 0;
  int signal = 0;
};

// Every field has its default, so that a caller names only the ones it sets
// ({.env = {...}}).
struct SessionOptions {
  std::vector<std::string> args = {};  // empty: the vormak binary alone
  std::string dir = {};                // working directory; empty: inherited
  // NAME=value entries over the base environment (TERM=xterm-256color,
  // LANG and LC_ALL C.UTF-8, sound off, the 16 ANSI colours that the palette
  // comparisons expect, PATH, HOME); "NAME" alone removes one.
  std::vector<std::string> env = {};
  int rows = 25;
  int cols = 80;
  std::string stdout_path = {};  // standard output to this file instead
  std::string stdin_path = {};   // standard input from this file instead
};

class TerminalSession {
 public:
  TerminalSession() = default;
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool Start(const SessionOptions& options);
  bool Start(const std::vector<std::string>& args = {}, const std::string& dir = {},
             const std::vector<std::string>& env = {}, int rows = 25, int cols = 80);

  void Send(std::string_view bytes);
  void Resize(int rows, int cols);
  void Signal(int sig);
  // The terminal's foreground process group (the job a shell gave it to),
  // as the terminal's own break keys would reach it; -1 when unknown.
  pid_t ForegroundGroup() const;
  // Sends sig to the foreground process group.
  void SignalForeground(int sig);
  // Closes the terminal under the program, as a closed window does.
  void Hangup();

  // Reads the program's output until predicate holds or the time is up.
  bool WaitFor(const std::function<bool()>& predicate, milliseconds timeout);
  bool WaitForText(std::string_view text, milliseconds timeout);
  // Reads the program's output for this long.
  void Pump(milliseconds duration);
  // The program's end, reading its output meanwhile; nullopt while it runs.
  std::optional<ExitStatus> WaitExit(milliseconds timeout);
  // Answers a "Hit any key" prompt: sends key again every 300 ms until the
  // program ends, since a key that arrives before the prompt's short pause
  // is type-ahead and is thrown away. The end, as WaitExit.
  std::optional<ExitStatus> PressUntilExit(std::string_view key, milliseconds timeout);
  // Running and not stopped.
  bool Running();

  // Rows and columns from 1, as the program counts them.
  ScreenCell Cell(int row, int col) const;
  std::string RowText(int row) const;  // UTF-8, trailing blanks kept
  bool ScreenContains(std::string_view text) const;
  int FindRow(std::string_view text) const;  // 0 when no row holds it
  bool CursorVisible() const { return cursor_visible_; }
  // Row and column from 1.
  std::pair<int, int> CursorPosition() const;
  bool AlternateScreenSeen() const;
  // The pen after everything received: no attributes, default colours.
  bool PenIsPlain() const;
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // The terminal modes in the form of stty -g: as the session set them up
  // before the program started, and as they are now.
  const std::string& ModesBefore() const { return modes_before_; }
  std::string ModesNow() const;
  size_t BytesReceived() const { return output_.size(); }
  const std::string& Output() const { return output_; }
  int bells() const { return bells_; }
  pid_t pid() const { return pid_; }

 private:
  void Feed(const char* bytes, size_t length);
  // Reads what the program wrote, waiting at most timeout for the first
  // bytes. The number of bytes read; -1 once the program's side is closed.
  int ReadOutput(milliseconds timeout);
  void Reap(int status);
  void Stop();

  friend struct SessionCallbacks;

  pid_t pid_ = -1;
  int master_ = -1;
  bool slave_closed_ = false;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_ = 25;
  int cols_ = 80;
  std::string modes_before_;
  std::string output_;
  bool cursor_visible_ = true;
  bool alt_screen_seen_ = false;
  int bells_ = 0;
  std::optional<ExitStatus> exit_;
};

// The whole screen as text, a row a line: what a failing test prints.
std::string Screen(const TerminalSession& session);

}  // namespace vormak::e2e
