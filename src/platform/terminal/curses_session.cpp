#include "platform/terminal/curses_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/terminal/terminfo.h"
#include "platform/terminal/write_all.h"
#include "platform/utf8.h"

// ncurses defines macros with common names; it comes last.
#include <curses.h>
#include <term.h>

namespace vormak::platform {

namespace {

constexpr int64_t kEscDelayNs = 25'000'000;
// What a broken character takes with it of the bytes that came along.
constexpr size_t kDroppedWithNoise = 145;

bool Valid(const char* value) {
  return value != nullptr && value != reinterpret_cast<const char*>(-1) && value[0] != '\0';
}

// The modes the lock reads keys in: no signals from the keyboard, no flow
// control, no echo, carriage return as it comes, every byte at once, and
// no newline translation on output, where the screen writer positions the
// cursor itself. What else the terminal was set to stays.
termios RawModes(termios modes) {
  modes.c_iflag &= static_cast<tcflag_t>(~(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR));
  modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ISIG | IEXTEN | ECHO | ECHONL));
  modes.c_oflag &= static_cast<tcflag_t>(~ONLCR);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// Sets modes once the output before them has gone out, as a change of
// modes in the middle of a screen's bytes would take effect among them.
void SetModes(int fd, const termios& modes) {
  while (tcsetattr(fd, TCSADRAIN, &modes) != 0 && errno == EINTR) {
  }
}

}  // namespace

// The sequences the description names for keys, each with the PC key it
// stands for (nullopt: a key the PC does not have), and what a run of
// bytes from the terminal starts with.
class KeyStrings {
 public:
  enum class Match { kKey, kCharacter, kMore };

  // Every key capability the description has, its own extended ones too;
  // the mouse's is left to the decoder, which swallows a report whole in
  // any of its forms.
  void Learn() {
    for (int i = 0; strnames[i] != nullptr; ++i) Add(strnames[i], false);
    const TERMTYPE& type = cur_term->type;
    const int first = type.num_Strings - type.ext_Strings;
    const int names = type.ext_Booleans + type.ext_Numbers;
    for (int i = 0; i < type.ext_Strings; ++i)
      Add(type.ext_Names[names + i], true, type.Strings[first + i]);
    // Each sequence is the key of the first name the PC knows it by; a
    // sequence that begins a longer one stands for no PC key.
    for (std::string_view name : KeyCapabilityNames()) {
      const auto found = keys_.find(Capability(std::string(name).c_str()));
      if (found != keys_.end() && !found->second.named) {
        found->second.named = true;
        found->second.key = KeyForCapability(name, found->first);
      }
    }
    for (auto it = keys_.begin(); it != keys_.end(); ++it) {
      const auto next = std::next(it);
      if (next != keys_.end() && next->first.starts_with(it->first)) it->second.key.reset();
    }
  }

  bool Any() const { return !keys_.empty(); }

  // What bytes starts with: a key (its length in length), a character
  // that begins no key, or the start of a key whose rest has not come.
  // The shortest key wins, as bytes are matched one at a time.
  Match Find(std::string_view bytes, size_t& length, std::optional<TermKey>& key) const {
    for (size_t n = 1; n <= bytes.size(); ++n) {
      const std::string_view head = bytes.substr(0, n);
      const auto at = keys_.lower_bound(head);
      if (at == keys_.end() || !std::string_view(at->first).starts_with(head))
        return Match::kCharacter;
      if (at->first == head) {
        length = n;
        key = at->second.key;
        return Match::kKey;
      }
    }
    return Match::kMore;
  }

 private:
  struct Entry {
    std::optional<TermKey> key;
    bool named = false;
  };

