// Many waiting locks on one machine, each on a pseudo-terminal of its own,
// measured from outside through what the kernel keeps about each process.
//
//   scale_bench <n> <seconds> [--saver] [--every-slot] [--keys k] [--depth d]
//               [--floor | --keyfloor | --tmux]
//       n locks (sound off), or n bare floor programs (--floor), or n
//       floor programs that wait for keys (--keyfloor), or n tmux
//       servers in clock mode, each with a client attached (--tmux). Every pty master is drained
//       through epoll, so no lock ever blocks on a full terminal. After the start-up screens,
//       <seconds> of waiting are measured: CPU time and wake-ups from
//       /proc/<pid>/task/*/schedstat (nanoseconds), the screen's changes
//       (bursts of output), private memory from smaps_rollup. With --saver
//       each folder holds a stub idle.exe that notes when it starts: 3,000
//       passes after the site line was drawn, which gives each lock's
//       passes a second exactly; then k locks (default 5) are sent the
//       last letter of the name and the time to the prompt's change is
//       taken while every lock runs, and then that of the access code's
//       last key, which ends with the grant line (the log on).
//       --every-slot sets VORMAK_LAZY=0. --depth 16, 256 or truecolor is the
//       colour depth: 256 is the terminal's own (TERM=xterm-256color and no
//       VORMAK_COLORS), the others are forced; the floor program is given
//       the same. The bytes each sends a minute are counted. --after s
//       starts the measurement no earlier than s seconds after the start,
//       so that runs started side by side measure the same stretch.
//       The locks' measurement ends before the first of them reaches its
//       idle limit (3,000 passes after its site line): the pass that
//       reaches it shows the missing-saver notice or, with --saver, runs
//       the stub and starts the lock afresh, and neither is waiting. The
//       locks are run from the build tree by hand, with no gate beside them.
//   scale_bench --waker <seconds>
//       a bare process that wakes every 20 ms, measured the same way.
//   scale_bench --watch <seconds> <pid>...
//       the same figures for processes that run already (tmux).
//   scale_bench --pty-run <command>...
//       runs a command on a 80x25 pseudo-terminal and drains it until the
//       command ends (a tmux client in clock mode).
//   scale_bench --stamp
//       what the stub idle.exe runs: appends the monotonic time to ./stamp.
//
// Every figure is one "key value" line on standard output.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "bench/process_figures.h"
#include "bench/pty_fleet.h"
#include "lock/layout.h"

