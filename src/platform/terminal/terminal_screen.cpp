#include "platform/terminal/terminal_screen.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/terminal/cp437.h"
#include "platform/terminal/terminfo.h"
#include "platform/terminal/terminfo_session.h"
#include "platform/terminal/write_all.h"
#include "platform/utf8.h"

namespace vormak::platform {

namespace {

constexpr char kSizeHint[] = "Vormak needs 80x25";

// A cell that shows nothing: a blank glyph (code 0, 32 or 255) on black.
bool ShowsNothing(Cell cell) {
  const bool blank_glyph = cell.ch == 0 || cell.ch == ' ' || cell.ch == 0xFF;
  return blank_glyph && ((cell.attr >> 4) & 7) == 0;
}

// Whether any cell that shows something lies outside lines x cols.
bool SomethingOutside(const Grid& grid, int lines, int cols) {
  for (int row = 0; row < kRows; ++row)
    for (int col = row < lines ? std::max(cols, 0) : 0; col < kCols; ++col)
      if (!ShowsNothing(grid.cells[static_cast<size_t>(row * kCols + col)])) return true;
  return false;
}

// The PC's colours 0-7 (black, blue, green, cyan, red, magenta, brown, light
// grey) as the terminal's ANSI colours; 8-15 are the same plus 8.
constexpr std::array<short, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// How light each PC colour 0-7 looks, to choose reverse video where the
// terminal has no colours: a background lighter than its text is shown as
// reverse video.
constexpr std::array<int, 8> kLightness = {0, 1, 4, 5, 2, 3, 4, 7};

// A colour the pen is known not to hold any particular value of: after the
// attributes were reset, some terminals keep their colours and some do not.
constexpr int kUnknownColour = -2;
// The terminal's own default colour.
constexpr int kDefaultColour = -1;

// What the terminal draws the next glyph with. A colour is a value of the
// depth in use (see LookOf).
struct Pen {
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

}  // namespace

struct TerminalScreen::State {
  std::unique_ptr<TerminfoSession> session;
  // The description's strings and flags, looked up once.
  Terminfo caps;
  int out_fd = -1;
  bool utf8 = false;
  bool closed = false;

  // The grid as last shown.
  std::array<Cell, kRows * kCols> shown{};
  bool redraw_all = true;
  // The size hint is on the terminal's last row.
  bool hint_shown = false;
  // A terminal that cannot place the cursor has been told it is not drawn.
  bool undrawn_told = false;
  // What the terminal holds now: its pen and its cursor. Neither is known
  // after the terminal was handed to a child program.
  Pen pen;
  bool pen_known = false;
  int cursor_row = -1;  // -1: not known
  int cursor_col = -1;
  // One update's bytes, written at once.
  std::string output;

