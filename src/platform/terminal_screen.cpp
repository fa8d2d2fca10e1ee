#include "platform/terminal_screen.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/cp437.h"

// ncurses defines macros with common names; it comes last.
#include <curses.h>
#include <term.h>

namespace vormak::platform {

namespace {

constexpr int kEscDelayMs = 25;
constexpr char kSizeHint[] = "Vormak needs 80x25";

// The PC's colours 0-7 (black, blue, green, cyan, red, magenta, brown, light
// grey) as the terminal's ANSI colours; 8-15 are the same plus 8.
constexpr std::array<short, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// How light each PC colour 0-7 looks, to choose reverse video where the
// terminal has no colours: a background lighter than its text is shown as
// reverse video.
constexpr std::array<int, 8> kLightness = {0, 1, 4, 5, 2, 3, 4, 7};

enum class Colours {
  kSixteen,  // 16 foregrounds on 8 backgrounds, a pair each
  kEight,    // 8 on 8; a bright foreground is bold
  kNone,     // reverse video and bold stand in
};

// Pair 0 is the terminal's own default colours, which need not be the PC's
// light grey on black, so every cell gets a pair of its own and pair 0 only
// fills what lies outside the grid. An 8-colour terminal usually offers 64
// pairs, pair 0 included: one short. Magenta on magenta does without one;
// it is drawn as a blank on magenta, and light magenta on magenta as white
// on magenta.
constexpr int kSparedFg = 5;
constexpr int kSparedBg = 5;
constexpr int kSpareStandIn = 7;

short SixteenPair(int fg, int bg) { return static_cast<short>(1 + fg + 16 * bg); }

short EightPair(int fg, int bg) {
  const int index = fg + 8 * bg;
  const int spared = kSparedFg + 8 * kSparedBg;
  return static_cast<short>(index < spared ? index + 1 : index);
}

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

// Empties a string capability in the loaded description, so that the library
// sends nothing for it from now on.
void BlankCapability(const char* name) {
  char* value = tigetstr(name);
  if (value != nullptr && value != reinterpret_cast<char*>(-1)) value[0] = '\0';
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    }
  }
}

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

struct TerminalScreen::State {
  SCREEN* screen = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  int out_fd = -1;
  std::string name;
  bool utf8 = false;
  bool reading_keys = false;
  bool closed = false;
  Colours colours = Colours::kNone;
  // The grid as last handed to the library.
  std::array<Cell, kRows * kCols> shown{};
  bool redraw_all = true;
  std::unordered_map<int, std::optional<TermKey>> keys;
  std::string restore_bytes;

  void SetUpColours();
  void LearnKeys();
  void DrawCell(int row, int col, Cell cell);
  void DrawSizeHint();
};

void TerminalScreen::State::SetUpColours() {
  colours = Colours::kNone;
  if (!has_colors() || start_color() != OK) return;
  const auto ansi = [](int pc) {
    return static_cast<short>(kPcToAnsi[static_cast<size_t>(pc & 7)] + (pc & 8));
  };
  if (COLORS >= 16 && COLOR_PAIRS > 16 * 8) {
    colours = Colours::kSixteen;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg) init_pair(SixteenPair(fg, bg), ansi(fg), ansi(bg));
  } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
    colours = Colours::kEight;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg)
        if (fg != kSparedFg || bg != kSparedBg) init_pair(EightPair(fg, bg), ansi(fg), ansi(bg));
  }
}

void TerminalScreen::State::LearnKeys() {
  // The library numbers every key its description names, the extended
  // modifier forms (kUP5, kLFT3, ...) included; each number is mapped to
  // the PC key once, first name first.
  for (std::string_view cap_name : KeyCapabilityNames()) {
    const std::string cap(cap_name);
    const char* sequence = tigetstr(cap.c_str());
    if (sequence == nullptr || sequence == reinterpret_cast<const char*>(-1) ||
        sequence[0] == '\0')
      continue;
    const int code = key_defined(sequence);
    if (code > 0 && !keys.contains(code))
      keys[code] = KeyForCapability(cap_name, sequence);
  }
  // Mouse reports are left to the decoder, which swallows them whole in any
  // of their forms; the library would pass on the rest of the report.
  keyok(KEY_MOUSE, FALSE);
}

