#include "platform/terminal/terminal_screen.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/terminal/cp437.h"
#include "platform/terminal/terminfo.h"
#include "platform/terminal/terminfo_session.h"
#include "platform/terminal/write_all.h"
#include "platform/utf8.h"

namespace vormak::platform {

namespace {

// A cell that shows nothing: a blank glyph (code 0, 32 or 255) on black.
bool ShowsNothing(Cell cell) {
  const bool blank_glyph = cell.ch == 0 || cell.ch == ' ' || cell.ch == 0xFF;
  return blank_glyph && ((cell.attr >> 4) & 7) == 0;
}

// The cells of a row, up to cols, that hold text: glyphs other than blanks
// and the frames' lines (code page 437's box-drawing glyphs).
int TextCells(const Grid& grid, int row, int cols) {
  int text = 0;
  for (int col = 0; col < std::min(cols, kCols); ++col) {
    const uint8_t ch = grid.cells[static_cast<size_t>(row * kCols + col)].ch;
    const bool blank = ch == 0 || ch == ' ' || ch == 0xFF;
    const bool frame_line = ch >= 0xB3 && ch <= 0xDA;
    text += blank || frame_line ? 0 : 1;
  }
  return text;
}

// The hint takes the terminal's last row, or the row above it where the
// last holds more text: at 80x23 the last row is the status line, whose
// notices tell what the lock is doing, and the row above it holds only the
// frame's sides. Below the grid the last row hides nothing.
int HintRow(const Grid& grid, int lines, int cols) {
  const int last = lines - 1;
  if (last < 1 || last >= kRows) return last;
  return TextCells(grid, last, cols) > TextCells(grid, last - 1, cols) ? last - 1 : last;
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

// What the terminal draws the next glyph with. A colour is a PC colour
// number, 0-15 (see LookOf); its string for the depth in use is worked out
// once, when the terminal is taken. With reverse video the terminal shows
// the background colour as the text's and the other way round.
struct Pen {
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const Pen&) const = default;
};

// A change of the pen as SetPen works it out: from the pen the terminal
// held (or none known), to a look, with or without the reversed way; the
// bytes it sends and the pen the terminal then holds.
struct PenStep {
  Pen from;
  bool from_known = false;
  Pen want;
  bool may_reverse = false;
  std::string bytes;
  Pen to;
};

// The parameters of an SGR sequence, ESC [ params m, where there are some
// and they are plain numbers; empty for anything else.
std::string_view SgrParameters(std::string_view seq) {
  if (seq.size() < 4 || seq[0] != '\x1b' || seq[1] != '[' || seq.back() != 'm') return {};
  const std::string_view params = seq.substr(2, seq.size() - 3);
  for (char c : params)
    if ((c < '0' || c > '9') && c != ';' && c != ':') return {};
  return params;
}

// Appends a number in decimal, without the C library's formatting.
void AppendNumber(std::string& out, int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) out += digits[--n];
}

// One change of the pen, built up string by string: SGR sequences that
// follow each other go out as one, their parameters joined by ';'.
class PenStrings {
 public:
  explicit PenStrings(std::string& out) : out_(out) {}
  void Add(const std::string& seq) {
    const std::string_view params = SgrParameters(seq);
    if (joinable_ && !params.empty()) {
      out_.back() = ';';
      out_.append(params);
      out_ += 'm';
      return;
    }
    out_ += seq;
    joinable_ = !params.empty();
  }

 private:
  std::string& out_;
  bool joinable_ = false;
};

}  // namespace

struct TerminalScreen::State {
  std::unique_ptr<TerminfoSession> session;
  // The description's strings and flags, looked up once.
  Terminfo caps;
  int out_fd = -1;
  bool utf8 = false;
  bool closed = false;
  // The final drawing showed nothing: the terminal is cleared as it is
  // given back.
  bool clear_on_close = false;

  // The strings an update is made of, worked out once from the description
  // rather than by the library at every cell: the attributes, the colours
  // of each PC colour at the depth in use, and whether the cursor moves in
  // the ANSI form, which the writer then puts together itself.
  std::string normal, default_colours, bold, blink, reverse;
  // Reverse video off alone, where the terminal's reverse video is ANSI's
  // (ESC [ 7 m): ESC [ 27 m. Empty elsewhere: there only a reset of every
  // attribute turns it off.
  std::string reverse_off;
  std::array<std::string, 16> fg_strings, bg_strings;
  bool ansi_moves = false;

