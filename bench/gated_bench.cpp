// Logins behind the gate beside locks run by hand, measured together from
// outside: a gated login keeps two programs waiting, the lock and the gate
// that serves it, and what the login costs is theirs together.
//
//   gated_bench <n> <seconds>
//       Lays out the gate's test world (tests/gate/support/gate_world.h:
//       the throwaway account with the setgid test gate as its login
//       shell, the gate's group and the lock's folder, under the root
//       folder fixed at build time) and starts n logins through it, each
//       `su -l` on a pseudo-terminal of its own as the gate's login tests
//       start one: su runs the gate, the gate starts the lock as the
//       account and stays to serve it. The gate runs the lock at the
//       default pass, sound off. Beside them, in the same run, n locks of
//       the same program, run by hand in folders of their own with the same
//       list and the same environment's settings. Every master is drained
//       through one epoll set, so no program blocks on a full terminal.
//       Once every lock shows its start-up screen, <seconds> of waiting are
//       measured for all at once, ending a second before the first lock's
//       idle limit (3,000 passes after its site line): the gated logins'
//       locks (gated_<n>_lock_), their gates (gated_<n>_gate_) and each
//       lock with its gate (gated_<n>_login_), and the locks by hand
//       (hand_<n>_), each as the share of a core and the wake-ups a second
//       of all n together, the CPU a wake-up, the median of the n shares
//       and wake-ups, and private memory (Private_Clean + Private_Dirty of
//       smaps_rollup, lock and gate added up for a login), median and most.
//
// Needs root: it adds the account, and the lock (not dumpable) and the
// setgid gate give their /proc files to root alone. The world is one for
// the machine -- the account, its group and the root folder are fixed at
// build time and shared with the gate's login tests of every tree built
// here -- so the program holds the machine's lock file (GATE_WORLD_LOCK)
// from before the world is laid out until it is removed; run under
// flock(1) on that file, it keeps the descriptor flock(1) handed down. The
// world and every program started are removed at the end, on failure and
// on SIGINT, SIGTERM or SIGHUP. Exit code 77, with the reason on standard
// error, when the world cannot be laid out here.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/process_figures.h"
#include "bench/pty_fleet.h"
#include "lock/layout.h"
#include "support/gate_world.h"

namespace vormak::bench {
namespace {

namespace fs = std::filesystem;
using gate_test::GateWorld;
using gate_test::ReadAll;
using gate_test::Real;
using gate_test::World;

constexpr int kWorldUnavailable = 77;
constexpr int64_t kIdleLimitNs =
    static_cast<int64_t>(lock::kIdleLimit) * lock::kDefaultPassMs * 1'000'000;
// As scale_bench: fifty passes, far more than a paced lock drifts from its
// slots in a minute.
constexpr int64_t kIdleLimitMarginNs = 1'000'000'000;
constexpr double kStartLimitSeconds = 120;

volatile sig_atomic_t g_stop = 0;

void Stop(int) { g_stop = 1; }

// Holds the machine's lock file until the program ends: a descriptor of it
// handed down by flock(1) holds it already (the lock belongs to the open
// file, shared across the fork), else the program takes it, waiting.
bool HoldMachineLock(const std::string& path) {
  const std::string real = Real(path);
  if (DIR* fds = opendir("/proc/self/fd")) {
    bool held = false;
    while (const dirent* entry = readdir(fds)) {
      char target[4096];
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<size_t>(n)) == real) held = true;
    }
    closedir(fds);
    if (held) return true;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::perror(path.c_str());
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  std::fprintf(stderr, "gated_bench: waiting for %s\n", path.c_str());
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR || g_stop) return false;
  }
  return true;
}

// The first process under root (root itself included) that runs exe, or 0.
pid_t Running(const std::vector<gate_test::ProcessInfo>& table, pid_t root,
              const std::string& exe) {
  std::vector<pid_t> frontier = {root};
  while (!frontier.empty()) {
    std::vector<pid_t> next;
    for (pid_t pid : frontier) {
      for (const gate_test::ProcessInfo& p : table) {
        if (p.pid == pid && p.exe == exe) return pid;
        if (p.parent == pid) next.push_back(p.pid);
      }
    }
    frontier = std::move(next);
  }
  return 0;
}

