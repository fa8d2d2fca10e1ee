// How fast the real lock answers on a terminal: the time from its start to
// the complete start-up screen and the bytes that screen takes, and the time
// from a key to the screen that answers it. Beside them, the same start-up
// on the fake machine: the pacing the design asks for, the pacing the
// program asks for, and the cells that change from one shown frame to the
// next (what any terminal must be sent at least).
//
//   response_bench <trials>
//
// Each trial starts a fresh lock, waits for the start-up screen, types the
// name but its last letter, waits for those keys to be taken, and then
// times the last letter until the status line says the name is recognised.
// The trials send that last key at offsets spread over one pass slot.
#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "bench/lock_on_terminal.h"
#include "console/frame.h"
#include "lock/lock.h"
#include "lock/pacing.h"
#include "lock/state.h"
#include "platform/fake/fake_host.h"

namespace vormak::bench {
namespace {

constexpr std::string_view kRecognised = "Name Recognized";

// --- The start-up screen as designed -------------------------------------
// The sweep keeps the screen black through eight tones of one clock tick,
// 33 periods of the tone clock (2,048 / 1,193,180 s) each; every drawing of
// a window then shows after one colour-adapter scan line, 64 us, per cell
// it writes.
constexpr double kDesignTonePeriodS = 2048.0 / 1'193'180.0;
constexpr int kDesignBlackTones = 8;
constexpr int kDesignPeriodsPerTone = 33;
constexpr double kDesignCellS = 64e-6;

struct DesignWindow {
  int left, top, right, bottom;
  bool explodes, shadow;
};

// The five windows of the start-up screen, in drawing order.
constexpr DesignWindow kDesignWindows[] = {
    {2, 2, 78, 23, false, false},  // title frame
    {5, 3, 45, 6, true, true},     // banner
    {50, 3, 77, 20, true, true},   // statistics
    {5, 10, 45, 10, true, true},   // clock
    {5, 15, 45, 17, true, true},   // access
};

long CellsOfDrawing(int left, int top, int right, int bottom, bool shadow) {
  const long w = right - left + 1, h = bottom - top + 1;
  return (w + 2) * (h + 2) + (shadow ? 2 * (h + 1) + (w + 2) : 0);
}

int Step(int from, int to, int by) {
  return from > to ? std::max(from - by, to) : std::min(from + by, to);
}

// The opening grows from a centre strip, three columns and one row a side
// per drawing, every drawing complete with border and shadow.
long CellsOfWindow(const DesignWindow& w) {
  if (!w.explodes) return CellsOfDrawing(w.left, w.top, w.right, w.bottom, w.shadow);
  const int hx = (w.right - w.left) / 2, hy = (w.bottom - w.top) / 2;
  int l = w.left + hx, t = w.top + hy, r = w.right - hx, b = w.bottom - hy;
  long cells = 0;
  do {
    l = Step(l, w.left, 3);
    r = Step(r, w.right, 3);
    t = Step(t, w.top, 1);
    b = Step(b, w.bottom, 1);
    cells += CellsOfDrawing(l, t, r, b, w.shadow);
  } while (l != w.left || r != w.right || t != w.top || b != w.bottom);
  return cells;
}

// --- The same start-up on the fake machine ---------------------------------
struct FirstPass {};

// Shows frames as the terminal screen does, by the cells that differ from
// the frame before (the first frame is drawn whole), and stops the program
// when its first pass begins to wait.
class FrameCounter : public platform::FakeHost {
 public:
  using FakeHost::FakeHost;
  long changed_cells = 0;
  int frames = 0;
  int64_t first_pass_ns = 0;

  void Present() override {
    FakeHost::Present();
    for (size_t k = 0; k < shown_.cells.size(); ++k)
      if (frames == 0 || !(shown_.cells[k] == grid().cells[k])) ++changed_cells;
    shown_ = grid();
    ++frames;
  }
  bool WaitForKey(int64_t) override {
    Present();
    first_pass_ns = MonotonicNs();
    throw FirstPass{};
  }

 private:
  platform::Grid shown_;
};

int Run(int trials) {
  long design_cells = 0;
  for (const DesignWindow& w : kDesignWindows) design_cells += CellsOfWindow(w);
  const double design_s = kDesignBlackTones * kDesignPeriodsPerTone * kDesignTonePeriodS +
                          double(design_cells) * kDesignCellS;
  Print("startup_design_window_cells", double(design_cells));
  Print("startup_design_ms", 1000 * design_s);

  {
    e2e::TempFolder dir;
    dir.Write("NMS.DEF", kAccessList);
    FrameCounter fake(dir.path());
    try {
      Console console(fake);
      lock::Lock lock(console);
      StartProgram(console, [&lock] { ResetLock(lock); });
      RunLock(lock);
    } catch (const FirstPass&) {
    }
    Print("startup_fake_ms", double(fake.first_pass_ns) / 1e6);
    Print("startup_fake_frames", fake.frames);
    Print("startup_changed_cells", double(fake.changed_cells));
  }

  std::vector<double> startup_ms, startup_bytes, latency_ms;
  for (int trial = 0; trial < trials; ++trial) {
    LockOnTerminal lock;
    const auto started = Clock::now();
    if (!lock.Start() || !lock.WaitForStartScreen()) {
      std::fprintf(stderr, "response_bench: no start-up screen in trial %d\n", trial);
      return 1;
    }
    startup_ms.push_back(1000 * SecondsSince(started));
    startup_bytes.push_back(double(lock.session.BytesReceived()));

    // One key a pass: the four letters are taken within four slots.
    const int slot_ms = int(lock::kDefaultPassMs);
    lock.session.Send("ALIC");
    lock.session.Pump(milliseconds(8 * slot_ms + trial * slot_ms / trials));
    const auto sent = Clock::now();
    lock.session.Send("E");
    if (!lock.session.WaitFor([&] { return lock.session.ScreenContains(kRecognised); },
                              milliseconds(2'000))) {
      std::fprintf(stderr, "response_bench: the name was not recognised in trial %d\n", trial);
      return 1;
    }
    latency_ms.push_back(1000 * SecondsSince(sent));
  }

  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  Print("trials", trials);
  Print("latency_median_ms", median(latency_ms));
  Print("latency_worst_ms", worst(latency_ms));
  Print("latency_best_ms", best(latency_ms));
  Print("startup_median_ms", median(startup_ms));
  Print("startup_worst_ms", worst(startup_ms));
  Print("startup_best_ms", best(startup_ms));
  Print("startup_bytes_median", median(startup_bytes));
  Print("startup_bytes_min", best(startup_bytes));
  Print("startup_bytes_max", worst(startup_bytes));
  return 0;
}

}  // namespace
}  // namespace vormak::bench

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::atoi(argv[1]) : 20;
  if (trials < 1) {
    std::fprintf(stderr, "usage: response_bench [trials]\n");
    return 2;
  }
  return vormak::bench::Run(trials);
}
