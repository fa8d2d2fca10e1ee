#include "support/lock_run.h"

#include "console/frame.h"
#include "lock/lock.h"

namespace vormak::testing {

std::optional<int> LockRun::Run(int64_t limit_ns) {
  fake.time_limit_ns = limit_ns;
  try {
    StartProgram(fake, ResetLock);
    RunLock();
  } catch (const platform::ProgramExit& e) {
    return e.code;
  } catch (const platform::FakeTimeLimit&) {
    timed_out = true;
  }
  return std::nullopt;
}

void LockRun::WriteList(const std::string& site, const std::string& log_switch,
                        const std::vector<std::string>& entries) {
  std::string bytes = site + "\r\n" + log_switch + "\r\n";
  for (const auto& entry : entries) bytes += entry + "\r\n";
  dir.Write("NMS.DEF", bytes);
}

std::string RowBytes(const platform::Grid& grid, int row, int from, int to) {
  std::string bytes;
  for (int col = from; col <= to; ++col) bytes += static_cast<char>(grid.at(row, col).ch);
  return bytes;
}

}  // namespace vormak::testing
