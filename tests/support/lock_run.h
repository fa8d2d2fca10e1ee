// Fixtures for running the program on the fake machine: a temporary folder
// for its files, the fake host serving it, and a runner that starts the
// program, runs the lock and reports how it ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lock/state.h"
#include "platform/fake/fake_host.h"
#include "support/temp_folder.h"

namespace vormak::testing {

inline constexpr int64_t kMs = 1'000'000;
inline constexpr int64_t kSecond = 1'000 * kMs;
// One pass of the lock at its default pace.
inline constexpr int64_t kPass = 20 * kMs;

// Runs the whole program on a fake machine over a temporary folder.
struct LockRun {
  TempFolder dir;
  platform::FakeHost fake{dir.path()};
  // The console and the lock the run is given, their state readable by the
  // test.
  Console console{fake};
  lock::Lock lock{console};
  bool timed_out = false;

  // Starts the program and runs the lock until it ends or the virtual clock
  // passes limit_ns; the exit code, or nullopt on the time limit.
  std::optional<int> Run(int64_t limit_ns = 600 * kSecond);

  // Writes AccessList(site, log_switch, entries) as the folder's NMS.DEF.
  void WriteList(const std::string& site, const std::string& log_switch,
                 const std::vector<std::string>& entries);
};

// A grid row as the raw code page 437 bytes of its cells.
std::string RowBytes(const platform::Grid& grid, int row, int from = 1, int to = platform::kCols);
// The rows in which two grids differ, each as "row R: [a] vs [b]" on a line
// of its own; empty when they are the same.
std::string GridDifference(const platform::Grid& a, const platform::Grid& b);
// The attribute of one cell.
inline uint8_t AttrAt(const platform::Grid& grid, int row, int col) {
  return grid.at(row, col).attr;
}

}  // namespace vormak::testing
