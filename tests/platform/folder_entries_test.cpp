// Folder entries read a buffer at a time: a folder far larger than one
// buffer is listed whole, each name once and unclipped.
#include "platform/posix/folder_entries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace vormak::platform {
namespace {

TEST(FolderEntries, ListEveryNameOnceBeyondOneBuffer) {
  vormak::testing::TempFolder dir{"vormak-entries"};
  std::map<std::string, int> seen;
  for (int i = 0; i < 300; ++i) {
    // Names of every length up to the longest a file system takes.
    const std::string name = std::to_string(i) + std::string(static_cast<size_t>(i % 250), 'n');
    seen[name] = 0;
    const int fd = open((dir / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << name;
    close(fd);
  }
  const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int strangers = 0;
  EXPECT_TRUE(ReadFolderEntries(fd, [&](std::string_view name) {
    const auto found = seen.find(std::string(name));
    if (found == seen.end()) {
      ++strangers;
    } else {
      ++found->second;
    }
  }));
  close(fd);
  EXPECT_EQ(strangers, 0);  // no "." or "..", no name cut short
  for (const auto& [name, times] : seen) EXPECT_EQ(times, 1) << name;
}

TEST(FolderEntries, FailWithTheReasonOnWhatIsNoFolder) {
  vormak::testing::TempFolder dir{"vormak-entries"};
  const int fd = open((dir / "file").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  bool called = false;
  errno = 0;
  EXPECT_FALSE(ReadFolderEntries(fd, [&](std::string_view) { called = true; }));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_FALSE(called);
  close(fd);
}

}  // namespace
}  // namespace vormak::platform
