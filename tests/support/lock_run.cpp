/*
 * Runs the lock on the fake machine until an exception ends it, and turns that into an exit code
 * or a time-out. The helpers write the list the lock reads and tell in which rows two grids
 * differ.
 */
#include "support/lock_run.h"

#include "console/frame.h"
#include "lock/lock.h"
#include "support/access_list.h"

namespace vormak::testing {

std::optional<int> LockRun::Run(int64_t limit_ns) {
  fake.time_limit_ns = limit_ns;
  try {
    StartProgram(console, [this] { ResetLock(lock); });
    RunLock(lock);
  } catch (const platform::ProgramExit& e) {
    return e.code;
  } catch (const platform::FakeTimeLimit&) {
    timed_out = true;
  }
  // Reached after the time limit, with timed_out set, or if RunLock simply returns.
  return std::nullopt;
}

void LockRun::WriteList(const std::string& site, const std::string& log_switch,
                        const std::vector<std::string>& entries) {
  dir.Write("NMS.DEF", AccessList(site, log_switch, entries));
}

std::string RowBytes(const platform::Grid& grid, int row, int from, int to) {
  std::string bytes;
  for (int col = from; col <= to; ++col) bytes += static_cast<char>(grid.at(row, col).ch);
  return bytes;
}

std::string GridDifference(const platform::Grid& a, const platform::Grid& b) {
  std::string rows;
  for (int r = 1; r <= platform::kRows; ++r) {
    bool same = true;
    for (int c = 1; c <= platform::kCols; ++c) same &= a.at(r, c) == b.at(r, c);
    // The brackets show the characters only, so a difference in attributes has to be looked up
    // with AttrAt.
    if (!same)
      rows +=
          "row " + std::to_string(r) + ": [" + RowBytes(a, r) + "] vs [" + RowBytes(b, r) + "]\n";
  }
  return rows;
}

}  // namespace vormak::testing
