#include "platform/terminal/terminfo_session.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/terminal/key_reader.h"
#include "platform/terminal/terminfo.h"
#include "platform/terminal/write_all.h"

// ncurses defines macros with common names; it comes last.
#include <curses.h>
#include <term.h>

namespace vormak::platform {

namespace {

bool Valid(const char* value) {
  return value != nullptr && value != reinterpret_cast<const char*>(-1) && value[0] != '\0';
}

// The modes keys are read in, and no newline translation on output, where
// the screen writer positions the cursor itself.
termios RawModes(const termios& found) {
  termios modes = KeyModes(found);
  modes.c_oflag &= static_cast<tcflag_t>(~ONLCR);
  return modes;
}

// Sets modes once the output before them has gone out, as a change of
// modes in the middle of a screen's bytes would take effect among them.
void SetModes(int fd, const termios& modes) {
  while (tcsetattr(fd, TCSADRAIN, &modes) != 0 && errno == EINTR) {
  }
}

// Every key capability the description has, its own extended ones too;
// the mouse's is left to the decoder, which swallows a report whole in any
// of its forms.
KeyStrings DescriptionKeys() {
  KeyStrings keys;
  const auto add = [&keys](const char* name, bool extended, const char* value) {
    if (name == nullptr || name[0] != 'k' || std::string_view(name) == "kmous") return;
    if (Valid(value)) keys.Add(value, extended);
  };
  for (int i = 0; strnames[i] != nullptr; ++i) add(strnames[i], false, tigetstr(strnames[i]));
  const TERMTYPE& type = cur_term->type;
  const int first = type.num_Strings - type.ext_Strings;
  const int names = type.ext_Booleans + type.ext_Numbers;
  for (int i = 0; i < type.ext_Strings; ++i)
    add(type.ext_Names[names + i], true, type.Strings[first + i]);
  // Each sequence is the key of the first name the PC knows it by.
  for (std::string_view name : KeyCapabilityNames())
    keys.Name(name, Capability(std::string(name).c_str()));
  keys.Settle();
  return keys;
}

}  // namespace

struct TerminfoSession::State {
  TERMINAL* terminal = nullptr;
  // The session's own descriptors, so that handing the terminal to a child
  // program never passes them on: the terminal for its modes and size, and
  // the keys (-1: none are read).
  int out_fd = -1;
  int in_fd = -1;
  // The screen writer's own open of the terminal, which does not block:
  // its flags are not shared with the shell.
  int write_fd = -1;
  std::string name;
  bool released = false;
  bool have_modes = false;
  termios found{};
  termios raw{};
  int rows = 24;
  int width = 80;
  std::optional<KeyReader> keys;
  std::string keypad_on, keypad_off, cursor_on, cursor_off;

