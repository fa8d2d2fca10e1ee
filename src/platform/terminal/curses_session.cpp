#include "platform/terminal/curses_session.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/terminal/terminfo.h"
#include "platform/terminal/write_all.h"

// ncurses defines macros with common names; it comes last.
#include <curses.h>

namespace vormak::platform {

namespace {

constexpr int kEscDelayMs = 25;

// The library sends the alternate-screen switch (smcup) while it opens the
// screen, before a program can change the loaded description, and keeps it
// in its output buffer. So the description's smcup and rmcup are blanked
// now, the buffer is flushed into a pipe instead of the terminal, and what
// it held is forwarded without the switch. From then on the main screen is
// used throughout, as on the PC, where the screen stays as the program
// left it.
void DropAlternateScreen(int out_fd) {
  const std::string switch_on = Capability("smcup");
  BlankCapability("smcup");
  BlankCapability("rmcup");
  if (switch_on.empty()) return;
  int capture[2];
  if (pipe2(capture, O_CLOEXEC) != 0) return;
  const int terminal = fcntl(out_fd, F_DUPFD_CLOEXEC, 3);
  if (terminal < 0) {
    close(capture[0]);
    close(capture[1]);
    return;
  }
  dup2(capture[1], out_fd);
  // endwin writes out the buffer; the next update resumes the screen. It
  // also sets the terminal modes found at the start, which they already are.
  endwin();
  dup2(terminal, out_fd);
  close(terminal);
  close(capture[1]);
  std::string held;
  char buffer[4096];
  ssize_t n;
  while ((n = read(capture[0], buffer, sizeof buffer)) > 0)
    held.append(buffer, static_cast<size_t>(n));
  close(capture[0]);
  const size_t at = held.find(switch_on);
  if (at != std::string::npos) held.erase(at, switch_on.size());
  WriteAll(out_fd, held);
}

}  // namespace

struct CursesSession::State {
  SCREEN* screen = nullptr;
  // Keys are read through a pad: reading from a pad never makes the library
  // refresh anything, so that all output is the screen writer's own.
  WINDOW* keys_window = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  int out_fd = -1;
  // The screen writer's own open of the terminal, which does not block:
  // its flags are not shared with the library's stream or the shell.
  int write_fd = -1;
  std::string name;
  bool utf8 = false;
  bool reading_keys = false;
  bool released = false;
  KeyCodes keys;

