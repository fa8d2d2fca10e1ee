// A folder of its own under the system's temporary folder ($TMPDIR, else
// /tmp) for one test, fuzz run or measurement, removed with everything in it
// at the end -- even what a test made read-only or unreadable on the way.
//
// Header-only, so that the fuzz build, which compiles with another compiler
// and links none of the test libraries, uses it too.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace vormak::testing {

class TempFolder {
 public:
  // The folder is named stem-XXXXXX; throws when it cannot be made.
  explicit TempFolder(std::string_view stem = "vormak-test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a temporary folder from " + pattern);
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    GiveBack(path_);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of a name inside the folder.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Replaces the named file with bytes, making the folders on its way.
  // False when the bytes could not all be written.
  bool Write(std::string_view name, std::string_view bytes) const {
    const std::string path = *this / name;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
  }
  // The named file's bytes; empty when it is missing or cannot be read.
  std::string Read(std::string_view name) const {
    std::ifstream in(*this / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool Has(std::string_view name) const {
    std::error_code ignored;
    return std::filesystem::exists(*this / name, ignored);
  }

 private:
  // Makes every folder in the tree the owner's to list and empty again, so
  // that removing it cannot stop at one a test locked.
  static void GiveBack(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code ignored;
      if (it->symlink_status(ignored).type() == fs::file_type::directory) GiveBack(it->path());
    }
  }

  std::string path_;
};

}  // namespace vormak::testing