  // The grid as last shown.
  std::array<Cell, kRows * kCols> shown{};
  bool redraw_all = true;
  // The size hint is shown, on this row of the terminal.
  bool hint_shown = false;
  int hint_row = -1;
  // A terminal that cannot place the cursor has been told it is not drawn.
  bool undrawn_told = false;
  // What the terminal holds now: its pen and its cursor. Neither is known
  // after the terminal was handed to a child program.
  Pen pen;
  bool pen_known = false;
  int cursor_row = -1;  // -1: not known
  int cursor_col = -1;
  // The terminal's size as the session last took it, kept here: every
  // glyph is checked against the last row and column.
  int lines = 24;
  int cols = 80;
  // One update's bytes, written at once.
  std::string output;
  // The two ways of reaching a look, compared before one is sent.
  std::string plain_way, reversed_way;
  // The changes of the pen worked out lately. A waiting lock goes from the
  // clock line's look to the gauge's and back at every update, and each
  // change is the same bytes every time: they are worked out once.
  std::array<PenStep, 8> pen_steps{};
  size_t pen_steps_kept = 0;
  size_t next_pen_step = 0;

  void LearnStrings();
  void TakeSize();
  void Flush();
  void ResetPen();
  Pen PenChange(const Pen& want, std::string& out) const;
  void SetPen(const Pen& want, bool may_reverse);
  const std::string& WorkOutPen(const Pen& want, bool may_reverse);
  void AppendColour(std::string& out, bool foreground, int colour) const;
  void MoveTo(int row, int col);
  void PutGlyph(int row, int col, const Pen& pen, uint8_t ch);
  void LookOf(Cell cell, Pen& want, uint8_t& ch) const;
  void DrawCell(int row, int col, Cell cell);
  bool EraseRowEnd(int row, int col, const Grid& grid);
  void DrawSizeHint(const Grid& grid);
};

void TerminalScreen::State::LearnStrings() {
  const auto expanded = [](const std::string& capability) {
    std::string out;
    AppendCapability(out, capability);
    return out;
  };
  normal = expanded(caps.normal);
  default_colours = expanded(caps.default_colours);
  bold = expanded(caps.bold);
  blink = expanded(caps.blink);
  reverse = expanded(caps.reverse);
  if (reverse == "\x1b[7m") reverse_off = "\x1b[27m";
  if (caps.colours != Colours::kNone) {
    for (size_t pc = 0; pc < fg_strings.size(); ++pc) {
      AppendColour(fg_strings[pc], true, static_cast<int>(pc));
      AppendColour(bg_strings[pc], false, static_cast<int>(pc));
    }
  }
  std::string probe;
  if (!caps.move_to.empty()) AppendCapability(probe, caps.move_to, 11, 22);
  ansi_moves = probe == "\x1b[12;23H";
}

void TerminalScreen::State::TakeSize() {
  lines = session->Lines();
  cols = session->Cols();
}

void TerminalScreen::State::Flush() {
  WriteAll(out_fd, output);
  output.clear();
}

// Back to normal attributes and the terminal's default colours, as the
// terminal is left for whatever runs after the lock.
void TerminalScreen::State::ResetPen() {
  output += normal;
  output += default_colours;
  pen = Pen{};
  pen_known = true;
}

// What takes the pen the terminal holds to want, into out, and the pen
// then held. Attributes can be turned off only all together, and that may
// take the colours with it; reverse video alone where the terminal has
// ANSI's.
Pen TerminalScreen::State::PenChange(const Pen& want, std::string& out) const {
  PenStrings add(out);
  Pen now = pen;
  const bool wants_default = (want.fg == kDefaultColour && now.fg != kDefaultColour) ||
                             (want.bg == kDefaultColour && now.bg != kDefaultColour);
  if (!pen_known || (now.bold && !want.bold) || (now.blink && !want.blink) ||
      (now.reverse && !want.reverse && reverse_off.empty()) ||
      (wants_default && default_colours.empty())) {
    add.Add(normal);
    now = Pen{};
    if (!default_colours.empty()) now.fg = now.bg = kUnknownColour;
  }
  if ((want.fg == kDefaultColour && now.fg != kDefaultColour) ||
      (want.bg == kDefaultColour && now.bg != kDefaultColour)) {
    add.Add(default_colours);
    now.fg = now.bg = kDefaultColour;
  }
  if (now.reverse && !want.reverse) add.Add(reverse_off);
  if (want.bold && !now.bold) add.Add(bold);
  if (want.blink && !now.blink) add.Add(blink);
  if (want.reverse && !now.reverse) add.Add(reverse);
  now.bold = want.bold;
  now.blink = want.blink;
  now.reverse = want.reverse;
  if (want.fg >= 0 && want.fg != now.fg) {
    add.Add(fg_strings[static_cast<size_t>(want.fg)]);
    now.fg = want.fg;
  }
  if (want.bg >= 0 && want.bg != now.bg) {
    add.Add(bg_strings[static_cast<size_t>(want.bg)]);
    now.bg = want.bg;
  }
  return now;
}