  bool OpenStreams(int output_fd, int input_fd);
  bool LoadDescription(const std::string& term);
  void SetModes();
};

CursesSession::CursesSession(std::unique_ptr<State> state) : state_(std::move(state)) {}

CursesSession::~CursesSession() { Release(); }

// The library gets descriptors of its own, so that handing the terminal to
// a child program never passes them on.
bool CursesSession::State::OpenStreams(int output_fd, int input_fd) {
  out_fd = fcntl(output_fd, F_DUPFD_CLOEXEC, 3);
  const int in_fd = input_fd >= 0 ? fcntl(input_fd, F_DUPFD_CLOEXEC, 3)
                                  : open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out_fd < 0 || in_fd < 0) {
    if (out_fd >= 0) close(out_fd);
    if (in_fd >= 0) close(in_fd);
    return false;
  }
  const char* device = ttyname(output_fd);
  if (device != nullptr)
    write_fd = open(device, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (write_fd < 0) write_fd = fcntl(output_fd, F_DUPFD_CLOEXEC, 3);
  out = fdopen(out_fd, "w");
  in = fdopen(in_fd, "r");
  if (out == nullptr || in == nullptr) {
    if (out) fclose(out); else close(out_fd);
    if (in) fclose(in); else close(in_fd);
    return false;
  }
  return true;
}

// term's description, else the first basic one the system has.
bool CursesSession::State::LoadDescription(const std::string& term) {
  // The size comes from the terminal itself, not from LINES and COLUMNS
  // left over in the environment.
  use_tioctl(TRUE);
  std::vector<std::string> names;
  if (!term.empty()) names.push_back(term);
  for (const char* basic : {"ansi", "vt100", "dumb"})
    if (std::find(names.begin(), names.end(), basic) == names.end())
      names.emplace_back(basic);
  for (const std::string& candidate : names) {
    if (HasAbsurdPadding(candidate)) continue;
    screen = newterm(candidate.c_str(), out, in);
    if (screen != nullptr) {
      name = candidate;
      return true;
    }
  }
  return false;
}

void CursesSession::State::SetModes() {
  // Raw: Ctrl-C, Ctrl-\, Ctrl-Z, Ctrl-S and Ctrl-Q arrive as keys and
  // Enter as carriage return.
  raw();
  noecho();
  nonl();
  keypad(keys_window, TRUE);
  nodelay(keys_window, TRUE);
  set_escdelay(kEscDelayMs);
  curs_set(0);
}

std::unique_ptr<CursesSession> CursesSession::Open(int output_fd, int input_fd,
                                                   const std::string& term, bool utf8) {
  auto state = std::make_unique<State>();
  state->utf8 = utf8;
  state->reading_keys = input_fd >= 0;
  if (!state->OpenStreams(output_fd, input_fd)) return nullptr;
  if (!state->LoadDescription(term)) {
    fclose(state->out);
    fclose(state->in);
    return nullptr;
  }
  set_term(state->screen);
  StripPadding();
  DropAlternateScreen(state->out_fd);
  state->keys_window = newpad(1, 1);
  if (state->keys_window == nullptr) {
    endwin();
    delscreen(state->screen);
    fclose(state->out);
    fclose(state->in);
    return nullptr;
  }
  state->SetModes();
  state->keys = LearnKeyCodes();
  // Mouse reports are left to the decoder, which swallows them whole in any
  // of their forms; the library would pass on the rest of the report.
  keyok(KEY_MOUSE, FALSE);
  return std::unique_ptr<CursesSession>(new CursesSession(std::move(state)));
}

const std::string& CursesSession::terminal_name() const { return state_->name; }

int CursesSession::out_fd() const { return state_->write_fd; }

int CursesSession::Lines() const { return LINES; }

int CursesSession::Cols() const { return COLS; }

void CursesSession::MoveCursor(int from_row, int from_col, int row, int col) {
  mvcur(from_row, from_col, row, col);
}

void CursesSession::Resize() {
  winsize size{};
  if (ioctl(state_->out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0 && (size.ws_row != LINES || size.ws_col != COLS))
    resizeterm(size.ws_row, size.ws_col);
}

int CursesSession::ReadKeys(KeyDecoder& decoder, const std::function<int64_t()>& now_ns) {
  State& s = *state_;
  if (!s.reading_keys) return 0;
  int events = 0;
  for (;;) {
    const int64_t read_at = now_ns();
    int code = 0;
    bool is_key = false;
    if (s.utf8) {
      wint_t wide = 0;
      const int result = wget_wch(s.keys_window, &wide);
      if (result == ERR) break;
      is_key = result == KEY_CODE_YES;
      code = static_cast<int>(wide);
    } else {
      code = wgetch(s.keys_window);
      if (code == ERR) break;
      is_key = code >= KEY_MIN;
    }
    ++events;
    if (!is_key) {
      decoder.Character(static_cast<char32_t>(code), read_at);
      continue;
    }
    if (code == KEY_RESIZE) continue;  // the host follows SIGWINCH itself
    const auto found = s.keys.find(code);
    decoder.Key(found == s.keys.end() ? std::nullopt : found->second, read_at);
  }
  return events;
}

void CursesSession::Beep() { beep(); }

void CursesSession::Suspend() {
  def_prog_mode();
  endwin();
}

void CursesSession::Resume() {
  reset_prog_mode();
  // The library still believes the cursor hidden; make it so at once.
  curs_set(1);
  curs_set(0);
}

void CursesSession::End() {
  // What the library would send now may wait on a terminal that does not
  // drain; the caller sends what gives the terminal back itself, and the
  // modes are set back by the host.
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd >= 0) {
    dup2(null_fd, state_->out_fd);
    close(null_fd);
  }
  endwin();
}

void CursesSession::Release() {
  State& s = *state_;
  if (s.released) return;
  s.released = true;
  delwin(s.keys_window);
  delscreen(s.screen);
  fclose(s.out);
  fclose(s.in);
  if (s.write_fd >= 0) close(s.write_fd);
}

}  // namespace vormak::platform