void TerminalScreen::State::DrawCell(int row, int col, Cell cell) {
  const int fg = cell.attr & 0x0F;
  const int bg = (cell.attr >> 4) & 0x07;
  attr_t attrs = (cell.attr & 0x80) != 0 ? A_BLINK : A_NORMAL;
  short pair = 0;
  uint8_t ch = cell.ch;
  switch (colours) {
    case Colours::kSixteen:
      pair = SixteenPair(fg, bg);
      break;
    case Colours::kEight:
      if ((fg & 8) != 0) attrs |= A_BOLD;
      if ((fg & 7) == kSparedFg && bg == kSparedBg) {
        if (fg == kSparedFg) ch = ' ';
        pair = EightPair(kSpareStandIn, bg);
      } else {
        pair = EightPair(fg & 7, bg);
      }
      break;
    case Colours::kNone: {
      // Text in its own background colour is invisible on the PC: a blank,
      // and a bar where that colour is not black.
      const bool invisible = fg == bg;
      if (invisible) ch = ' ';
      if (kLightness[static_cast<size_t>(bg)] > kLightness[static_cast<size_t>(fg & 7)] ||
          (invisible && bg != 0))
        attrs |= A_REVERSE;
      if ((fg & 8) != 0) attrs |= A_BOLD;
      break;
    }
  }
  if (utf8) {
    const wchar_t text[2] = {static_cast<wchar_t>(Cp437Glyph(ch)), L'\0'};
    cchar_t glyph;
    setcchar(&glyph, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row, col, &glyph);
  } else {
    const chtype glyph = static_cast<unsigned char>(Cp437Ascii(ch)) | attrs |
                         static_cast<chtype>(COLOR_PAIR(pair));
    mvwaddch(stdscr, row, col, glyph);
  }
}

void TerminalScreen::State::DrawSizeHint() {
  const int row = LINES - 1;
  const std::string_view hint = kSizeHint;
  for (int col = 0; col < COLS; ++col) {
    const auto index = static_cast<size_t>(col);
    if (index < hint.size())
      mvwaddch(stdscr, row, col, static_cast<chtype>(hint[index]) | A_REVERSE);
    else
      mvwaddch(stdscr, row, col, ' ');
  }
}

TerminalScreen::TerminalScreen(std::unique_ptr<State> state)
    : state_(std::move(state)) {}

TerminalScreen::~TerminalScreen() { Close(); }

std::unique_ptr<TerminalScreen> TerminalScreen::Open(int output_fd,
                                                     int input_fd,
                                                     const std::string& term,
                                                     bool utf8) {
  auto state = std::make_unique<State>();
  state->utf8 = utf8;
  state->reading_keys = input_fd >= 0;
  // The library gets descriptors of its own, so that handing the terminal
  // to a child program never passes them on.
  state->out_fd = fcntl(output_fd, F_DUPFD_CLOEXEC, 3);
  const int in_fd = input_fd >= 0 ? fcntl(input_fd, F_DUPFD_CLOEXEC, 3)
                                  : open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (state->out_fd < 0 || in_fd < 0) {
    if (state->out_fd >= 0) close(state->out_fd);
    if (in_fd >= 0) close(in_fd);
    return nullptr;
  }
  state->out = fdopen(state->out_fd, "w");
  state->in = fdopen(in_fd, "r");
  if (state->out == nullptr || state->in == nullptr) {
    if (state->out) fclose(state->out); else close(state->out_fd);
    if (state->in) fclose(state->in); else close(in_fd);
    return nullptr;
  }

  // The size comes from the terminal itself, not from LINES and COLUMNS
  // left over in the environment.
  use_tioctl(TRUE);
  std::vector<std::string> names;
  if (!term.empty()) names.push_back(term);
  for (const char* basic : {"ansi", "vt100", "dumb"})
    if (std::find(names.begin(), names.end(), basic) == names.end())
      names.emplace_back(basic);
  for (const std::string& name : names) {
    state->screen = newterm(name.c_str(), state->out, state->in);
    if (state->screen != nullptr) {
      state->name = name;
      break;
    }
  }
  if (state->screen == nullptr) {
    fclose(state->out);
    fclose(state->in);
    return nullptr;
  }
  set_term(state->screen);
  DropAlternateScreen(state->out_fd);

  // Raw: Ctrl-C, Ctrl-\, Ctrl-Z, Ctrl-S and Ctrl-Q arrive as keys and
  // Enter as carriage return.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(kEscDelayMs);
  // Never cut an update short because keys are waiting.
  typeahead(-1);
  leaveok(stdscr, TRUE);
  curs_set(0);
  state->SetUpColours();
  state->LearnKeys();
  for (const char* cap : {"cnorm", "sgr0", "op", "rmkx"})
    state->restore_bytes += Capability(cap);
  return std::unique_ptr<TerminalScreen>(new TerminalScreen(std::move(state)));
}