// Sends only what differs from the pen the terminal holds: a change sent
// before from the same pen to the same look is sent again as kept.
void TerminalScreen::State::SetPen(const Pen& want, bool may_reverse) {
  for (size_t i = 0; i < pen_steps_kept; ++i) {
    const PenStep& step = pen_steps[i];
    if (step.from_known == pen_known && step.from == pen && step.want == want &&
        step.may_reverse == may_reverse) {
      output += step.bytes;
      pen = step.to;
      pen_known = true;
      return;
    }
  }
  PenStep& step = pen_steps[next_pen_step];
  next_pen_step = (next_pen_step + 1) % pen_steps.size();
  if (pen_steps_kept < pen_steps.size()) ++pen_steps_kept;
  step.from = pen;
  step.from_known = pen_known;
  step.want = want;
  step.may_reverse = may_reverse;
  const std::string& sent = WorkOutPen(want, may_reverse);
  step.bytes = sent;
  step.to = pen;
  output += sent;
}

// What takes the pen to want, the pen then being the one it leaves. Where
// the terminal has ANSI's reverse video, a look can also be had as its
// colours the other way round, reversed: the clock line and the gauge are
// each other's colours, and switching between them is then a reverse video
// on or off rather than two colours. The shorter way is taken.
const std::string& TerminalScreen::State::WorkOutPen(const Pen& want, bool may_reverse) {
  plain_way.clear();
  Pen plain = PenChange(want, plain_way);
  // Bold brightens the text's colour, which reversed would be the other
  // one; and at 16 colours the background has only the dark eight.
  may_reverse = may_reverse && !reverse_off.empty() && !want.reverse && !want.bold &&
                want.fg >= 0 && want.bg >= 0 && !plain_way.empty() &&
                (caps.colours != Colours::kSixteen || want.fg < 8);
  if (may_reverse) {
    Pen flipped = want;
    std::swap(flipped.fg, flipped.bg);
    flipped.reverse = true;
    reversed_way.clear();
    const Pen reversed = PenChange(flipped, reversed_way);
    if (reversed_way.size() < plain_way.size()) {
      pen = reversed;
      pen_known = true;
      return reversed_way;
    }
  }
  pen = plain;
  pen_known = true;
  return plain_way;
}

// A colour of the depth in use, for a PC colour: an ANSI number 0-15, a
// palette entry, or r<<16|g<<8|b. Through setaf/setab where the description
// has them for this depth; else in the standard SGR forms.
void TerminalScreen::State::AppendColour(std::string& out, bool foreground, int pc) const {
  int colour = 0;
  switch (caps.colours) {
    case Colours::kTrueColour: colour = static_cast<int>(kPcRgb[static_cast<size_t>(pc)]); break;
    case Colours::k256: colour = PcColoursIn256()[static_cast<size_t>(pc)]; break;
    default: {
      const auto base = static_cast<size_t>(pc & 7);
      const bool ansi = caps.ansi_numbers || caps.own_colour_sequences;
      colour = (ansi ? kPcToAnsi[base] : static_cast<int>(base)) + (pc & 8);
      break;
    }
  }
  if (!caps.own_colour_sequences) {
    AppendCapability(out, foreground ? caps.set_fg : caps.set_bg, colour);
    return;
  }
  const char* ground = foreground ? "3" : "4";
  out += "\x1b[";
  switch (caps.colours) {
    case Colours::kTrueColour:
      out += ground;
      out += "8;2;" + std::to_string(colour >> 16 & 0xFF) + ';' +
             std::to_string(colour >> 8 & 0xFF) + ';' + std::to_string(colour & 0xFF);
      break;
    case Colours::k256:
      out += ground;
      out += "8;5;" + std::to_string(colour);
      break;
    default:
      // 30-37 and 40-47; the bright foregrounds 90-97.
      out += colour >= 8 ? (foreground ? "9" : "10") : ground;
      out += std::to_string(colour & 7);
      break;
  }
  out += 'm';
}

