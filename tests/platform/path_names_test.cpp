// Paths taken apart and joined by their text give what the C++ file-system
// library gives for the same text, over the odd paths a command line can
// hold: doubled and trailing slashes, "." and ".." steps, the root alone.
#include "platform/posix/path_names.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace vormak::platform {
namespace {

namespace fs = std::filesystem;

// clang-format off
const char* const kPaths[] = {
    "", "/", "//", "///", "////", "//.", "//./a/..", ".", "..", "./", "../", "a", "a/", "a//", "/a", "//a", "/a/",
    "a/b", "a//b", "a/b/", "a/b//", "./a", "a/.", "a/./", "a/..", "a/../", "../a", "../..",
    "a/../..", "a/b/../../..", "/..", "/../a", "//../a", "/a/../..", "a/./../b", ".././..",
    "../a/../..", "a/../b/./c/", "x/NMS.DEF", "/srv/lock/./../lock//", ".hidden", "a/..b",
    "a/b..", "...", "a/.../b",
};
// clang-format on

TEST(PathNames, TakeAPathApartAsTheFileSystemLibraryDoes) {
  // The expected values are computed by std::filesystem from the same text, so a path added to
  // kPaths needs no answers written beside it.
  for (const char* text : kPaths) {
    const fs::path path(text);
    // A trailing slash leaves an empty name: "a/b/" comes apart as folder "a/b" and name "", and
    // "/" as "/" and "".
    EXPECT_EQ(FolderOf(text), path.parent_path().string()) << '"' << text << '"';
    EXPECT_EQ(NameOf(text), path.filename().string()) << '"' << text << '"';
  }
}

TEST(PathNames, JoinANameToAFolderInNormalFormAsTheFileSystemLibraryDoes) {
  for (const char* text : kPaths) {
    for (const char* name : {"NMS.DEF", "a"}) {
      // Normal form comes from the text alone: "a/b/../../.." with "a" gives "../a", while "/.."
      // with "a" gives "/a", as nothing lies above the root.
      EXPECT_EQ(NormalPathIn(text, name), (fs::path(text) / name).lexically_normal().string())
          << '"' << text << "\" and " << name;
    }
  }
}

TEST(PathNames, ResolveLinksAndStepsOnTheDiskAndTellFoldersFromFiles) {
  vormak::testing::TempFolder dir{"vormak-paths"};
  fs::create_directories(dir / "real/inner");
  // A path through the link must come back with real in its place, so link/inner/.. resolves to
  // the folder real.
  fs::create_directory_symlink(dir / "real", dir / "link");
  ASSERT_TRUE(dir.Write("real/file", ""));
  const std::string base = dir.path();
  struct Case {
    std::string path;
    bool folder;
  };
  const Case cases[] = {
      {base + "/link", true},          {base + "/link/inner/..", true},
      {base + "/link/./inner/", true}, {base + "/link/file", false},
      {base + "/missing", false},      {base + "/link/missing/..", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsFolder(c.path), c.folder) << c.path;
    std::error_code error;
    // With an error code, canonical reports a missing path instead of throwing. The steps must
    // exist on the disk, so link/missing/.. fails although its text reduces to link.
    const fs::path canonical = fs::canonical(c.path, error);
    const std::optional<std::string> real = RealPathOf(c.path);
    EXPECT_EQ(real.has_value(), !error) << c.path;
    // EXPECT_EQ above lets the test go on after a failure, so an empty result must be kept from
    // the dereference.
    if (real) {
      EXPECT_EQ(*real, canonical.string()) << c.path;
    }
  }
}

}  // namespace
}  // namespace vormak::platform