namespace vormak::bench {
namespace {

constexpr int kIdleLimitPasses = static_cast<int>(vormak::lock::kIdleLimit);
constexpr int64_t kPassMs = vormak::lock::kDefaultPassMs;
// How long before the first idle limit the locks' measurement ends: fifty
// passes, far more than a paced lock drifts from its slots in a minute.
constexpr int64_t kIdleLimitMarginNs = 1'000'000'000;
constexpr const char* kSiteLine = "Scale Site";
constexpr const char* kCodePrompt = "Access Code";
// The writer sends only the cells that change: of the grant line, the part
// that differs in every cell from the notice it replaces ("Name
// Recognized. Please Enter ...") arrives in one run.
constexpr const char* kGrantLine = "ted to GUEST";

enum class Kind { kLock, kFloor, kKeyFloor, kTmux };

int Watch(double seconds, const std::vector<pid_t>& pids) {
  Watched w{{pids}, {}, {}};
  w.Begin();
  const int64_t start = MonotonicNs();
  usleep(static_cast<useconds_t>(seconds * 1e6));
  w.Finish();
  PrintWatched("watched", w, double(MonotonicNs() - start) / kNs);
  return 0;
}

int Waker(double seconds) {
  const pid_t child = fork();
  if (child == 0) {
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
      next.tv_nsec += 20'000'000;
      if (next.tv_nsec >= kNs) {
        next.tv_nsec -= kNs;
        ++next.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
  }
  usleep(200'000);
  const int rc = [&] {
    Watched w{{{child}}, {}, {}};
    w.Begin();
    const int64_t start = MonotonicNs();
    usleep(static_cast<useconds_t>(seconds * 1e6));
    w.Finish();
    PrintWatched("waker", w, double(MonotonicNs() - start) / kNs);
    return 0;
  }();
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return rc;
}

int PtyRun(std::vector<std::string> command) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return 1;
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  char buffer[65536];
  while (read(master, buffer, sizeof buffer) > 0) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return 0;
}

int Stamp() {
  std::ofstream("stamp", std::ios::app) << MonotonicNs() << "\n";
  return 0;
}

struct Lock {
  pid_t pid = -1;
  pid_t server = -1;  // a tmux client's server
  std::string socket;
  int64_t bytes = 0;
  int master = -1;
  std::string dir;
  std::string tail;  // the last bytes read, for texts split across reads
  int64_t site_ns = -1;
  int64_t bursts = 0;
  int64_t last_read_ns = 0;
  bool counting = false;
  // Key-to-screen: the moment the key went, and the answer.
  int64_t key_ns = -1;
  int64_t answer_ns = -1;
};

class Fleet {
 public:
  Fleet(int n, bool saver, bool every_slot, const std::string& self, Kind kind,
        const std::string& depth)
      : kind_(kind), depth_(depth) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    const std::string root =
        std::filesystem::temp_directory_path() / ("vormak-scale-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    root_ = root;
    locks_.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) Spawn(locks_[static_cast<size_t>(i)], i, saver, every_slot, self);
  }
  ~Fleet() {
    for (Lock& lock : locks_)
      if (lock.pid > 0) kill(lock.pid, SIGTERM);
    for (Lock& lock : locks_)
      if (lock.server > 0) kill(lock.server, SIGTERM);
    // Keep draining while they end, so that none blocks on its last write.
    const int64_t until = MonotonicNs() + 5 * kNs;
    size_t ended = 0;
    while (ended < locks_.size() && MonotonicNs() < until) {
      Drain(20);
      for (Lock& lock : locks_)
        if (lock.pid > 0 && waitpid(lock.pid, nullptr, WNOHANG) == lock.pid) {
          lock.pid = -1;
          ++ended;
        }
    }
    for (Lock& lock : locks_)
      if (lock.pid > 0) {
        kill(lock.pid, SIGKILL);
        waitpid(lock.pid, nullptr, 0);
      }
    for (Lock& lock : locks_) close(lock.master);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::vector<Lock>& locks() { return locks_; }

  // Reads whatever every master has for up to timeout_ms; every read of
  // one drain counts as made at the moment of its first.
  void Drain(int timeout_ms) {
    int64_t now = -1;
    DrainReady(epoll_, timeout_ms, locks_, [&](Lock& lock, const char* bytes, size_t got) {
      if (now < 0) now = MonotonicNs();
      if (lock.counting && now - lock.last_read_ns > 5'000'000) ++lock.bursts;
      if (lock.counting) lock.bytes += int64_t(got);
      if (kind_ != Kind::kLock && lock.site_ns < 0) lock.site_ns = now;
      lock.last_read_ns = now;
      lock.tail.append(bytes, got);
      if (lock.site_ns < 0 && lock.tail.find(kSiteLine) != std::string::npos) lock.site_ns = now;
      if (lock.key_ns >= 0 && lock.answer_ns < 0 && lock.tail.find(answer_) != std::string::npos)
        lock.answer_ns = now;
      if (lock.tail.size() > 64) lock.tail.erase(0, lock.tail.size() - 64);
    });
  }

  // What the key being timed brings to the screen.
  void Expect(const char* answer) { answer_ = answer; }

 private:
  void Spawn(Lock& lock, int index, bool saver, bool every_slot, const std::string& self) {
    lock.dir = root_ + "/" + std::to_string(index);
    std::filesystem::create_directories(lock.dir);
    // The log on, so that the grant line is written as a user's would be.
    std::ofstream(lock.dir + "/NMS.DEF") << kSiteLine << "\r\n1\r\nGUEST;1234\r\n";
    if (kind_ == Kind::kTmux) {
      lock.socket = "vormak-scale-" + std::to_string(getpid()) + "-" + std::to_string(index);
      const std::string start = "tmux -L " + lock.socket +
                                " -f /dev/null new-session -d -s clock -x 80 -y 25 'sleep 100000'"
                                " \\; clock-mode -t clock";
      if (std::system(start.c_str()) != 0) {
        std::fprintf(stderr, "scale_bench: tmux did not start\n");
        std::exit(1);
      }
      std::FILE* pid = popen(("tmux -L " + lock.socket + " display -p '#{pid}'").c_str(), "r");
      if (pid == nullptr || std::fscanf(pid, "%d", &lock.server) != 1) lock.server = -1;
      if (pid != nullptr) pclose(pid);
    }
    if (saver) {
      const std::string stub = lock.dir + "/idle.exe";
      std::ofstream(stub) << "#!/bin/sh\nexec '" << self << "' --stamp\n";
      std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    }
    lock.pid = SpawnOnPty(epoll_, static_cast<uint32_t>(index), lock.master, [&] {
      if (chdir(lock.dir.c_str()) != 0) return;
      setenv("TERM", "xterm-256color", 1);
      if (kind_ == Kind::kFloor) {
        execl(FLOOR_BINARY, "floor", depth_.c_str(), static_cast<char*>(nullptr));
        return;
      }
      if (kind_ == Kind::kKeyFloor) {
        execl(KEYFLOOR_BINARY, "keyfloor", depth_.c_str(), static_cast<char*>(nullptr));
        return;
      }
      if (kind_ == Kind::kTmux) {
        execlp("tmux", "tmux", "-L", lock.socket.c_str(), "attach", "-t", "clock",
               static_cast<char*>(nullptr));
        return;
      }
      if (depth_ == "256")
        unsetenv("VORMAK_COLORS");
      else
        setenv("VORMAK_COLORS", depth_.c_str(), 1);
      unsetenv("COLORTERM");
      setenv("VORMAK_SOUND", "off", 1);
      unsetenv("COMSPEC");
      unsetenv("VORMAK_PASS_MS");
      if (every_slot)
        setenv("VORMAK_LAZY", "0", 1);
      else
        unsetenv("VORMAK_LAZY");
      execl(VORMAK_BINARY, "vormak", static_cast<char*>(nullptr));
    });
  }

  Kind kind_;
  std::string depth_;
  const char* answer_ = kCodePrompt;
  int epoll_ = -1;
  std::string root_;
  std::vector<Lock> locks_;
};

int Scale(int n, double seconds, bool saver, bool every_slot, int keys, const std::string& self,
          Kind kind, const std::string& depth, double after) {
  const int64_t begun_ns = MonotonicNs();
  const int64_t after_ns = begun_ns + static_cast<int64_t>(after * kNs);
  RaiseFileLimit();
  const char* what = kind == Kind::kFloor      ? "floor_"
                     : kind == Kind::kKeyFloor ? "keyfloor_"
                     : kind == Kind::kTmux     ? "tmux_"
                                               : "scale_";
  const std::string p = what + std::to_string(n);
  if (kind != Kind::kLock) saver = false;
  Fleet fleet(n, saver, every_slot, self, kind, depth);
  auto& locks = fleet.locks();
  const bool started = DrainUntil(
      fleet,
      [&] {
        return std::all_of(locks.begin(), locks.end(),
                           [](const Lock& l) { return l.site_ns >= 0; });
      },
      120);
  if (!started) {
    std::fprintf(stderr, "scale_bench: not every lock showed its start-up screen\n");
    return 1;
  }
  // The last start-up screens settle, and runs started side by side begin
  // together; then the waiting is measured.
  DrainUntil(
      fleet, [] { return false; }, 1.0);
  DrainUntil(
      fleet, [&] { return MonotonicNs() >= after_ns; }, 600);
  // The first lock to reach its idle limit reaches it this long after its
  // site line; the measurement ends a margin before (the passes keep their
  // slots to well within it), so that every lock is waiting throughout.
  int64_t end_ns = MonotonicNs() + static_cast<int64_t>(seconds * kNs);
  int64_t idle_limit_ns = -1;
  if (kind == Kind::kLock) {
    int64_t first_site = locks.front().site_ns;
    for (const Lock& lock : locks) first_site = std::min(first_site, lock.site_ns);
    idle_limit_ns = first_site + kIdleLimitPasses * kPassMs * 1'000'000;
    end_ns = std::min(end_ns, idle_limit_ns - kIdleLimitMarginNs);
    if (end_ns <= MonotonicNs()) {
      std::fprintf(stderr, "scale_bench: the locks reach their idle limit before --after\n");
      return 1;
    }
  }
  int64_t last_site = locks.front().site_ns;
  for (const Lock& lock : locks) last_site = std::max(last_site, lock.site_ns);
  for (Lock& lock : locks) lock.counting = true;
  Watched w;
  for (const Lock& lock : locks) {
    w.pids.push_back({lock.pid});
    if (lock.server > 0) w.pids.back().push_back(lock.server);
  }
  w.Begin();
  const int64_t start = MonotonicNs();
  DrainUntil(
      fleet, [&] { return MonotonicNs() >= end_ns; }, seconds + 1);
  w.Finish();
  const int64_t stop = MonotonicNs();
  const double measured = double(stop - start) / kNs;
  for (Lock& lock : locks) lock.counting = false;

  Print(p + "_locks", n);
  PrintWatched(p, w, measured);
  // When the measurement ran, from the program's start: the last start-up
  // screen, the window, and for locks how long before the first idle limit
  // it ended.
  Print(p + "_last_screen_at_seconds", double(last_site - begun_ns) / kNs);
  Print(p + "_window_from_seconds", double(start - begun_ns) / kNs);
  Print(p + "_window_to_seconds", double(stop - begun_ns) / kNs);
  if (idle_limit_ns > 0)
    Print(p + "_idle_limit_after_window_seconds", double(idle_limit_ns - stop) / kNs);
  std::vector<double> per_lock_cpu, per_lock_wakes, memory, bytes;
  int64_t bursts = 0;
  for (size_t i = 0; i < locks.size(); ++i) {
    per_lock_cpu.push_back(100.0 * w.CpuSeconds(i) / measured);
    per_lock_wakes.push_back(double(w.Wakeups(i)) / measured);
    memory.push_back(double(PrivateKb(locks[i].pid)) +
                     (locks[i].server > 0 ? double(PrivateKb(locks[i].server)) : 0.0));
    bytes.push_back(60.0 * double(locks[i].bytes) / measured);
    bursts += locks[i].bursts;
  }
  Print(p + "_cpu_percent_per_lock_median", Median(per_lock_cpu));
  Print(p + "_wakeups_per_lock_median", Median(per_lock_wakes));
  Print(p + "_screen_changes_per_lock_per_second", double(bursts) / double(n) / measured);
  Print(p + "_private_kb_per_lock_median", Median(memory));
  Print(p + "_private_kb_per_lock_max", *std::max_element(memory.begin(), memory.end()));
  Print(p + "_bytes_per_minute_median", Median(bytes));

  if (!saver) return 0;
  // Each lock's passes a second: the stub saver starts on the 3,000th pass.
  std::vector<double> rates;
  DrainUntil(
      fleet,
      [&] {
        return std::all_of(locks.begin(), locks.end(),
                           [](const Lock& l) { return std::filesystem::exists(l.dir + "/stamp"); });
      },
      90);
  for (const Lock& lock : locks) {
    std::ifstream in(lock.dir + "/stamp");
    int64_t stamp = 0;
    if (in >> stamp && lock.site_ns >= 0)
      rates.push_back(kIdleLimitPasses / (double(stamp - lock.site_ns) / kNs));
  }
  Print(p + "_passes_measured", double(rates.size()));
  if (!rates.empty()) {
    Print(p + "_passes_per_second_median", Median(rates));
    Print(p + "_passes_per_second_min", *std::min_element(rates.begin(), rates.end()));
    Print(p + "_passes_per_second_max", *std::max_element(rates.begin(), rates.end()));
  }
  // Key to screen while every lock runs: after the restart, the name's
  // last letter turns the prompt into the access-code prompt.
  for (Lock& lock : locks) lock.site_ns = -1;
  DrainUntil(
      fleet,
      [&] {
        return std::all_of(locks.begin(), locks.end(),
                           [](const Lock& l) { return l.site_ns >= 0; });
      },
      60);
  DrainUntil(
      fleet, [] { return false; }, 1.0);
  std::vector<double> latencies;
  const size_t step = std::max<size_t>(1, locks.size() / static_cast<size_t>(std::max(1, keys)));
  for (size_t i = 0; i < locks.size() && latencies.size() < static_cast<size_t>(keys); i += step) {
    Lock& lock = locks[i];
    if (write(lock.master, "GUES", 4) != 4) continue;
    DrainUntil(
        fleet, [] { return false; }, 0.2);  // one key a pass
    lock.tail.clear();
    lock.answer_ns = -1;
    lock.key_ns = MonotonicNs();
    if (write(lock.master, "T", 1) != 1) continue;
    if (DrainUntil(
            fleet, [&] { return lock.answer_ns >= 0; }, 5))
      latencies.push_back(double(lock.answer_ns - lock.key_ns) / 1e6);
    lock.key_ns = -1;
  }
  if (!latencies.empty()) {
    Print(p + "_key_ms_median", Median(latencies));
    Print(p + "_key_ms_worst", *std::max_element(latencies.begin(), latencies.end()));
  }
  // The access code's last key on the same locks: the grant line, shown
  // before or after the log's line is written.
  fleet.Expect(kGrantLine);
  std::vector<double> grants;
  for (size_t i = 0; i < locks.size() && grants.size() < latencies.size(); i += step) {
    Lock& lock = locks[i];
    if (write(lock.master, "123", 3) != 3) continue;
    DrainUntil(
        fleet, [] { return false; }, 0.2);
    lock.tail.clear();
    lock.answer_ns = -1;
    lock.key_ns = MonotonicNs();
    if (write(lock.master, "4", 1) != 1) continue;
    if (DrainUntil(
            fleet, [&] { return lock.answer_ns >= 0; }, 5))
      grants.push_back(double(lock.answer_ns - lock.key_ns) / 1e6);
    lock.key_ns = -1;
  }
  if (!grants.empty()) {
    Print(p + "_grant_ms_median", Median(grants));
    Print(p + "_grant_ms_worst", *std::max_element(grants.begin(), grants.end()));
  }
  return 0;
}

}  // namespace
}  // namespace vormak::bench

int main(int argc, char** argv) {
  using namespace vormak::bench;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--stamp") return Stamp();
  if (args.size() >= 2 && args[0] == "--pty-run")
    return PtyRun(std::vector<std::string>(args.begin() + 1, args.end()));
  if (args.size() == 2 && args[0] == "--waker") return Waker(std::stod(args[1]));
  if (args.size() >= 3 && args[0] == "--watch") {
    std::vector<pid_t> pids;
    for (size_t i = 2; i < args.size(); ++i) pids.push_back(std::stoi(args[i]));
    return Watch(std::stod(args[1]), pids);
  }
  if (args.size() < 2) {
    std::fprintf(stderr,
                 "usage: scale_bench <n> <seconds> [--saver] [--every-slot] [--keys k]\n"
                 "                   [--depth 16|256|truecolor] [--floor | --keyfloor | --tmux]\n"
                 "                   [--after s]\n"
                 "       scale_bench --waker <seconds> | --watch <seconds> <pid>...\n");
    return 2;
  }
  bool saver = false, every_slot = false;
  int keys = 5;
  Kind kind = Kind::kLock;
  std::string depth = "256";
  double after = 0;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--saver") saver = true;
    if (args[i] == "--every-slot") every_slot = true;
    if (args[i] == "--floor") kind = Kind::kFloor;
    if (args[i] == "--keyfloor") kind = Kind::kKeyFloor;
    if (args[i] == "--tmux") kind = Kind::kTmux;
    if (args[i] == "--keys" && i + 1 < args.size()) keys = std::stoi(args[++i]);
    if (args[i] == "--depth" && i + 1 < args.size()) depth = args[++i];
    if (args[i] == "--after" && i + 1 < args.size()) after = std::stod(args[++i]);
  }
  const std::string self = std::filesystem::canonical("/proc/self/exe");
  return Scale(std::stoi(args[0]), std::stod(args[1]), saver, every_slot, keys, self, kind, depth,
               after);
}