bool Alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

struct Unit {
  bool gated = false;
  int master = -1;
  pid_t pid = -1;  // su for a gated login, the lock itself for one by hand
  pid_t gate = 0;
  pid_t lock = 0;
  std::string tail;  // the last bytes read, for a text split across reads
  int64_t site_ns = -1;
};

class Fleet {
 public:
  explicit Fleet(const std::string& scratch) : scratch_(scratch) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
  }
  ~Fleet() {
    for (Unit& unit : units_)
      if (!unit.gated && unit.pid > 0) kill(unit.pid, SIGTERM);
    // A hang-up ends a gated login: the gate ends its lock and the login.
    for (Unit& unit : units_) close(unit.master);
    World().EndAccountProcesses();
    const int64_t until = MonotonicNs() + 5 * kNs;
    for (Unit& unit : units_) {
      while (unit.pid > 0 && waitpid(unit.pid, nullptr, WNOHANG) != unit.pid) {
        if (MonotonicNs() >= until) {
          kill(unit.pid, SIGKILL);
          waitpid(unit.pid, nullptr, 0);
          break;
        }
        usleep(10'000);
      }
      unit.pid = -1;
    }
    close(epoll_);
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  std::vector<Unit>& units() { return units_; }

  // A login through the gate, as the account's login shell under su.
  void StartGated() {
    Unit& unit = Add(true);
    unit.pid = SpawnOnPty(epoll_, Index(), unit.master, [] {
      setenv("TERM", "xterm-256color", 1);
      unsetenv("COLORTERM");
      execl("/usr/bin/su", "su", "-l", gate_test::kAccount, static_cast<char*>(nullptr));
    });
  }

  // The same lock by hand, in a folder of its own with this list, with the
  // settings the gate hands its lock.
  void StartByHand(const std::string& list) {
    Unit& unit = Add(false);
    const std::string dir = scratch_ + "/" + std::to_string(units_.size());
    fs::create_directories(dir);
    std::ofstream(dir + "/NMS.DEF", std::ios::binary) << list;
    const std::string lock = World().Path("bin/vormak");
    unit.pid = SpawnOnPty(epoll_, Index(), unit.master, [&] {
      if (chdir(dir.c_str()) != 0) return;
      setenv("TERM", "xterm-256color", 1);
      unsetenv("COLORTERM");
      unsetenv("VORMAK_COLORS");
      unsetenv("VORMAK_LAZY");
      unsetenv("COMSPEC");
      setenv("VORMAK_SOUND", "off", 1);
      setenv("VORMAK_PASS_MS", std::to_string(lock::kDefaultPassMs).c_str(), 1);
      execl(lock.c_str(), "vormak", static_cast<char*>(nullptr));
    });
    unit.lock = unit.pid;
  }

  void Drain(int timeout_ms) {
    int64_t now = -1;
    DrainReady(epoll_, timeout_ms, units_, [&](Unit& unit, const char* bytes, size_t got) {
      if (now < 0) now = MonotonicNs();
      unit.tail.append(bytes, got);
      if (unit.site_ns < 0 && unit.tail.find(gate_test::kSiteLine) != std::string::npos)
        unit.site_ns = now;
      if (unit.tail.size() > 64) unit.tail.erase(0, unit.tail.size() - 64);
    });
  }

 private:
  Unit& Add(bool gated) {
    units_.push_back(Unit{});
    units_.back().gated = gated;
    return units_.back();
  }
  uint32_t Index() const { return static_cast<uint32_t>(units_.size() - 1); }

  std::string scratch_;
  int epoll_ = -1;
  std::vector<Unit> units_;
};

// Drains until pred() holds, for at most seconds; false when it did not
// or the program was asked to stop.
bool DrainUntilOrStopped(Fleet& fleet, const auto& pred, double seconds) {
  return DrainUntil(
             fleet, [&] { return g_stop || pred(); }, seconds) &&
         !g_stop;
}

// Two sets of processes' figures over the same stretch, unit by unit.
Watched Joined(const Watched& a, const Watched& b) {
  Watched joined;
  for (size_t i = 0; i < a.pids.size(); ++i) {
    std::vector<pid_t> both = a.pids[i];
    both.insert(both.end(), b.pids[i].begin(), b.pids[i].end());
    joined.pids.push_back(both);
    auto add = [](SchedSample x, const SchedSample& y) {
      x.run_ns += y.run_ns;
      x.runs += y.runs;
      x.sleeps += y.sleeps;
      return x;
    };
    joined.start.push_back(add(a.start[i], b.start[i]));
    joined.end.push_back(add(a.end[i], b.end[i]));
  }
  return joined;
}

void PrintGroup(const std::string& prefix, const Watched& w, double seconds) {
  PrintWatched(prefix, w, seconds);
  std::vector<double> cpu, wakes, memory;
  for (size_t i = 0; i < w.pids.size(); ++i) {
    cpu.push_back(100.0 * w.CpuSeconds(i) / seconds);
    wakes.push_back(double(w.Wakeups(i)) / seconds);
    double kb = 0;
    for (pid_t pid : w.pids[i]) kb += double(PrivateKb(pid));
    memory.push_back(kb);
  }
  Print(prefix + "_cpu_percent_median", Median(cpu));
  Print(prefix + "_wakeups_per_second_median", Median(wakes));
  Print(prefix + "_private_kb_median", Median(memory));
  Print(prefix + "_private_kb_max", *std::max_element(memory.begin(), memory.end()));
}

int Measure(int n, double seconds) {
  const int64_t begun_ns = MonotonicNs();
  const std::string list = ReadAll(World().folder() + "/NMS.DEF");
  World().WriteSettings({"pass_ms = " + std::to_string(lock::kDefaultPassMs)});
  std::fprintf(stderr, "gated_bench: %d logins through the gate and %d locks by hand\n", n, n);
  Fleet fleet(fs::temp_directory_path() / ("vormak-gated-" + std::to_string(getpid())));
  // Alternately, so that neither kind starts in the other's quieter wake.
  for (int i = 0; i < n; ++i) {
    fleet.StartGated();
    fleet.StartByHand(list);
  }
  auto& units = fleet.units();
  const bool shown = DrainUntilOrStopped(
      fleet,
      [&] {
        return std::all_of(units.begin(), units.end(),
                           [](const Unit& u) { return u.site_ns >= 0; });
      },
      kStartLimitSeconds);
  if (!shown) {
    std::fprintf(stderr, "gated_bench: not every lock showed its start-up screen\n");
    return 1;
  }
  const std::vector<gate_test::ProcessInfo> table = gate_test::Processes();
  const std::string gate = Real(World().gate());
  const std::string lock = Real(World().Path("bin/vormak"));
  for (Unit& unit : units) {
    if (!unit.gated) continue;
    unit.gate = Running(table, unit.pid, gate);
    unit.lock = unit.gate > 0 ? Running(table, unit.gate, lock) : 0;
    if (unit.gate <= 0 || unit.lock <= 0) {
      std::fprintf(stderr,
                   "gated_bench: login %d shows a lock, but no gate and lock run under it\n",
                   unit.pid);
      return 1;
    }
  }
  // The last start-up screens settle; then the waiting is measured, ending
  // a margin before the first lock reaches its idle limit (its pass shows
  // the missing-saver notice, which is not waiting).
  if (!DrainUntilOrStopped(
          fleet, [] { return false; }, 1.0) &&
      g_stop)
    return 1;
  int64_t first_site = units.front().site_ns, last_site = first_site;
  for (const Unit& unit : units) {
    first_site = std::min(first_site, unit.site_ns);
    last_site = std::max(last_site, unit.site_ns);
  }
  const int64_t idle_limit_ns = first_site + kIdleLimitNs;
  const int64_t end_ns = std::min(MonotonicNs() + static_cast<int64_t>(seconds * kNs),
                                  idle_limit_ns - kIdleLimitMarginNs);
  if (end_ns <= MonotonicNs()) {
    std::fprintf(stderr, "gated_bench: the locks reached their idle limit before the window\n");
    return 1;
  }
  Watched locks, gates, by_hand;
  for (const Unit& unit : units) {
    if (unit.gated) {
      locks.pids.push_back({unit.lock});
      gates.pids.push_back({unit.gate});
    } else {
      by_hand.pids.push_back({unit.lock});
    }
  }
  locks.Begin();
  by_hand.Begin();
  gates.Begin();
  const int64_t start = MonotonicNs();
  // Every process that has run has run time: none means that its /proc
  // files could not be read, and its figures would read as zero. A waiting
  // gate shows no run time in the window either, so only the time before
  // it tells a file not read from a gate asleep.
  for (const Watched* w : {&locks, &gates, &by_hand}) {
    for (const SchedSample& sample : w->start) {
      if (sample.run_ns <= 0) {
        std::fprintf(stderr, "gated_bench: a lock's or a gate's /proc figures cannot be read\n");
        return 1;
      }
    }
  }
  DrainUntilOrStopped(
      fleet, [&] { return MonotonicNs() >= end_ns; }, seconds + 1);
  locks.Finish();
  by_hand.Finish();
  gates.Finish();
  const int64_t stop = MonotonicNs();
  if (g_stop) return 1;
  for (const Unit& unit : units) {
    if (!Alive(unit.lock) || (unit.gated && !Alive(unit.gate))) {
      std::fprintf(stderr, "gated_bench: a lock or a gate ended during the window\n");
      return 1;
    }
  }
  const double measured = double(stop - start) / kNs;
  const std::string g = "gated_" + std::to_string(n);
  const std::string h = "hand_" + std::to_string(n);
  Print(g + "_logins", n);
  Print(g + "_last_screen_at_seconds", double(last_site - begun_ns) / kNs);
  Print(g + "_window_from_seconds", double(start - begun_ns) / kNs);
  Print(g + "_window_to_seconds", double(stop - begun_ns) / kNs);
  Print(g + "_idle_limit_after_window_seconds", double(idle_limit_ns - stop) / kNs);
  PrintGroup(g + "_lock", locks, measured);
  PrintGroup(g + "_gate", gates, measured);
  PrintGroup(g + "_login", Joined(locks, gates), measured);
  PrintGroup(h, by_hand, measured);
  return 0;
}

// The world's end, also on the way out through exit(). The world is a
// static made before this is registered, so that it is still there when
// exit() calls it.
void RemoveWorld() { World().Destroy(); }

int Run(int n, double seconds) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = Stop;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
  if (geteuid() != 0) {
    std::fprintf(stderr, "gated_bench: needs root (the account, the /proc files of the lock)\n");
    return kWorldUnavailable;
  }
  // A pseudo-terminal a login and one a lock by hand, beside the machine's.
  const long ptys_free = std::stol("0" + ReadAll("/proc/sys/kernel/pty/max")) -
                         std::stol("0" + ReadAll("/proc/sys/kernel/pty/nr"));
  if (ptys_free < 2L * n + 16) {
    std::fprintf(stderr, "gated_bench: %d pseudo-terminals wanted, %ld free\n", 2 * n, ptys_free);
    return kWorldUnavailable;
  }
  RaiseFileLimit();
  if (!HoldMachineLock(GATE_WORLD_LOCK)) return 1;
  GateWorld& world = World();
  std::atexit(RemoveWorld);
  std::string why;
  const bool laid_out = world.Create(&why);
  if (!laid_out || ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed()) {
    std::fprintf(stderr, "gated_bench: the gate's world cannot be laid out: %s\n",
                 why.empty() ? "a file of it could not be given its owner" : why.c_str());
    world.Destroy();
    return kWorldUnavailable;
  }
  const int code = Measure(n, seconds);
  world.Destroy();
  return code;
}

}  // namespace
}  // namespace vormak::bench

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gated_bench <n> <seconds>\n");
    return 2;
  }
  const int n = std::atoi(argv[1]);
  const double seconds = std::atof(argv[2]);
  if (n < 1 || seconds <= 0) {
    std::fprintf(stderr, "gated_bench: n and seconds must be positive\n");
    return 2;
  }
  return vormak::bench::Run(n, seconds);
}
