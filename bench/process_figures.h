// What the kernel keeps about a running process, read from outside as
// root (a lock and the gate are not dumpable, so their /proc files are
// root's): the run time and wake-ups of every thread from schedstat, the
// private memory from smaps_rollup, and the figures over a stretch.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/pty_fleet.h"

namespace vormak::bench {

struct SchedSample {
  int64_t run_ns = 0;
  int64_t runs = 0;    // times on a CPU, preemptions included
  int64_t sleeps = 0;  // voluntary switches: each one ends in a wake-up
};

// Every living thread of the process.
inline SchedSample Sched(pid_t pid) {
  SchedSample s;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "schedstat");
    int64_t run = 0, wait = 0, slices = 0;
    if (in >> run >> wait >> slices) {
      s.run_ns += run;
      s.runs += slices;
    }
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with("voluntary_ctxt_switches:")) s.sleeps += std::stoll(line.substr(24));
  }
  return s;
}

// Private_Clean + Private_Dirty in kB.
inline long PrivateKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  long kb = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:"))
      kb += std::stol(line.substr(line.find(':') + 1));
  }
  return kb;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline SchedSample SchedOf(const std::vector<pid_t>& pids) {
  SchedSample sum;
  for (pid_t p : pids) {
    const SchedSample s = Sched(p);
    sum.run_ns += s.run_ns;
    sum.runs += s.runs;
    sum.sleeps += s.sleeps;
  }
  return sum;
}

// Each unit is one process, or a tmux server and its client together.
struct Watched {
  std::vector<std::vector<pid_t>> pids;
  std::vector<SchedSample> start, end;
  void Begin() {
    start.clear();
    for (const auto& unit : pids) start.push_back(SchedOf(unit));
  }
  void Finish() {
    end.clear();
    for (const auto& unit : pids) end.push_back(SchedOf(unit));
  }
  double CpuSeconds(size_t i) const { return double(end[i].run_ns - start[i].run_ns) / kNs; }
  int64_t Wakeups(size_t i) const { return end[i].sleeps - start[i].sleeps; }
  int64_t Runs(size_t i) const { return end[i].runs - start[i].runs; }
};

inline void PrintWatched(const std::string& prefix, const Watched& w, double seconds) {
  double cpu = 0;
  int64_t wakes = 0, runs = 0;
  for (size_t i = 0; i < w.pids.size(); ++i) {
    cpu += w.CpuSeconds(i);
    wakes += w.Wakeups(i);
    runs += w.Runs(i);
  }
  Print(prefix + "_seconds", seconds);
  Print(prefix + "_cpu_percent", 100.0 * cpu / seconds);
  Print(prefix + "_wakeups_per_second", double(wakes) / seconds);
  Print(prefix + "_runs_per_second", double(runs) / seconds);
  Print(prefix + "_us_per_wakeup", wakes > 0 ? 1e6 * cpu / double(wakes) : -1);
}

}  // namespace vormak::bench
