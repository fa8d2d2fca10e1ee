/*
 * Starts a program as session leader on a new pseudo-terminal and keeps the master side, through
 * which keys go in and output comes back. The waiting calls read that output through one path,
 * which stores the raw bytes and feeds them to a libvterm emulator; the screen queries then ask
 * the emulator, so they see only what a wait has already read. Start has to succeed before the
 * screen is used, and a session runs one program. The stored exit status marks the process as
 * reaped, after which its pid is not signalled or waited for again.
 */
#include "e2e/support/terminal_session.h"
#include "platform/utf8.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include <vterm.h>

namespace vormak::e2e {

using Clock = std::chrono::steady_clock;

namespace {

using platform::AppendUtf8;

std::string FormatModes(const termios& modes) {
  // The layout of stty -g: the four flag words, then every control
  // character.
  char text[32];
  std::string out;
  std::snprintf(text, sizeof text, "%x:%x:%x:%x", modes.c_iflag, modes.c_oflag, modes.c_cflag,
                modes.c_lflag);
  out = text;
  for (cc_t cc : modes.c_cc) {
    std::snprintf(text, sizeof text, ":%x", cc);
    out += text;
  }
  return out;
}

// The default test comes first because libvterm marks a default colour with a flag on top of its
// indexed or RGB type. Palette colour 4 gives 4, the default -1.
int ColourIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
    return -1;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -2;  // a direct colour
}

// The RGB value a direct colour was sent as; -1 for any other colour.
int DirectRgb(const VTermColor& colour) {
  if (!VTERM_COLOR_IS_RGB(&colour)) return -1;
  // Red 0x12, green 0x34 and blue 0x56 give 0x123456.
  return colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue;
}

// Built from nothing rather than copied, so that a variable set in the test runner's shell cannot
// change what the program does.
std::vector<std::string> BaseEnvironment() {
  std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                  "VORMAK_SOUND=off", "VORMAK_COLORS=16"};
  const char* path = std::getenv("PATH");
  env.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  const char* home = std::getenv("HOME");
  if (home) env.push_back(std::string("HOME=") + home);
  // A sanitizer build of the lock reports under the same options as the
  // tests that start it (halting on the first report, suppressions).
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      env.push_back(std::string(name) + "=" + value);
    }
  }
  return env;
}

// Without a '=' find gives npos and substr returns the whole entry, so "COMSPEC" is its own name.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> MergeEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env = BaseEnvironment();
  for (const std::string& entry : extra) {
    const std::string name = NameOf(entry);
    // Erasing before adding keeps each overridden name single, and the last of several extra
    // entries wins: "VORMAK_SOUND=on" replaces the base entry, while "HOME" alone only erases.
    std::erase_if(env, [&](const std::string& e) { return NameOf(e) == name; });
    if (entry.find('=') != std::string::npos) env.push_back(entry);
  }
  return env;
}

}  // namespace

// libvterm takes plain C functions, so these are static and get the session back through the user
// pointer. That pointer is the session's address, which therefore has to stay the same while the
// emulator lives.
struct SessionCallbacks {
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* session = static_cast<TerminalSession*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) session->cursor_visible_ = value->boolean != 0;
    // Only ever set, so a program that has gone back to the main screen still counts as having
    // used the other one.
    if (prop == VTERM_PROP_ALTSCREEN && value->boolean) session->alt_screen_seen_ = true;
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<TerminalSession*>(user)->bells_;
    return 1;
  }
  static void Output(const char* bytes, size_t length, void* user) {
    // The terminal's answers to the program's questions go back to it.
    auto* session = static_cast<TerminalSession*>(user);
    // After Hangup there is no terminal to answer. The master does not block, so an answer that
    // finds it full is dropped.
    if (session->master_ >= 0) {
      [[maybe_unused]] ssize_t ignored = write(session->master_, bytes, length);
    }
  }
  // The entries are positional: the property callback has to stay fourth and the bell fifth.
  static constexpr VTermScreenCallbacks kScreen = {
      nullptr, nullptr, nullptr, TermProp, Bell, nullptr, nullptr, nullptr,
  };
};

TerminalSession::~TerminalSession() { Stop(); }

bool TerminalSession::Start(const std::vector<std::string>& args, const std::string& dir,
                            const std::vector<std::string>& env, int rows, int cols) {
  SessionOptions options;
  options.args = args;
  options.dir = dir;
  options.env = env;
  options.rows = rows;
  options.cols = cols;
  return Start(options);
}

