// The real file system over a folder with a log of the calls made
// ("opened" for each handle handed out) and, on demand, a failure of one
// kind of call with a chosen errno -- for the tests of what the program makes
// of a host that fails. The kinds: list, open-r, open-w, open-rw, create,
// read, write, size, lock, sync, close; "short" makes every write put down
// half of what it is given (rounded up). Folders held open for a lookup are logged apart
// ("folder", "close-folder") and never fail, so that "opened" and "close"
// count the files' own handles.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace vormak::testing {

class FaultyFiles : public platform::PosixFileSystem {
 public:
  explicit FaultyFiles(const std::string& root, std::map<std::string, int> failing = {})
      : PosixFileSystem(root), faults(std::move(failing)) {}

  std::vector<std::string> calls;
  // The errno each kind of call fails with from now on; 0 or absent: none.
  std::map<std::string, int> faults;

  int OpenFolder(const std::string& path, int& err) override {
    const int handle = PosixFileSystem::OpenFolder(path, err);
    if (handle >= 0) {
      calls.emplace_back("folder");
      folders_.insert(handle);
    }
    return handle;
  }
  bool ListFolder(int folder, std::vector<std::string>& names, int& err) override {
    if (Fails("list", err)) return false;
    return PosixFileSystem::ListFolder(folder, names, err);
  }
  int OpenInFolder(int folder, const std::string& name, Access access, Creation creation,
                   platform::FileStatus& opened, int& err) override {
    const char* kind = creation == Creation::kNewOnly ? "create"
                       : access == Access::kRead      ? "open-r"
                       : access == Access::kWrite     ? "open-w"
                                                      : "open-rw";
    if (Fails(kind, err)) return -1;
    const int handle = PosixFileSystem::OpenInFolder(folder, name, access, creation, opened, err);
    if (handle >= 0) calls.emplace_back("opened");
    return handle;
  }
  long Read(int handle, void* buffer, size_t count, int& err) override {
    if (Fails("read", err)) return -1;
    return PosixFileSystem::Read(handle, buffer, count, err);
  }
  long Write(int handle, const void* buffer, size_t count, int& err) override {
    if (Fails("write", err)) return -1;
    if (faults.contains("short")) count = (count + 1) / 2;
    return PosixFileSystem::Write(handle, buffer, count, err);
  }
  int64_t Size(int handle, int& err) override {
    if (Fails("size", err)) return -1;
    return PosixFileSystem::Size(handle, err);
  }
  bool TryLockExclusive(int handle, int& err) override {
    if (Fails("lock", err)) return false;
    return PosixFileSystem::TryLockExclusive(handle, err);
  }
  bool Sync(int handle, int& err) override {
    if (Fails("sync", err)) return false;
    return PosixFileSystem::Sync(handle, err);
  }
  bool Close(int handle, int& err) override {
    if (folders_.erase(handle) > 0) {
      calls.emplace_back("close-folder");
      return PosixFileSystem::Close(handle, err);
    }
    // The handle goes in any case, as a real failing close leaves it.
    PosixFileSystem::Close(handle, err);
    return !Fails("close", err);
  }

 private:
  std::set<int> folders_;

  bool Fails(const char* kind, int& err) {
    calls.emplace_back(kind);
    const auto it = faults.find(kind);
    if (it == faults.end() || it->second == 0) return false;
    err = it->second;
    return true;
  }
};

}  // namespace vormak::testing