void TerminalScreen::State::MoveTo(int row, int col) {
  if (row == cursor_row && col == cursor_col) return;
  // Some terminals smear bold or reverse video along a move.
  if (!caps.safe_to_move_in_modes && pen_known && (pen.bold || pen.blink || pen.reverse)) {
    output += normal;
    pen = Pen{};
    if (!default_colours.empty()) pen.fg = pen.bg = kUnknownColour;
  }
  if (ansi_moves) {
    output += "\x1b[";
    AppendNumber(output, row + 1);
    output += ';';
    AppendNumber(output, col + 1);
    output += 'H';
  } else if (!caps.move_to.empty()) {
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
  const bool last_cell = row == lines - 1 && col == cols - 1;
  // A glyph in the terminal's last cell scrolls the whole screen up on a
  // terminal that wraps at once; there it is written with wrapping off, or
  // not at all.
  const bool scrolls = last_cell && caps.wraps && !caps.wrap_waits;
  if (scrolls && (caps.margin_off.empty() || caps.margin_on.empty())) return;
  MoveTo(row, col);
  SetPen(want, true);
  if (scrolls) AppendCapability(output, caps.margin_off);
  if (utf8)
    AppendUtf8(output, Cp437Glyph(ch));
  else
    output += Cp437Ascii(ch);
  if (scrolls) AppendCapability(output, caps.margin_on);
  // At the right edge the cursor stays or wraps, depending on the terminal.
  if (col + 1 >= cols) {
    cursor_row = cursor_col = -1;
  } else {
    ++cursor_col;
  }
}

void TerminalScreen::State::LookOf(Cell cell, Pen& want, uint8_t& ch) const {
  const int fg = cell.attr & 0x0F;
  const int bg = (cell.attr >> 4) & 0x07;
  want = Pen{};
  want.blink = (cell.attr & 0x80) != 0;
  ch = cell.ch;
  switch (caps.colours) {
    case Colours::kTrueColour:
    case Colours::k256:
    case Colours::kSixteen:
      want.fg = fg;
      want.bg = bg;
      break;
    case Colours::kEight:
      want.fg = fg & 7;
      want.bg = bg;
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
  if (caps.erase_line.empty() || cols != kCols || kCols - col < kShortest) return false;
  const Cell first = grid.cells[static_cast<size_t>(row * kCols + col)];
  for (int c = col + 1; c < kCols; ++c)
    if (!(grid.cells[static_cast<size_t>(row * kCols + c)] == first)) return false;
  Pen want;
  uint8_t ch = 0;
  LookOf(first, want, ch);
  if (ch != ' ' || want.reverse || (!caps.erases_in_colour && want.bg != kDefaultColour))
    return false;
  // Erased cells take the background as set, whatever reverse video does
  // to the text: no reversed way here.
  MoveTo(row, col);
  SetPen(want, false);
  AppendCapability(output, caps.erase_line);
  return true;
}

// What the lock needs, the smallest size that shows every cell that shows
// something, and what the terminal is, so that the user sees by how much
// to grow it.
void TerminalScreen::State::DrawSizeHint(const Grid& grid) {
  int rows_needed = 0, cols_needed = 0;
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < kCols; ++col)
      if (!ShowsNothing(grid.cells[static_cast<size_t>(row * kCols + col)])) {
        rows_needed = std::max(rows_needed, row + 1);
        cols_needed = std::max(cols_needed, col + 1);
      }
  std::string hint = "Vormak needs ";
  AppendNumber(hint, cols_needed);
  hint += 'x';
  AppendNumber(hint, rows_needed);
  hint += ", the terminal is ";
  AppendNumber(hint, cols);
  hint += 'x';
  AppendNumber(hint, lines);
  Pen shown_as;
  for (int col = 0; col < cols; ++col) {
    const auto index = static_cast<size_t>(col);
    shown_as.reverse = index < hint.size();
    PutGlyph(hint_row, col, shown_as,
             index < hint.size() ? static_cast<uint8_t>(hint[index]) : ' ');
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
  state->LearnStrings();
  state->TakeSize();
  state->output.reserve(4096);
  return std::unique_ptr<TerminalScreen>(new TerminalScreen(std::move(state)));
}

const std::string& TerminalScreen::terminal_name() const {
  return state_->session->terminal_name();
}

std::string TerminalScreen::RestoreBytes() const {
  return state_->caps.leftover_modes_off + state_->caps.restore;
}

void TerminalScreen::Present(Grid& grid) {
  State& s = *state_;
  if (s.closed) return;
  // Every cell not written since the last update still holds what the
  // terminal shows.
  const WrittenCells written = grid.TakeWritten();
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
  // Nothing written and the terminal as it was: the size hint, which
  // depends on nothing else, stands as it is, and so does every cell.
  if (written.rows == 0 && !s.redraw_all) return;
  const int lines = s.lines;
  const int cols = s.cols;
  // What does not fit is clipped: a cell past the last column would wrap,
  // a move past the last row would land on it. The hint is needed only
  // when something that shows would be lost that way; then it takes one of
  // the terminal's two last rows (HintRow), and hides grid cells only when
  // the terminal has no more rows than the grid.
  // The row is chosen anew as the rows fill: the status line gets its
  // notice only after the frame is drawn.
  const bool hint =
      lines > 0 && (lines < kRows || cols < kCols) && SomethingOutside(grid, lines, cols);
  const int hint_row = hint ? HintRow(grid, lines, cols) : -1;
  if (hint != s.hint_shown || hint_row != s.hint_row) {
    s.hint_shown = hint;
    s.hint_row = hint_row;
    s.redraw_all = true;
  }
  const int visible_rows = std::min(kRows, lines);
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
  const WrittenCells compared = s.redraw_all ? WrittenCells::Everything() : written;
  for (int row = 0; row < kRows; ++row) {
    if ((compared.rows >> row & 1) == 0) continue;
    // A second's update changes a few cells: spans written over with what
    // they held are passed over whole. Outside its span a row holds what
    // the terminal shows.
    const int from = compared.spans[static_cast<size_t>(row)].from - 1;
    const int to = compared.spans[static_cast<size_t>(row)].to;
    const auto span_start = static_cast<size_t>(row * kCols + from);
    if (!s.redraw_all && std::memcmp(&grid.cells[span_start], &s.shown[span_start],
                                     static_cast<size_t>(to - from) * sizeof(Cell)) == 0)
      continue;
    const bool row_visible = row < visible_rows && row != s.hint_row;
    for (int col = from; col < to; ++col) {
      const auto index = static_cast<size_t>(row * kCols + col);
      const Cell cell = grid.cells[index];
      if (!s.redraw_all && s.shown[index] == cell) continue;
      if (row_visible && s.EraseRowEnd(row, col, grid)) {
        std::copy(grid.cells.begin() + static_cast<std::ptrdiff_t>(index),
                  grid.cells.begin() + (row + 1) * kCols,
                  s.shown.begin() + static_cast<std::ptrdiff_t>(index));
        break;
      }
      s.shown[index] = cell;
      if (row_visible && col < visible_cols) s.DrawCell(row, col, cell);
    }
  }
  if (s.redraw_all) {
    if (hint) s.DrawSizeHint(grid);
    s.redraw_all = false;
  }
  if (!s.output.empty()) s.Flush();
}

void TerminalScreen::Resize() {
  State& s = *state_;
  if (s.closed) return;
  s.session->Resize();
  s.TakeSize();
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

void TerminalScreen::Close(Grid& last) {
  State& s = *state_;
  if (s.closed) return;
  // The PC's cleared screen is black, and drawn so it would stay black
  // under the shell that follows on a terminal of light colours: a screen
  // the lock cleared to end is the terminal's own again, in its own
  // colours.
  s.clear_on_close = !s.caps.move_to.empty() && !s.caps.clear_all.empty() &&
                     std::all_of(last.cells.begin(), last.cells.end(), ShowsNothing);
  if (!s.clear_on_close) Present(last);
  Close();
}

void TerminalScreen::Close() {
  State& s = *state_;
  if (s.closed) return;
  s.closed = true;
  s.ResetPen();
  // After the reset, so that the erase takes the terminal's default
  // colours, whatever the terminal does with the pen's background.
  if (s.clear_on_close) AppendCapability(s.output, s.caps.clear_all);
  s.output += s.caps.leftover_modes_off;
  s.output += s.caps.restore;
  s.Flush();
  s.session->End();
  // The shell's prompt goes on the bottom row, which the lock never draws
  // on; where the terminal has rows below the grid, right under it instead,
  // so that nothing the lock left is overwritten. On a cleared screen it
  // starts at the top, as after the shell's own clear.
  if (!s.caps.move_to.empty()) {
    const int row = s.clear_on_close ? 0 : std::min(kRows, s.lines - 1);
    AppendCapability(s.output, s.caps.move_to, row, 0);
    s.Flush();
  }
  s.session->Release();
}

}  // namespace vormak::platform