  void Add(const char* name, bool extended, const char* value = nullptr) {
    if (name == nullptr || name[0] != 'k' || std::string_view(name) == "kmous") return;
    if (!extended) value = tigetstr(name);
    if (!Valid(value)) return;
    const std::string sequence(value);
    // An extended key is taken only where it clashes with none before it.
    if (extended) {
      const auto at = keys_.lower_bound(sequence);
      if (at != keys_.end() && at->first.starts_with(sequence)) return;
      for (const auto& [known, entry] : keys_)
        if (sequence.starts_with(known)) return;
    }
    keys_.emplace(sequence, Entry{});
  }

  std::map<std::string, Entry, std::less<>> keys_;
};

struct CursesSession::State {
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
  bool utf8 = false;
  bool released = false;
  bool have_modes = false;
  termios found{};
  termios raw{};
  int rows = 24;
  int width = 80;
  KeyStrings keys;
  // Bytes read that may still be the start of a key, and when the wait
  // for the rest of them ends.
  std::string held;
  std::optional<int64_t> held_until;
  Utf8Assembler assembler;
  int continuations = 0;  // still to come for the character being read
  std::string keypad_on, keypad_off, cursor_on, cursor_off;

  bool OpenDescriptors(int output_fd, int input_fd);
  bool LoadDescription(const std::string& term);
  void Send(const std::string& capability);
  void TakeSize();
  int ReadArrived();
  bool Broken(uint8_t byte) const;
  void Character(uint8_t byte, KeyDecoder& decoder, int64_t now_ns);
};

CursesSession::CursesSession(std::unique_ptr<State> state) : state_(std::move(state)) {}

CursesSession::~CursesSession() { Release(); }

