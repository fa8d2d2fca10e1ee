#include "platform/terminal/terminal_screen.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/terminal/cp437.h"
#include "platform/terminal/utf8.h"
#include "platform/terminal/write_all.h"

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
  kSixteen,  // 16 foregrounds on 8 backgrounds
  kEight,    // 8 on 8; a bright foreground is bold
  kNone,     // reverse video and bold stand in
};

// A colour the pen is known not to hold any particular value of: after the
// attributes were reset, some terminals keep their colours and some do not.
constexpr int kUnknownColour = -2;
// The terminal's own default colour.
constexpr int kDefaultColour = -1;

// What the terminal draws the next glyph with.
struct Pen {
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

bool Flag(const char* name) { return tigetflag(name) > 0; }

// Empties a string capability in the loaded description, so that the library
// sends nothing for it from now on.
void BlankCapability(const char* name) {
  char* value = tigetstr(name);
  if (value != nullptr && value != reinterpret_cast<char*>(-1)) value[0] = '\0';
}

// Where tputs puts what it expands; the library calls back a character at
// a time.
std::string* tputs_target = nullptr;

int AppendToTarget(int ch) {
  tputs_target->push_back(static_cast<char>(ch));
  return ch;
}

// Appends a capability string with its padding worked out by the library.
void Append(std::string& out, const char* capability) {
  if (capability == nullptr || capability[0] == '\0') return;
  tputs_target = &out;
  tputs(capability, 1, AppendToTarget);
  tputs_target = nullptr;
}

void Append(std::string& out, const std::string& capability) {
  Append(out, capability.c_str());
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
  // Keys are read through a pad: reading from a pad never makes the library
  // refresh anything, so that all output is this screen's own.
  WINDOW* keys_window = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  int out_fd = -1;
  std::string name;
  bool utf8 = false;
  bool reading_keys = false;
  bool closed = false;
  Colours colours = Colours::kNone;
  // Colours are numbered the ANSI way (red 1, blue 4) rather than the PC's
  // way (blue 1, red 4), which the older set_foreground form uses.
  bool ansi_numbers = true;

  // The description's strings and flags, looked up once.
  std::string move_to, clear_all, normal, bold, blink, reverse;
  std::string set_fg, set_bg, default_colours, margin_off, margin_on;
  std::string scroll_region, insert_off, erase_line;
  bool erases_in_colour = false;       // bce
  bool safe_to_move_in_modes = false;  // msgr
  bool wraps = false;                  // am
  bool wrap_waits = false;             // xenl: the wrap waits for the next glyph

  // The grid as last shown.
  std::array<Cell, kRows * kCols> shown{};
  bool redraw_all = true;
  // What the terminal holds now: its pen and its cursor. Neither is known
  // after the terminal was handed to a child program.
  Pen pen;
  bool pen_known = false;
  int cursor_row = -1;  // -1: not known
  int cursor_col = -1;
  // One update's bytes, written at once.
  std::string output;

  std::unordered_map<int, std::optional<TermKey>> keys;
  std::string restore_bytes;

  void LearnCapabilities();
  void LearnKeys();
  void Flush();
  void ResetPen();
  void SetPen(const Pen& want);
  void MoveTo(int row, int col);
  void PutGlyph(int row, int col, const Pen& pen, uint8_t ch);
  void LookOf(Cell cell, Pen& want, uint8_t& ch) const;
  void DrawCell(int row, int col, Cell cell);
  bool EraseRowEnd(int row, int col, const Grid& grid);
  void DrawSizeHint();
};

void TerminalScreen::State::LearnCapabilities() {
  move_to = Capability("cup");
  clear_all = Capability("clear");
  normal = Capability("sgr0");
  bold = Capability("bold");
  blink = Capability("blink");
  reverse = Capability("rev");
  default_colours = Capability("op");
  margin_off = Capability("rmam");
  margin_on = Capability("smam");
  scroll_region = Capability("csr");
  insert_off = Capability("rmir");
  erase_line = Capability("el");
  erases_in_colour = Flag("bce");
  safe_to_move_in_modes = Flag("msgr");
  wraps = Flag("am");
  wrap_waits = Flag("xenl");
  set_fg = Capability("setaf");
  set_bg = Capability("setab");
  ansi_numbers = !set_fg.empty() && !set_bg.empty();
  if (!ansi_numbers) {
    set_fg = Capability("setf");
    set_bg = Capability("setb");
  }
  const int count = tigetnum("colors");
  if (set_fg.empty() || set_bg.empty() || count < 8)
    colours = Colours::kNone;
  else
    colours = count >= 16 ? Colours::kSixteen : Colours::kEight;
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

void TerminalScreen::State::Flush() {
  WriteAll(out_fd, output);
  output.clear();
}

// Back to normal attributes and the terminal's default colours, as the
// terminal is left for whatever runs after the lock.
void TerminalScreen::State::ResetPen() {
  Append(output, normal);
  Append(output, default_colours);
  pen = Pen{};
  pen_known = true;
}

// Sends only what differs from the pen the terminal holds. Attributes can
// only be turned off all together, and that may take the colours with it.
void TerminalScreen::State::SetPen(const Pen& want) {
  const bool wants_default = (want.fg == kDefaultColour && pen.fg != kDefaultColour) ||
                             (want.bg == kDefaultColour && pen.bg != kDefaultColour);
  if (!pen_known || (pen.bold && !want.bold) || (pen.blink && !want.blink) ||
      (pen.reverse && !want.reverse) || (wants_default && default_colours.empty())) {
    Append(output, normal);
    pen = Pen{};
    pen_known = true;
    if (!default_colours.empty()) pen.fg = pen.bg = kUnknownColour;
  }
  if ((want.fg == kDefaultColour && pen.fg != kDefaultColour) ||
      (want.bg == kDefaultColour && pen.bg != kDefaultColour)) {
    Append(output, default_colours);
    pen.fg = pen.bg = kDefaultColour;
  }
  if (want.bold && !pen.bold) Append(output, bold);
  if (want.blink && !pen.blink) Append(output, blink);
  if (want.reverse && !pen.reverse) Append(output, reverse);
  pen.bold = want.bold;
  pen.blink = want.blink;
  pen.reverse = want.reverse;
  if (want.fg >= 0 && want.fg != pen.fg) {
    Append(output, tiparm(set_fg.c_str(), want.fg));
    pen.fg = want.fg;
  }
  if (want.bg >= 0 && want.bg != pen.bg) {
    Append(output, tiparm(set_bg.c_str(), want.bg));
    pen.bg = want.bg;
  }
}

void TerminalScreen::State::MoveTo(int row, int col) {
  if (row == cursor_row && col == cursor_col) return;
  // Some terminals smear bold or reverse video along a move.
  if (!safe_to_move_in_modes && pen_known && (pen.bold || pen.blink || pen.reverse)) {
    Append(output, normal);
    pen = Pen{};
    if (!default_colours.empty()) pen.fg = pen.bg = kUnknownColour;
  }
  if (!move_to.empty()) {
    Append(output, tiparm(move_to.c_str(), row, col));
  } else {
    // Without cursor addressing the library works out the move from what
    // the terminal can do; it writes at once, so what came before goes
    // first.
    Flush();
    mvcur(cursor_row, cursor_col, row, col);
  }
  cursor_row = row;
  cursor_col = col;
}

void TerminalScreen::State::PutGlyph(int row, int col, const Pen& want, uint8_t ch) {
  const bool last_cell = row == LINES - 1 && col == COLS - 1;
  // A glyph in the terminal's last cell scrolls the whole screen up on a
  // terminal that wraps at once; there it is written with wrapping off, or
  // not at all.
  const bool scrolls = last_cell && wraps && !wrap_waits;
  if (scrolls && (margin_off.empty() || margin_on.empty())) return;
  MoveTo(row, col);
  SetPen(want);
  if (scrolls) Append(output, margin_off);
  if (utf8)
    AppendUtf8(output, Cp437Glyph(ch));
  else
    output += Cp437Ascii(ch);
  if (scrolls) Append(output, margin_on);
  // At the right edge the cursor stays or wraps, depending on the terminal.
  if (col + 1 >= COLS) {
    cursor_row = cursor_col = -1;
  } else {
    ++cursor_col;
  }
}

void TerminalScreen::State::LookOf(Cell cell, Pen& want, uint8_t& ch) const {
  const int fg = cell.attr & 0x0F;
  const int bg = (cell.attr >> 4) & 0x07;
  const auto number = [this](int pc) {
    const auto base = static_cast<size_t>(pc & 7);
    return (ansi_numbers ? kPcToAnsi[base] : static_cast<int>(base)) + (pc & 8);
  };
  want = Pen{};
  want.blink = (cell.attr & 0x80) != 0;
  ch = cell.ch;
  switch (colours) {
    case Colours::kSixteen:
      want.fg = number(fg);
      want.bg = number(bg);
      break;
    case Colours::kEight:
      want.fg = number(fg & 7);
      want.bg = number(bg);
      want.bold = (fg & 8) != 0;
      break;
    case Colours::kNone: {
      // Text in its own background colour is invisible on the PC: a blank,
      // and a bar where that colour is not black.
      const bool invisible = fg == bg;
      if (invisible) ch = ' ';
      want.reverse =
          kLightness[static_cast<size_t>(bg)] > kLightness[static_cast<size_t>(fg & 7)] ||
          (invisible && bg != 0);
      want.bold = (fg & 8) != 0;
      break;
    }
  }
}

void TerminalScreen::State::DrawCell(int row, int col, Cell cell) {
  Pen want;
  uint8_t ch = 0;
  LookOf(cell, want, ch);
  PutGlyph(row, col, want, ch);
}

// The windows' blank stretches reach the right edge again and again; one
// erase to the end of the row costs less than the blanks. The terminal
// erases in the pen's background only where it says so (bce); elsewhere in
// its default one.
bool TerminalScreen::State::EraseRowEnd(int row, int col, const Grid& grid) {
  constexpr int kShortest = 6;
  if (erase_line.empty() || COLS != kCols || kCols - col < kShortest) return false;
  const Cell first = grid.cells[static_cast<size_t>(row * kCols + col)];
  for (int c = col + 1; c < kCols; ++c)
    if (!(grid.cells[static_cast<size_t>(row * kCols + c)] == first)) return false;
  Pen want;
  uint8_t ch = 0;
  LookOf(first, want, ch);
  if (ch != ' ' || want.reverse || (!erases_in_colour && want.bg != kDefaultColour))
    return false;
  MoveTo(row, col);
  SetPen(want);
  Append(output, erase_line);
  return true;
}

void TerminalScreen::State::DrawSizeHint() {
  const int row = LINES - 1;
  const std::string_view hint = kSizeHint;
  Pen shown_as;
  for (int col = 0; col < COLS; ++col) {
    const auto index = static_cast<size_t>(col);
    shown_as.reverse = index < hint.size();
    PutGlyph(row, col, shown_as, index < hint.size() ? static_cast<uint8_t>(hint[index]) : ' ');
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
  state->keys_window = newpad(1, 1);
  if (state->keys_window == nullptr) {
    endwin();
    delscreen(state->screen);
    fclose(state->out);
    fclose(state->in);
    return nullptr;
  }

  // Raw: Ctrl-C, Ctrl-\, Ctrl-Z, Ctrl-S and Ctrl-Q arrive as keys and
  // Enter as carriage return.
  raw();
  noecho();
  nonl();
  keypad(state->keys_window, TRUE);
  nodelay(state->keys_window, TRUE);
  set_escdelay(kEscDelayMs);
  curs_set(0);
  state->LearnCapabilities();
  state->LearnKeys();
  for (const char* cap : {"cnorm", "sgr0", "op", "rmkx"})
    state->restore_bytes += Capability(cap);
  state->output.reserve(4096);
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
  if (s.redraw_all) {
    // A child program may have left a scrolling region, insert mode or the
    // margins changed; what lies outside the grid is left blank in the
    // terminal's own colours.
    if (!s.scroll_region.empty()) Append(s.output, tiparm(s.scroll_region.c_str(), 0, LINES - 1));
    Append(s.output, s.insert_off);
    Append(s.output, s.wraps ? s.margin_on : s.margin_off);
    s.cursor_row = s.cursor_col = -1;
    s.ResetPen();
    if (!s.clear_all.empty()) {
      Append(s.output, s.clear_all);
      s.cursor_row = s.cursor_col = 0;
    }
  }
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      const auto index = static_cast<size_t>(row * kCols + col);
      const Cell cell = grid.cells[index];
      if (!s.redraw_all && s.shown[index] == cell) continue;
      if (row < visible_rows && s.EraseRowEnd(row, col, grid)) {
        std::copy(grid.cells.begin() + static_cast<std::ptrdiff_t>(index),
                  grid.cells.begin() + (row + 1) * kCols, s.shown.begin() + static_cast<std::ptrdiff_t>(index));
        break;
      }
      s.shown[index] = cell;
      if (row < visible_rows && col < visible_cols) s.DrawCell(row, col, cell);
    }
  }
  if (s.redraw_all) {
    if (small && LINES > 0) s.DrawSizeHint();
    s.redraw_all = false;
  }
  if (!s.output.empty()) s.Flush();
}

void TerminalScreen::Resize() {
  State& s = *state_;
  if (s.closed) return;
  winsize size{};
  if (ioctl(s.out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0 && (size.ws_row != LINES || size.ws_col != COLS))
    resizeterm(size.ws_row, size.ws_col);
  // The terminal may have rewrapped or cleared what it showed: start over.
  s.redraw_all = true;
  s.cursor_row = s.cursor_col = -1;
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

void TerminalScreen::Beep() {
  if (!state_->closed) beep();
}

void TerminalScreen::Suspend() {
  State& s = *state_;
  if (s.closed) return;
  // The child program starts with plain attributes; what it leaves behind
  // is not known.
  s.ResetPen();
  s.Flush();
  s.pen_known = false;
  s.cursor_row = s.cursor_col = -1;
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
  s.ResetPen();
  s.Flush();
  endwin();
  // endwin leaves the cursor on the terminal's bottom row. Where the
  // terminal has rows below the grid, the shell's prompt goes right under
  // it instead, so that nothing the lock left is overwritten.
  if (LINES > kRows && !s.move_to.empty()) {
    Append(s.output, tiparm(s.move_to.c_str(), kRows, 0));
    s.Flush();
  }
  delwin(s.keys_window);
  delscreen(s.screen);
  fclose(s.out);
  fclose(s.in);
}

}  // namespace vormak::platform