  void Flush();
  void ResetPen();
  void SetPen(const Pen& want);
  void AppendColour(bool foreground, int colour);
  void MoveTo(int row, int col);
  void PutGlyph(int row, int col, const Pen& pen, uint8_t ch);
  void LookOf(Cell cell, Pen& want, uint8_t& ch) const;
  void DrawCell(int row, int col, Cell cell);
  bool EraseRowEnd(int row, int col, const Grid& grid);
  void DrawSizeHint();
};

void TerminalScreen::State::Flush() {
  WriteAll(out_fd, output);
  output.clear();
}

// Back to normal attributes and the terminal's default colours, as the
// terminal is left for whatever runs after the lock.
void TerminalScreen::State::ResetPen() {
  AppendCapability(output, caps.normal);
  AppendCapability(output, caps.default_colours);
  pen = Pen{};
  pen_known = true;
}

// Sends only what differs from the pen the terminal holds. Attributes can
// only be turned off all together, and that may take the colours with it.
void TerminalScreen::State::SetPen(const Pen& want) {
  const bool wants_default = (want.fg == kDefaultColour && pen.fg != kDefaultColour) ||
                             (want.bg == kDefaultColour && pen.bg != kDefaultColour);
  if (!pen_known || (pen.bold && !want.bold) || (pen.blink && !want.blink) ||
      (pen.reverse && !want.reverse) || (wants_default && caps.default_colours.empty())) {
    AppendCapability(output, caps.normal);
    pen = Pen{};
    pen_known = true;
    if (!caps.default_colours.empty()) pen.fg = pen.bg = kUnknownColour;
  }
  if ((want.fg == kDefaultColour && pen.fg != kDefaultColour) ||
      (want.bg == kDefaultColour && pen.bg != kDefaultColour)) {
    AppendCapability(output, caps.default_colours);
    pen.fg = pen.bg = kDefaultColour;
  }
  if (want.bold && !pen.bold) AppendCapability(output, caps.bold);
  if (want.blink && !pen.blink) AppendCapability(output, caps.blink);
  if (want.reverse && !pen.reverse) AppendCapability(output, caps.reverse);
  pen.bold = want.bold;
  pen.blink = want.blink;
  pen.reverse = want.reverse;
  if (want.fg >= 0 && want.fg != pen.fg) {
    AppendColour(true, want.fg);
    pen.fg = want.fg;
  }
  if (want.bg >= 0 && want.bg != pen.bg) {
    AppendColour(false, want.bg);
    pen.bg = want.bg;
  }
}

// A colour of the depth in use: an ANSI number 0-15, a palette entry, or
// r<<16|g<<8|b. Through setaf/setab where the description has them for this
// depth; else in the standard SGR forms.
void TerminalScreen::State::AppendColour(bool foreground, int colour) {
  if (!caps.own_colour_sequences) {
    AppendCapability(output, foreground ? caps.set_fg : caps.set_bg, colour);
    return;
  }
  const char* ground = foreground ? "3" : "4";
  output += "\x1b[";
  switch (caps.colours) {
    case Colours::kTrueColour:
      output += ground;
      output += "8;2;" + std::to_string(colour >> 16 & 0xFF) + ';' +
                std::to_string(colour >> 8 & 0xFF) + ';' + std::to_string(colour & 0xFF);
      break;
    case Colours::k256:
      output += ground;
      output += "8;5;" + std::to_string(colour);
      break;
    default:
      // 30-37 and 40-47; the bright foregrounds 90-97.
      output += colour >= 8 ? (foreground ? "9" : "10") : ground;
      output += std::to_string(colour & 7);
      break;
  }
  output += 'm';
}

void TerminalScreen::State::MoveTo(int row, int col) {
  if (row == cursor_row && col == cursor_col) return;
  // Some terminals smear bold or reverse video along a move.
  if (!caps.safe_to_move_in_modes && pen_known && (pen.bold || pen.blink || pen.reverse)) {
    AppendCapability(output, caps.normal);
    pen = Pen{};
    if (!caps.default_colours.empty()) pen.fg = pen.bg = kUnknownColour;
  }
  if (!caps.move_to.empty()) {
    AppendCapability(output, caps.move_to, row, col);
  } else {
    // Without cursor addressing the library works out the move from what
    // the terminal can do; it writes at once, so what came before goes
    // first.
    Flush();
    session->MoveCursor(cursor_row, cursor_col, row, col);
  }
  cursor_row = row;
  cursor_col = col;
}

void TerminalScreen::State::PutGlyph(int row, int col, const Pen& want, uint8_t ch) {
  const bool last_cell = row == session->Lines() - 1 && col == session->Cols() - 1;
  // A glyph in the terminal's last cell scrolls the whole screen up on a
  // terminal that wraps at once; there it is written with wrapping off, or
  // not at all.
  const bool scrolls = last_cell && caps.wraps && !caps.wrap_waits;
  if (scrolls && (caps.margin_off.empty() || caps.margin_on.empty())) return;
  MoveTo(row, col);
  SetPen(want);
  if (scrolls) AppendCapability(output, caps.margin_off);
  if (utf8)
    AppendUtf8(output, Cp437Glyph(ch));
  else
    output += Cp437Ascii(ch);
  if (scrolls) AppendCapability(output, caps.margin_on);
  // At the right edge the cursor stays or wraps, depending on the terminal.
  if (col + 1 >= session->Cols()) {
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
    const bool ansi = caps.ansi_numbers || caps.own_colour_sequences;
    return (ansi ? kPcToAnsi[base] : static_cast<int>(base)) + (pc & 8);
  };
  want = Pen{};
  want.blink = (cell.attr & 0x80) != 0;
  ch = cell.ch;
  switch (caps.colours) {
    case Colours::kTrueColour:
      want.fg = static_cast<int>(kPcRgb[static_cast<size_t>(fg)]);
      want.bg = static_cast<int>(kPcRgb[static_cast<size_t>(bg)]);
      break;
    case Colours::k256:
      want.fg = PcColoursIn256()[static_cast<size_t>(fg)];
      want.bg = PcColoursIn256()[static_cast<size_t>(bg)];
      break;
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
  if (caps.erase_line.empty() || session->Cols() != kCols || kCols - col < kShortest) return false;
  const Cell first = grid.cells[static_cast<size_t>(row * kCols + col)];
  for (int c = col + 1; c < kCols; ++c)
    if (!(grid.cells[static_cast<size_t>(row * kCols + c)] == first)) return false;
  Pen want;
  uint8_t ch = 0;
  LookOf(first, want, ch);
  if (ch != ' ' || want.reverse || (!caps.erases_in_colour && want.bg != kDefaultColour))
    return false;
  MoveTo(row, col);
  SetPen(want);
  AppendCapability(output, caps.erase_line);
  return true;
}

void TerminalScreen::State::DrawSizeHint() {
  const int row = session->Lines() - 1;
  const std::string_view hint = kSizeHint;
  Pen shown_as;
  for (int col = 0; col < session->Cols(); ++col) {
    const auto index = static_cast<size_t>(col);
    shown_as.reverse = index < hint.size();
    PutGlyph(row, col, shown_as, index < hint.size() ? static_cast<uint8_t>(hint[index]) : ' ');
  }
}

TerminalScreen::TerminalScreen(std::unique_ptr<State> state) : state_(std::move(state)) {}

TerminalScreen::~TerminalScreen() { Close(); }

std::unique_ptr<TerminalScreen> TerminalScreen::Open(int output_fd, int input_fd,
                                                     const Settings& settings) {
  std::unique_ptr<TerminfoSession> session =
      TerminfoSession::Open(output_fd, input_fd, settings.term, settings.utf8);
  if (!session) return nullptr;
  auto state = std::make_unique<State>();
  state->out_fd = session->out_fd();
  state->session = std::move(session);
  state->utf8 = settings.utf8;
  state->caps = LearnTerminfo(settings, state->session->terminal_name());
  state->output.reserve(4096);
  return std::unique_ptr<TerminalScreen>(new TerminalScreen(std::move(state)));
}

const std::string& TerminalScreen::terminal_name() const {
  return state_->session->terminal_name();
}

std::string TerminalScreen::RestoreBytes() const {
  return state_->caps.leftover_modes_off + state_->caps.restore;
}

void TerminalScreen::Present(const Grid& grid) {
  State& s = *state_;
  if (s.closed) return;
  if (s.caps.move_to.empty()) {
    // Without cursor addressing every cell would have to be reached by
    // relative moves the terminal may not have; what comes out is garbage
    // scrolling by. Say so once and leave the terminal alone: the lock
    // still runs and takes its keys.
    if (!s.undrawn_told) {
      s.undrawn_told = true;
      s.output =
          "vormak: this terminal cannot place the cursor; the lock runs without "
          "its screen\r\n";
      s.Flush();
    }
    return;
  }
  const int lines = s.session->Lines();
  const int cols = s.session->Cols();
  // What does not fit is clipped: a cell past the last column would wrap,
  // a move past the last row would land on it. The hint is needed only
  // when something that shows would be lost that way; then it takes the
  // terminal's last row, and hides grid cells only when the terminal has
  // no more rows than the grid.
  const bool hint = lines > 0 && SomethingOutside(grid, lines, cols);
  if (hint != s.hint_shown) {
    s.hint_shown = hint;
    s.redraw_all = true;
  }
  const int visible_rows = std::min(kRows, hint ? lines - 1 : lines);
  const int visible_cols = std::min(kCols, cols);
  if (s.redraw_all) {
    // A child program may have left a scrolling region, insert mode or the
    // margins changed; what lies outside the grid is left blank in the
    // terminal's own colours.
    if (!s.caps.scroll_region.empty())
      AppendCapability(s.output, s.caps.scroll_region, 0, lines - 1);
    AppendCapability(s.output, s.caps.insert_off);
    AppendCapability(s.output, s.caps.wraps ? s.caps.margin_on : s.caps.margin_off);
    s.cursor_row = s.cursor_col = -1;
    s.ResetPen();
    if (!s.caps.clear_all.empty()) {
      AppendCapability(s.output, s.caps.clear_all);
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
                  grid.cells.begin() + (row + 1) * kCols,
                  s.shown.begin() + static_cast<std::ptrdiff_t>(index));
        break;
      }
      s.shown[index] = cell;
      if (row < visible_rows && col < visible_cols) s.DrawCell(row, col, cell);
    }
  }
  if (s.redraw_all) {
    if (hint) s.DrawSizeHint();
    s.redraw_all = false;
  }
  if (!s.output.empty()) s.Flush();
}

void TerminalScreen::Resize() {
  State& s = *state_;
  if (s.closed) return;
  s.session->Resize();
  // The terminal may have rewrapped or cleared what it showed: start over.
  s.redraw_all = true;
  s.cursor_row = s.cursor_col = -1;
}

int TerminalScreen::ReadKeys(KeyDecoder& decoder, const std::function<int64_t()>& now_ns) {
  if (state_->closed) return 0;
  return state_->session->ReadKeys(decoder, now_ns);
}

void TerminalScreen::Beep() {
  State& s = *state_;
  if (s.closed) return;
  s.output += s.caps.beep.empty() ? std::string("\a") : s.caps.beep;
  s.Flush();
}

void TerminalScreen::Suspend(int row, int col) {
  State& s = *state_;
  if (s.closed) return;
  // The child program starts with plain attributes; what it leaves behind
  // is not known.
  s.ResetPen();
  s.Flush();
  s.pen_known = false;
  s.cursor_row = s.cursor_col = -1;
  s.session->Suspend(row - 1, col - 1);
}

void TerminalScreen::Resume() {
  State& s = *state_;
  if (s.closed) return;
  // The lock draws on the main screen and reads keys, not mouse reports
  // or pasted brackets, whatever the child switched on. First: leaving the
  // alternate screen may bring back the cursor as it was when the child
  // entered it, shown.
  s.output += s.caps.leftover_modes_off;
  s.Flush();
  s.session->Resume();
  Resize();
}

void TerminalScreen::Close() {
  State& s = *state_;
  if (s.closed) return;
  s.closed = true;
  s.ResetPen();
  s.output += s.caps.leftover_modes_off;
  s.output += s.caps.restore;
  s.Flush();
  s.session->End();
  // The shell's prompt goes on the bottom row, which the lock never draws
  // on; where the terminal has rows below the grid, right under it instead,
  // so that nothing the lock left is overwritten.
  if (!s.caps.move_to.empty()) {
    AppendCapability(s.output, s.caps.move_to, std::min(kRows, s.session->Lines() - 1), 0);
    s.Flush();
  }
  s.session->Release();
}

}  // namespace vormak::platform