  bool OpenDescriptors(int output_fd, int input_fd);
  bool LoadDescription(const std::string& term);
  void Send(const std::string& capability);
  void TakeSize();
};

TerminfoSession::TerminfoSession(std::unique_ptr<State> state) : state_(std::move(state)) {}

TerminfoSession::~TerminfoSession() { Release(); }

bool TerminfoSession::State::OpenDescriptors(int output_fd, int input_fd) {
  out_fd = fcntl(output_fd, F_DUPFD_CLOEXEC, 3);
  if (input_fd >= 0) in_fd = fcntl(input_fd, F_DUPFD_CLOEXEC, 3);
  if (out_fd < 0 || (input_fd >= 0 && in_fd < 0)) {
    if (out_fd >= 0) close(out_fd);
    if (in_fd >= 0) close(in_fd);
    return false;
  }
  write_fd = OpenNonBlockingWriter(output_fd);
  // Only where neither the terminal's name nor /proc opens it: the shared
  // description, whose writes block once the terminal takes nothing.
  if (write_fd < 0) write_fd = fcntl(output_fd, F_DUPFD_CLOEXEC, 3);
  return true;
}

// term's description, else the first basic one the system has.
bool TerminfoSession::State::LoadDescription(const std::string& term) {
  // The size comes from the terminal itself, not from LINES and COLUMNS
  // left over in the environment.
  use_tioctl(TRUE);
  std::vector<std::string> names;
  if (!term.empty()) names.push_back(term);
  for (const char* basic : {"ansi", "vt100", "dumb"})
    if (std::find(names.begin(), names.end(), basic) == names.end()) names.emplace_back(basic);
  // Each description is read once: the loading the padding is judged on
  // is the one kept.
  TERMINAL* const before = cur_term;
  for (const std::string& candidate : names) {
    int err = 0;
    if (setupterm(candidate.c_str(), out_fd, &err) != OK) continue;
    if (HasAbsurdPadding()) {
      del_curterm(set_curterm(before));
      continue;
    }
    terminal = cur_term;
    name = candidate;
    return true;
  }
  return false;
}

void TerminfoSession::State::Send(const std::string& capability) {
  std::string bytes;
  AppendCapability(bytes, capability);
  WriteAll(write_fd, bytes);
}

void TerminfoSession::State::TakeSize() {
  winsize size{};
  if (ioctl(out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    width = size.ws_col;
  }
}

std::unique_ptr<TerminfoSession> TerminfoSession::Open(int output_fd, int input_fd,
                                                       const std::string& term, bool utf8) {
  auto state = std::make_unique<State>();
  if (!state->OpenDescriptors(output_fd, input_fd)) return nullptr;
  if (!state->LoadDescription(term)) {
    close(state->out_fd);
    if (state->in_fd >= 0) close(state->in_fd);
    if (state->write_fd >= 0) close(state->write_fd);
    return nullptr;
  }
  State& s = *state;
  StripPadding();
  // The description's size where the terminal tells none.
  if (tigetnum("lines") > 0) s.rows = tigetnum("lines");
  if (tigetnum("cols") > 0) s.width = tigetnum("cols");
  s.TakeSize();
  if (s.in_fd >= 0) s.keys.emplace(s.in_fd, utf8, DescriptionKeys());
  s.keypad_on = Capability("smkx");
  s.keypad_off = Capability("rmkx");
  s.cursor_on = Capability("cnorm");
  s.cursor_off = Capability("civis");
  if (tcgetattr(s.out_fd, &s.found) == 0) {
    s.have_modes = true;
    s.raw = RawModes(s.found);
    SetModes(s.out_fd, s.raw);
  }
  // The keypad sends its keys as the description names them; the cursor
  // is hidden.
  s.Send(s.keypad_on);
  s.Send(s.cursor_off);
  return std::unique_ptr<TerminfoSession>(new TerminfoSession(std::move(state)));
}

const std::string& TerminfoSession::terminal_name() const { return state_->name; }

int TerminfoSession::out_fd() const { return state_->write_fd; }

int TerminfoSession::Lines() const { return state_->rows; }

int TerminfoSession::Cols() const { return state_->width; }

void TerminfoSession::MoveCursor(int from_row, int from_col, int row, int col) {
  // Without cursor addressing, only steps the terminal has: from a known
  // place, or from home. A move the terminal cannot make sends nothing.
  const auto step = [](const char* name, int count, std::string& out) {
    const std::string one = Capability(name);
    if (count > 0 && one.empty()) return false;
    for (int i = 0; i < count; ++i) AppendCapability(out, one);
    return true;
  };
  std::string out;
  if (from_row < 0 || from_col < 0) {
    const std::string home = Capability("home");
    if (home.empty()) return;
    AppendCapability(out, home);
    from_row = from_col = 0;
  }
  if (col < from_col) {
    if (!step("cub1", from_col - col, out)) {
      const std::string cr = Capability("cr");
      if (cr.empty()) return;
      AppendCapability(out, cr);
      from_col = 0;
    } else {
      from_col = col;
    }
  }
  if (!step("cuf1", col - from_col, out)) return;
  if (!step(row < from_row ? "cuu1" : "cud1", std::abs(row - from_row), out)) return;
  WriteAll(state_->write_fd, out);
}

void TerminfoSession::Resize() { state_->TakeSize(); }

int TerminfoSession::ReadKeys(KeyDecoder& decoder, const std::function<int64_t()>& now_ns) {
  return state_->keys ? state_->keys->ReadKeys(decoder, now_ns) : 0;
}

void TerminfoSession::Suspend(int row, int col) {
  State& s = *state_;
  // The cursor where it was asked for, inside the terminal, visible; the
  // keypad as it was found.
  row = std::clamp(row, 0, s.rows - 1);
  col = std::clamp(col, 0, s.width - 1);
  std::string out;
  const std::string move_to = Capability("cup");
  if (!move_to.empty()) AppendCapability(out, move_to, row, col);
  WriteAll(s.write_fd, out);
  if (move_to.empty()) MoveCursor(-1, -1, row, col);
  s.Send(s.cursor_on);
  // A terminal that cannot move at all still starts the line afresh.
  if (col == 0) WriteAll(s.write_fd, "\r");
  s.Send(s.keypad_off);
  if (s.have_modes) {
    tcgetattr(s.out_fd, &s.raw);
    SetModes(s.out_fd, s.found);
  }
}

void TerminfoSession::Resume() {
  State& s = *state_;
  if (s.have_modes) SetModes(s.out_fd, s.raw);
  s.Send(s.cursor_on);
  s.Send(s.cursor_off);
  s.Send(s.keypad_on);
}

void TerminfoSession::End() {
  // Nothing is sent and no modes are changed here: the caller gives the
  // terminal back itself, and the host sets back the modes it found.
}

void TerminfoSession::Release() {
  State& s = *state_;
  if (s.released) return;
  s.released = true;
  if (cur_term == s.terminal) set_curterm(nullptr);
  del_curterm(s.terminal);
  close(s.out_fd);
  if (s.in_fd >= 0) close(s.in_fd);
  if (s.write_fd >= 0) close(s.write_fd);
}

}  // namespace vormak::platform
