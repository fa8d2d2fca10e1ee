// An idle stretch of the real lock on a terminal: the CPU time it takes, the
// bytes it sends, what the changed cells alone would have cost, what one
// full repaint costs, and the peak resident memory.
//
//   idle_bench [--unpaced] <seconds> [per_second.tsv]
//
// The lock waits at its default pacing. With --unpaced it runs with
// VORMAK_PASS_MS=0, pass after pass as fast as the machine goes: the loop
// the lock had on the PC, and the reference the paced CPU figure is set
// against; only its CPU time is taken then.
//
// The screen is read back through libvterm after every read from the
// terminal. Each cell that changed is priced at what a terminal needs at
// least to show it: a cursor move to it, its colours and its glyph (the
// minimum). A second, tighter floor lets a cell right after the previous one
// skip the move, and a cell in the colours already set skip the colours.
//
// Beside the paced lock runs a process that does nothing but wake once a
// pass slot: what waking alone costs on this machine.
#include <poll.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bench/lock_on_terminal.h"
#include "lock/pacing.h"
#include "lock/state.h"
#include "shared/bounded_lock.h"

namespace vormak::bench {
namespace {

using e2e::ScreenCell;
using shared::MonotonicNs;

constexpr std::string_view kSaverNotice = "IDLE.EXE cannot be found!";
// How the terminal library ends every update on xterm-256color: back to
// normal attributes (sgr0), the terminal's default colours (op), then the
// colours of its colour pair 0, light grey on black (setaf 7, setab 0).
constexpr std::string_view kUpdateEnd = "\x1b(B\x1b[m\x1b[39;49m\x1b[37m\x1b[40m";

size_t CountOf(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

int Digits(int v) { return v >= 100 ? 3 : v >= 10 ? 2 : 1; }

int Utf8Length(char32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }

// ESC [ row ; col H
int CursorMoveBytes(int row, int col) { return 4 + Digits(row) + Digits(col); }

// One colour of an SGR sequence in its shortest standard form: 3n or 4n
// for the first eight, 9n or 10n for the bright ones, 38;5;n or 48;5;n for
// the palette's others, 38;2;r;g;b or 48;2;r;g;b for a direct colour, 39
// or 49 for the default.
int ColourPart(int index, int rgb, bool foreground) {
  if (rgb >= 0)
    return 5 + Digits(rgb >> 16 & 0xFF) + 1 + Digits(rgb >> 8 & 0xFF) + 1 + Digits(rgb & 0xFF);
  if (index >= 16) return 5 + Digits(index);
  if (index >= 8) return foreground ? 2 : 3;
  return 2;
}

// ESC [ fg ; bg m at the depth the cell is shown in; each attribute adds
// "n;".
int ColourBytes(const ScreenCell& cell) {
  return 4 + ColourPart(cell.fg, cell.fg_rgb, true) + ColourPart(cell.bg, cell.bg_rgb, false) +
         2 * (int(cell.bold) + int(cell.blink));
}

bool SameLook(const ScreenCell& a, const ScreenCell& b) {
  return a.fg == b.fg && a.bg == b.bg && a.fg_rgb == b.fg_rgb && a.bg_rgb == b.bg_rgb &&
         a.bold == b.bold && a.blink == b.blink;
}

bool SameCell(const ScreenCell& a, const ScreenCell& b) { return a.ch == b.ch && SameLook(a, b); }

struct Second {
  size_t bytes = 0;
  size_t minimum = 0;
  size_t floor = 0;
  size_t cells = 0;
};

// Follows the screen from one read to the next and prices what changed.
class ChangePricer {
 public:
  explicit ChangePricer(const e2e::TerminalSession& session) : session_(session) {
    shown_ = Snapshot();
  }

  void Price(Second& into) {
    const std::vector<ScreenCell> now = Snapshot();
    const int cols = session_.cols();
    for (size_t k = 0; k < now.size(); ++k) {
      if (SameCell(now[k], shown_[k])) continue;
      const int row = int(k) / cols + 1;
      const int col = int(k) % cols + 1;
      const ScreenCell& cell = now[k];
      const int glyph = Utf8Length(cell.ch);
      into.cells += 1;
      into.minimum += size_t(CursorMoveBytes(row, col) + ColourBytes(cell) + glyph);
      const bool cursor_there = row == cursor_row_ && col == cursor_col_;
      const bool pen_set = have_pen_ && SameLook(pen_, cell);
      into.floor += size_t((cursor_there ? 0 : CursorMoveBytes(row, col)) +
                           (pen_set ? 0 : ColourBytes(cell)) + glyph);
      cursor_row_ = row;
      cursor_col_ = col + 1;
      pen_ = cell;
      have_pen_ = true;
    }
    shown_ = now;
  }

 private:
  std::vector<ScreenCell> Snapshot() const {
    std::vector<ScreenCell> cells;
    cells.reserve(size_t(session_.rows() * session_.cols()));
    for (int row = 1; row <= session_.rows(); ++row)
      for (int col = 1; col <= session_.cols(); ++col) cells.push_back(session_.Cell(row, col));
    return cells;
  }

  const e2e::TerminalSession& session_;
  std::vector<ScreenCell> shown_;
  int cursor_row_ = 0, cursor_col_ = 0;
  ScreenCell pen_;
  bool have_pen_ = false;
};

// The least any paced loop costs here: a process that only wakes once a
// pass slot, as the lock does, and sleeps again at once. It runs until it
// is killed.
pid_t StartWakeUpLoop() {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int64_t slot_ns = lock::kDefaultPassMs * 1'000'000;
  for (int64_t next = MonotonicNs() + slot_ns;; next += slot_ns) {
    const int64_t left = std::max<int64_t>(0, next - MonotonicNs());
    const timespec wait{time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
    ppoll(nullptr, 0, &wait, nullptr);
  }
}

int Run(bool unpaced, double seconds, const char* tsv_path) {
  const std::string prefix = unpaced ? "unpaced_" : "paced_";
  LockOnTerminal lock;
  if (!lock.Start(unpaced ? 0 : -1) || !lock.WaitForStartScreen()) {
    std::fprintf(stderr, "idle_bench: the lock did not show its start-up screen\n");
    return 1;
  }
  e2e::TerminalSession& session = lock.session;
  const pid_t pid = session.pid();
  const auto shown_at = Clock::now();
  // The first passes run before the stretch begins.
  session.Pump(milliseconds(100));

  const auto buckets = size_t(std::ceil(seconds));
  std::vector<Second> per_second(buckets);
  ChangePricer pricer(session);
  double saver_notice_at = -1;
  auto watch_notice = [&] {
    if (saver_notice_at < 0 && session.ScreenContains(kSaverNotice))
      saver_notice_at = SecondsSince(shown_at);
  };

  const pid_t wake_loop = unpaced ? -1 : StartWakeUpLoop();
  size_t mark = session.BytesReceived();
  const size_t first_byte = mark;
  const double cpu_before = ProcessCpuSeconds(pid);
  const double run_before = ProcessRunSeconds(pid);
  const long switches_before = StatusValue(pid, "voluntary_ctxt_switches");
  const double wake_before = wake_loop > 0 ? ProcessRunSeconds(wake_loop) : 0;
  const auto start = Clock::now();
  while (SecondsSince(start) < seconds) {
    session.Pump(milliseconds(unpaced ? 50 : 5));
    const size_t received = session.BytesReceived();
    if (received == mark) continue;
    const auto k = std::min(size_t(SecondsSince(start)), buckets - 1);
    per_second[k].bytes += received - mark;
    mark = received;
    if (unpaced) continue;
    pricer.Price(per_second[k]);
    watch_notice();
  }
  const double wall = SecondsSince(start);
  const double cpu = ProcessCpuSeconds(pid) - cpu_before;
  const double run = ProcessRunSeconds(pid) - run_before;
  const long switches = StatusValue(pid, "voluntary_ctxt_switches") - switches_before;
  const double wake = wake_loop > 0 ? ProcessRunSeconds(wake_loop) - wake_before : 0;
  if (wake_loop > 0) {
    kill(wake_loop, SIGKILL);
    waitpid(wake_loop, nullptr, 0);
  }
  if (!session.Running()) {
    std::fprintf(stderr, "idle_bench: the lock ended during the measurement\n");
    return 1;
  }
  Print(prefix + "wall_seconds", wall);
  Print(prefix + "cpu_seconds", cpu);
  Print(prefix + "cpu_percent", 100 * cpu / wall);
  if (run_before >= 0) {
    Print(prefix + "run_seconds", run);
    Print(prefix + "run_percent", 100 * run / wall);
  }
  Print(prefix + "vmhwm_kb", double(StatusValue(pid, "VmHWM")));
  if (unpaced) return 0;

  const double passes = wall * 1000.0 / double(lock::kDefaultPassMs);
  Print("paced_cpu_us_per_pass", 1e6 * (run_before >= 0 ? run : cpu) / passes);
  Print("paced_wakeups_per_pass", double(switches) / passes);
  if (run_before >= 0) Print("wakeup_loop_percent", 100 * wake / wall);

  // The saver's notice comes on the pass that reaches the idle limit, which
  // tells the pass rate the lock actually kept.
  while (saver_notice_at < 0 && SecondsSince(start) < seconds + 5) {
    session.Pump(milliseconds(5));
    watch_notice();
  }
  // The steady state: the seconds before the one with the saver's notice,
  // in which only the clock and the gauge change.
  const double notice_second =
      saver_notice_at - std::chrono::duration<double>(start - shown_at).count();
  const size_t steady_seconds =
      saver_notice_at < 0 ? buckets : std::min(buckets, size_t(std::max(0.0, notice_second)));
  size_t total = 0, minimum = 0, floor = 0, cells = 0, steady = 0, steady_minimum = 0;
  for (size_t k = 0; k < buckets; ++k) {
    const Second& s = per_second[k];
    total += s.bytes;
    minimum += s.minimum;
    floor += s.floor;
    cells += s.cells;
    if (k < steady_seconds) {
      steady += s.bytes;
      steady_minimum += s.minimum;
    }
  }
  const double bytes_per_second = double(total) / wall;
  const size_t update_ends =
      CountOf(std::string_view(session.Output()).substr(first_byte, mark - first_byte), kUpdateEnd);

  // A full repaint, forced as a resize forces it: the terminal library
  // clears the screen and draws every cell again.
  session.Pump(milliseconds(200));
  const size_t before_repaint = session.BytesReceived();
  session.Signal(SIGWINCH);
  constexpr double kRepaintWindow = 0.5;
  session.Pump(milliseconds(int(kRepaintWindow * 1000)));
  const double repaint =
      double(session.BytesReceived() - before_repaint) - bytes_per_second * kRepaintWindow;
  if (!session.ScreenContains(kSiteLine) || !session.ScreenContains("System Statistics Window")) {
    std::fprintf(stderr, "idle_bench: the forced repaint did not bring the screen back\n");
    return 1;
  }

  const double passes_per_second = 1000.0 / double(lock::kDefaultPassMs);
  Print("paced_bytes", double(total));
  Print("paced_bytes_per_second", bytes_per_second);
  Print("paced_minimum_bytes", double(minimum));
  Print("paced_floor_bytes", double(floor));
  Print("paced_changed_cells", double(cells));
  Print("paced_steady_seconds", double(steady_seconds));
  Print("paced_steady_bytes", double(steady));
  Print("paced_steady_minimum_bytes", double(steady_minimum));
  Print("paced_update_ends", double(update_ends));
  Print("paced_update_end_bytes", double(update_ends * kUpdateEnd.size()));
  Print("paced_repaint_bytes", repaint);
  Print("paced_repaint_per_pass_bytes", repaint * passes_per_second * wall);
  Print("paced_passes_per_second_design", passes_per_second);
  if (saver_notice_at > 0)
    Print("paced_pass_ms_measured", 1000 * saver_notice_at / double(lock::kIdleLimit));

  if (tsv_path != nullptr) {
    std::FILE* out = std::fopen(tsv_path, "w");
    if (out == nullptr) {
      std::perror(tsv_path);
      return 1;
    }
    std::fprintf(out, "# second\tsent\tminimum\tfloor\tcells\tfull_repaint_per_pass\n");
    for (size_t k = 0; k < per_second.size(); ++k) {
      const Second& s = per_second[k];
      std::fprintf(out, "%zu\t%zu\t%zu\t%zu\t%zu\t%.0f\n", k, s.bytes, s.minimum, s.floor, s.cells,
                   repaint * passes_per_second);
    }
    std::fclose(out);
  }
  return 0;
}

}  // namespace
}  // namespace vormak::bench

int main(int argc, char** argv) {
  bool unpaced = false;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--unpaced") == 0) {
    unpaced = true;
    ++arg;
  }
  const double seconds = arg < argc ? std::atof(argv[arg]) : 60.0;
  const char* tsv = arg + 1 < argc ? argv[arg + 1] : nullptr;
  if (!(seconds >= 1)) {
    std::fprintf(stderr, "usage: idle_bench [--unpaced] <seconds> [per_second.tsv]\n");
    return 2;
  }
  return vormak::bench::Run(unpaced, seconds, tsv);
}