bool CursesSession::State::OpenDescriptors(int output_fd, int input_fd) {
  out_fd = fcntl(output_fd, F_DUPFD_CLOEXEC, 3);
  if (input_fd >= 0) in_fd = fcntl(input_fd, F_DUPFD_CLOEXEC, 3);
  if (out_fd < 0 || (input_fd >= 0 && in_fd < 0)) {
    if (out_fd >= 0) close(out_fd);
    if (in_fd >= 0) close(in_fd);
    return false;
  }
  const char* device = ttyname(output_fd);
  if (device != nullptr) write_fd = open(device, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (write_fd < 0) write_fd = fcntl(output_fd, F_DUPFD_CLOEXEC, 3);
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
    if (std::find(names.begin(), names.end(), basic) == names.end()) names.emplace_back(basic);
  for (const std::string& candidate : names) {
    if (HasAbsurdPadding(candidate)) continue;
    int err = 0;
    if (setupterm(candidate.c_str(), out_fd, &err) == OK) {
      terminal = cur_term;
      name = candidate;
      return true;
    }
  }
  return false;
}

void CursesSession::State::Send(const std::string& capability) {
  std::string bytes;
  AppendCapability(bytes, capability);
  WriteAll(write_fd, bytes);
}

void CursesSession::State::TakeSize() {
  winsize size{};
  if (ioctl(out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    width = size.ws_col;
  }
}

std::unique_ptr<CursesSession> CursesSession::Open(int output_fd, int input_fd,
                                                   const std::string& term, bool utf8) {
  auto state = std::make_unique<State>();
  state->utf8 = utf8;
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
  s.keys.Learn();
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
  return std::unique_ptr<CursesSession>(new CursesSession(std::move(state)));
}

const std::string& CursesSession::terminal_name() const { return state_->name; }

int CursesSession::out_fd() const { return state_->write_fd; }

int CursesSession::Lines() const { return state_->rows; }

int CursesSession::Cols() const { return state_->width; }

void CursesSession::MoveCursor(int from_row, int from_col, int row, int col) {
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

void CursesSession::Resize() { state_->TakeSize(); }

// Reads what has arrived into held without waiting: the number of bytes,
// or -1 when the terminal is gone (end of file, a read error).
int CursesSession::State::ReadArrived() {
  int total = 0;
  for (;;) {
    pollfd ready{in_fd, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) return total;
    char buffer[256];
    const ssize_t n = read(in_fd, buffer, sizeof buffer);
    if (n == 0) return -1;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;
    }
    held.append(buffer, static_cast<size_t>(n));
    total += static_cast<int>(n);
    if (static_cast<size_t>(n) < sizeof buffer) return total;
  }
}

// A byte that can neither go on the character being read nor start one.
bool CursesSession::State::Broken(uint8_t byte) const {
  if (!utf8) return false;
  return continuations > 0 ? (byte & 0xC0) != 0x80 : byte >= 0x80 && (byte < 0xC2 || byte > 0xF4);
}

void CursesSession::State::Character(uint8_t byte, KeyDecoder& decoder, int64_t now_ns) {
  if (!utf8) {
    decoder.Character(byte, now_ns);
    return;
  }
  if (continuations > 0)
    --continuations;
  else if (byte >= 0xC0)
    continuations = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
  if (const std::optional<char32_t> ch = assembler.Byte(byte)) decoder.Character(*ch, now_ns);
}

int CursesSession::ReadKeys(KeyDecoder& decoder, const std::function<int64_t()>& now_ns) {
  State& s = *state_;
  if (s.in_fd < 0) return 0;
  int events = 0;
  for (;;) {
    if (s.ReadArrived() < 0) return -1;
    const int64_t read_at = now_ns();
    // The description's keys first; what begins none goes on as
    // characters.
    while (!s.held.empty()) {
      size_t length = 0;
      std::optional<TermKey> key;
      const KeyStrings::Match match = s.keys.Find(s.held, length, key);
      if (match == KeyStrings::Match::kMore) break;
      s.held_until.reset();
      ++events;
      if (match == KeyStrings::Match::kKey) {
        decoder.Key(key, read_at);
        s.held.erase(0, length);
      } else if (s.Broken(static_cast<uint8_t>(s.held[0]))) {
        // Line noise: it goes with what came along with it.
        s.held.erase(0, std::min(s.held.size(), kDroppedWithNoise));
        s.continuations = 0;
        s.assembler = Utf8Assembler{};
      } else {
        s.Character(static_cast<uint8_t>(s.held[0]), decoder, read_at);
        s.held.erase(0, 1);
      }
    }
    if (s.held.empty()) return events;
    // The start of a key: its rest is waited for the Esc delay, then the
    // first byte counts on its own.
    if (!s.held_until) s.held_until = read_at + kEscDelayNs;
    const int64_t left = *s.held_until - read_at;
    pollfd ready{s.in_fd, POLLIN, 0};
    if (left > 0 && poll(&ready, 1, static_cast<int>((left + 999'999) / 1'000'000)) > 0) continue;
    s.held_until.reset();
    ++events;
    s.Character(static_cast<uint8_t>(s.held[0]), decoder, now_ns());
    s.held.erase(0, 1);
  }
}

void CursesSession::Suspend() {
  State& s = *state_;
  // The cursor on the bottom row, visible, the keypad as it was found.
  std::string out;
  const std::string move_to = Capability("cup");
  if (!move_to.empty()) AppendCapability(out, move_to, s.rows - 1, 0);
  WriteAll(s.write_fd, out);
  if (move_to.empty()) MoveCursor(-1, -1, s.rows - 1, 0);
  s.Send(s.cursor_on);
  WriteAll(s.write_fd, "\r");
  s.Send(s.keypad_off);
  if (s.have_modes) {
    tcgetattr(s.out_fd, &s.raw);
    SetModes(s.out_fd, s.found);
  }
}

void CursesSession::Resume() {
  State& s = *state_;
  if (s.have_modes) SetModes(s.out_fd, s.raw);
  s.Send(s.cursor_on);
  s.Send(s.cursor_off);
  s.Send(s.keypad_on);
}

void CursesSession::End() {
  // Nothing is sent and no modes are changed here: the caller gives the
  // terminal back itself, and the host sets back the modes it found.
}

void CursesSession::Release() {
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