bool TerminalSession::Start(const SessionOptions& options) {
  // The pid is kept after the program's end, so a session cannot be started twice; a Start that
  // failed before the fork succeeded may be tried again.
  if (pid_ >= 0) return false;
  rows_ = options.rows;
  cols_ = options.cols;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(cols_);
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return false;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  termios modes{};
  // Taken before the fork, while the program cannot have changed anything yet.
  tcgetattr(slave, &modes);
  modes_before_ = FormatModes(modes);

  std::vector<std::string> args = options.args;
  if (args.empty()) args.push_back(VORMAK_BINARY);
  std::vector<std::string> env = MergeEnvironment(options.env);
  // The pointers lead into the strings of args and env, so neither vector may change from here
  // until execve.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    close(master);
    close(slave);
    return false;
  }
  if (pid == 0) {
    close(master);
    // Only a session leader can take a controlling terminal, so this comes before TIOCSCTTY. It
    // also makes the pid a process group number, which Stop relies on.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    // If the slave already was one of 0 to 2, closing it would take a standard stream away again.
    if (slave > 2) close(slave);
    if (!options.stdin_path.empty()) {
      const int in = open(options.stdin_path.c_str(), O_RDONLY);
      if (in >= 0) dup2(in, 0), close(in);
    }
    if (!options.stdout_path.empty()) {
      const int out = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) dup2(out, 1), close(out);
    }
    // Ignored signals and the blocked mask both survive execve, so what the runner set would
    // otherwise reach the program. The kernel refuses the change for SIGKILL and SIGSTOP, which
    // does no harm.
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The redirections above are opened before this, so their relative paths start from the test's
    // folder, while a relative argv[0] starts from dir.
    if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) _exit(126);
    // The program starts as from a login, with the standard streams alone:
    // what the test's own runner holds open (a lock file of flock, a pipe
    // of ctest) is not the program's, and would shrink a descriptor limit.
    close_range(3, ~0U, 0);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held the slave open, reading the master would never report that the program's
  // side is closed.
  close(slave);
  pid_ = pid;
  master_ = master;
  // ReadOutput drains until EAGAIN and Send turns to reading when the buffer is full; both would
  // hang on a blocking master.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &SessionCallbacks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_set_callbacks(screen_, &SessionCallbacks::kScreen, this);
  vterm_screen_reset(screen_, 1);
  cursor_visible_ = true;
  return true;
}

void TerminalSession::Feed(const char* bytes, size_t length) {
  output_.append(bytes, length);
  vterm_input_write(vt_, bytes, length);
}

int TerminalSession::ReadOutput(milliseconds timeout) {
  if (master_ < 0 || slave_closed_) {
    // Sleeping for the time allowed keeps the loops that call this from spinning once nothing more
    // can come.
    std::this_thread::sleep_for(timeout);
    return -1;
  }
  pollfd ready{master_, POLLIN, 0};
  // An interrupted poll counts as no output too; the callers' loops come back.
  if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return 0;
  int total = 0;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      Feed(buffer, static_cast<size_t>(n));
      total += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return total;
    // End of file or EIO: everything on the other side has closed it.
    slave_closed_ = true;
    // Bytes that came before the close are reported first, and the next call gives -1.
    return total > 0 ? total : -1;
  }
}

void TerminalSession::Send(std::string_view bytes) {
  while (master_ >= 0 && !bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // A program blocked on writing its own output would never read its keys, so its output has
      // to be drained here.
      ReadOutput(milliseconds(5));  // let the program catch up
    } else {
      return;
    }
  }
}

void TerminalSession::Resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  // The emulator changes first, because the ioctl sends SIGWINCH and the redraw that follows is
  // meant for the new size.
  vterm_set_size(vt_, rows, cols);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &size);
}

void TerminalSession::Signal(int sig) {
  // A reaped pid may belong to another process by now.
  if (pid_ > 0 && !exit_) kill(pid_, sig);
}

pid_t TerminalSession::ForegroundGroup() const { return master_ >= 0 ? tcgetpgrp(master_) : -1; }

void TerminalSession::SignalForeground(int sig) {
  const pid_t group = ForegroundGroup();
  // The negative number addresses the whole group. Without the test, an unknown group of -1 would
  // become pid 1.
  if (group > 0) kill(-group, sig);
}

void TerminalSession::Hangup() {
  // Closing the master hangs the terminal up. The emulator stays, so the last screen can still be
  // read.
  if (master_ >= 0) close(master_);
  master_ = -1;
}

bool TerminalSession::WaitFor(const std::function<bool()>& predicate, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Tested before the time, so that a zero timeout still gets one look and the last read is
    // still judged.
    if (predicate()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - now);
    // The short slices let a predicate watch something other than output, such as a file: 50 ms of
    // silence is read as about 20, 20 and 10.
    ReadOutput(std::min(left, milliseconds(20)));
  }
}

bool TerminalSession::WaitForText(std::string_view text, milliseconds timeout) {
  return WaitFor([&] { return ScreenContains(text); }, timeout);
}

void TerminalSession::Pump(milliseconds duration) {
  WaitFor([] { return false; }, duration);
}

