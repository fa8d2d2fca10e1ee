// What the measuring programs that run the real lock on a pseudo-terminal
// share: a folder with an access list, the lock started there, and what the
// kernel says about the running process (CPU time, peak resident memory).
#pragma once

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/figures.h"
#include "e2e/support/lock_fixture.h"

namespace vormak::bench {

using Clock = std::chrono::steady_clock;
using e2e::kAccessList;
using e2e::kSiteLine;
using e2e::kStartLimit;
using e2e::milliseconds;

inline constexpr std::string_view kConfigNotice = "Configuration File Read and Parsed.";

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The lock in a folder of its own holding the access list. pass_ms < 0
// leaves the pacing at the lock's default. The colour depth is the one the
// terminal gets by default (xterm-256color: 256 colours) unless the
// measurement's own VORMAK_COLORS forces one.
struct LockOnTerminal {
  e2e::TempFolder dir;
  e2e::TerminalSession session;

  bool Start(int pass_ms = -1) {
    std::vector<std::string> env = {pass_ms < 0 ? "VORMAK_PASS_MS"
                                                : "VORMAK_PASS_MS=" + std::to_string(pass_ms)};
    const char* depth = std::getenv("VORMAK_COLORS");
    env.push_back(depth ? std::string("VORMAK_COLORS=") + depth : "VORMAK_COLORS");
    return e2e::StartLockWithList(session, dir, kAccessList, {.env = env});
  }

  // The start-up screen is complete once the site line, drawn last before
  // the first pass, is on the screen together with the list's notice.
  bool StartScreenShown() const {
    return session.ScreenContains(kSiteLine) && session.ScreenContains(kConfigNotice);
  }
  bool WaitForStartScreen() {
    return session.WaitFor([this] { return StartScreenShown(); }, kStartLimit);
  }
};

// utime + stime of the whole process (every thread, living or ended), in
// seconds; -1 when the process is gone. The lock is not dumpable, so these
// figures of its /proc files need root.
inline double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold blanks and parentheses: count fields from
  // the last ')'. utime and stime are fields 14 and 15, the 12th and 13th
  // after the state field.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int k = 1; k <= 13 && fields >> field; ++k) {
    if (k == 12) utime = std::stoll(field);
    if (k == 13) stime = std::stoll(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The scheduler's run time of every living thread of the process
// (/proc/<pid>/task/*/schedstat), in seconds to the nanosecond; -1 when
// the kernel does not keep it.
inline double ProcessRunSeconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  long long ns = 0;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
    long long run = 0;
    if (in >> run) {
      ns += run;
      found = true;
    }
  }
  closedir(dir);
  return found ? double(ns) / 1e9 : -1;
}

// The number of a "Name:  value" line of /proc/<pid>/status (memory in
// kB); -1 when missing.
inline long StatusValue(pid_t pid, std::string_view name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() &&
        line[name.size()] == ':')
      return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

}  // namespace vormak::bench