const std::string& TerminalScreen::terminal_name() const { return state_->name; }

std::string TerminalScreen::RestoreBytes() const { return state_->restore_bytes; }

void TerminalScreen::Present(const Grid& grid) {
  State& s = *state_;
  if (s.closed) return;
  const bool small = LINES < kRows || COLS < kCols;
  // The hint takes the terminal's last row; it hides grid cells only when
  // the terminal has no more rows than the grid.
  const int visible_rows = std::min(kRows, small ? LINES - 1 : LINES);
  const int visible_cols = std::min(kCols, COLS);
  bool changed = false;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      const auto index = static_cast<size_t>(row * kCols + col);
      const Cell cell = grid.cells[index];
      if (!s.redraw_all && s.shown[index] == cell) continue;
      s.shown[index] = cell;
      if (row < visible_rows && col < visible_cols) {
        s.DrawCell(row, col, cell);
        changed = true;
      }
    }
  }
  if (s.redraw_all) {
    if (small && LINES > 0) s.DrawSizeHint();
    s.redraw_all = false;
    changed = true;
  }
  if (changed) {
    wnoutrefresh(stdscr);
    doupdate();
  }
}

void TerminalScreen::Resize() {
  State& s = *state_;
  if (s.closed) return;
  winsize size{};
  if (ioctl(s.out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0 && (size.ws_row != LINES || size.ws_col != COLS))
    resizeterm(size.ws_row, size.ws_col);
  // The terminal may have rewrapped or cleared what it showed: start over.
  werase(stdscr);
  clearok(curscr, TRUE);
  s.redraw_all = true;
}

int TerminalScreen::ReadKeys(KeyDecoder& decoder,
                             const std::function<int64_t()>& now_ns) {
  State& s = *state_;
  if (s.closed || !s.reading_keys) return 0;
  int events = 0;
  for (;;) {
    const int64_t read_at = now_ns();
    int code = 0;
    bool is_key = false;
    if (s.utf8) {
      wint_t wide = 0;
      const int result = wget_wch(stdscr, &wide);
      if (result == ERR) break;
      is_key = result == KEY_CODE_YES;
      code = static_cast<int>(wide);
    } else {
      code = wgetch(stdscr);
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

void TerminalScreen::Beep() {
  if (!state_->closed) beep();
}

void TerminalScreen::Suspend() {
  if (state_->closed) return;
  def_prog_mode();
  endwin();
}

void TerminalScreen::Resume() {
  if (state_->closed) return;
  reset_prog_mode();
  // The library still believes the cursor hidden; make it so at once.
  curs_set(1);
  curs_set(0);
  Resize();
}

void TerminalScreen::Close() {
  State& s = *state_;
  if (s.closed) return;
  s.closed = true;
  endwin();
  // endwin leaves the cursor on the terminal's bottom row. Where the
  // terminal has rows below the grid, the shell's prompt goes right under
  // it instead, so that nothing the lock left is overwritten.
  if (LINES > kRows) {
    const std::string cup = Capability("cup");
    if (!cup.empty()) {
      const char* move = tiparm(cup.c_str(), kRows, 0);
      if (move != nullptr) WriteAll(s.out_fd, move);
    }
  }
  delscreen(s.screen);
  fclose(s.out);
  fclose(s.in);
}

}  // namespace vormak::platform