void TerminalSession::Reap(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  exit_ = result;
}

std::optional<ExitStatus> TerminalSession::WaitExit(milliseconds timeout) {
  if (exit_ || pid_ < 0) return exit_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      Reap(status);
      // Whatever it wrote last is still in the terminal.
      while (ReadOutput(milliseconds(50)) > 0) {
      }
      return exit_;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    // Reading meanwhile keeps the program from blocking on a full terminal before it can end.
    ReadOutput(milliseconds(10));
  }
}

bool TerminalSession::Running() {
  if (pid_ < 0 || exit_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    Reap(status);
    return false;
  }
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program's name stands in parentheses and may hold a ')' itself, so the last one counts;
  // the state letter follows after a blank, as in "(sh) S".
  const size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 >= text.size()) return true;
  const char state = text[close_paren + 2];
  return state != 'T' && state != 't' && state != 'Z';
}

void TerminalSession::Stop() {
  if (pid_ > 0 && !exit_) {
    // The group takes in children that stayed in it. The second kill covers a child that has not
    // reached setsid yet and so has no group of that number.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    Reap(status);
  }
  if (master_ >= 0) close(master_);
  master_ = -1;
  // This frees the screen as well, which is why screen_ is only cleared.
  if (vt_ != nullptr) vterm_free(vt_);
  vt_ = nullptr;
  screen_ = nullptr;
}

ScreenCell TerminalSession::Cell(int row, int col) const {
  ScreenCell cell;
  VTermScreenCell raw{};
  // Row 1, column 1 is libvterm's 0, 0. A place outside the screen gives the default blank cell.
  if (vt_ == nullptr || !vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &raw))
    return cell;
  // A cell never written holds 0 and reads as a blank, so rows keep their full width; of combined
  // characters only the first is kept.
  cell.ch = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
  cell.fg = ColourIndex(raw.fg, true);
  cell.bg = ColourIndex(raw.bg, false);
  cell.fg_rgb = DirectRgb(raw.fg);
  cell.bg_rgb = DirectRgb(raw.bg);
  cell.bold = raw.attrs.bold != 0;
  cell.blink = raw.attrs.blink != 0;
  cell.reverse = raw.attrs.reverse != 0;
  // The colours as shown: reverse video shows the text in the background's
  // colour and the other way round.
  if (cell.reverse) {
    std::swap(cell.fg, cell.bg);
    std::swap(cell.fg_rgb, cell.bg_rgb);
  }
  return cell;
}

std::string TerminalSession::RowText(int row) const {
  std::string text;
  for (int col = 1; col <= cols_; ++col) AppendUtf8(text, Cell(row, col).ch);
  return text;
}

bool TerminalSession::ScreenContains(std::string_view text) const { return FindRow(text) != 0; }

int TerminalSession::FindRow(std::string_view text) const {
  // Each row is searched by itself, so text that wraps onto the next row is not found.
  for (int row = 1; row <= rows_; ++row)
    if (RowText(row).find(text) != std::string::npos) return row;
  return 0;
}

std::pair<int, int> TerminalSession::CursorPosition() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
  return {position.row + 1, position.col + 1};
}

bool TerminalSession::AlternateScreenSeen() const {
  static constexpr std::string_view kSwitches[] = {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"};
  for (std::string_view s : kSwitches)
    if (output_.find(s) != std::string::npos) return true;
  return alt_screen_seen_;
}

bool TerminalSession::PenIsPlain() const {
  VTermState* state = vterm_obtain_state(vt_);
  VTermValue value{};
  for (VTermAttr attr : {VTERM_ATTR_BOLD, VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE}) {
    vterm_state_get_penattr(state, attr, &value);
    if (value.boolean) return false;
  }
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&value.color)) return false;
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  return VTERM_COLOR_IS_DEFAULT_BG(&value.color);
}

std::string TerminalSession::ModesNow() const {
  termios modes{};
  // On Linux the master reports the modes the program's side has, so this works after the program
  // has ended, until Hangup.
  if (master_ < 0 || tcgetattr(master_, &modes) != 0) return "(no terminal)";
  return FormatModes(modes);
}

std::optional<ExitStatus> TerminalSession::PressUntilExit(std::string_view key,
                                                          milliseconds timeout) {
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < give_up) {
    Send(key);
    // This wait also sets the pace of the keys: with a timeout of 1,000 ms they go out at about 0,
    // 300, 600 and 900, and the last wait may run past the limit.
    if (auto status = WaitExit(milliseconds{300})) return status;
  }
  return std::nullopt;
}

std::string Screen(const TerminalSession& session) {
  std::string text;
  for (int row = 1; row <= session.rows(); ++row) text += session.RowText(row) + "\n";
  return text;
}

}  // namespace vormak::e2e
