#include "support/lock_run.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "console/frame.h"
#include "lock/lock.h"

namespace vormak::testing {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "vormak-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool TempDir::Exists(const std::string& name) const {
  return std::filesystem::exists(path_ + "/" + name);
}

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
  for (int col = from; col <= to; ++col)
    bytes += static_cast<char>(grid.at(row, col).ch);
  return bytes;
}

}  // namespace vormak::testing
