// What the text and file tests share: a scratch folder for the fake machine
// to serve files from, byte-exact file contents, and the error code an
// operation ends the program with.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/frame.h"
#include "platform/fake/fake_host.h"

namespace vormak::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vormak-files-XXXXXX")
            .string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }

  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(
        std::filesystem::path(*this / name).parent_path());
    std::ofstream(*this / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in),
            std::istreambuf_iterator<char>()};
  }
  bool Has(const std::string& name) const {
    return std::filesystem::exists(*this / name);
  }

 private:
  std::string path_;
};

// The error code op ends the program with, 0 when it returns. Once an error
// is reported the program is over, so each error to look at needs its own
// StartProgram first.
template <class Op>
int RaisedError(Op&& op) {
  try {
    op();
  } catch (const platform::ProgramExit&) {
    return RecordedErrorCode();
  } catch (const platform::FakeTimeLimit&) {
    // The report waited for a key the script does not press.
    return RecordedErrorCode();
  }
  return 0;
}

// A fresh program on fake, then the error op ends it with.
template <class Op>
int ErrorOnFreshStart(platform::FakeHost& fake, Op&& op) {
  fake.output_is_console = false;  // the report then waits for no key
  StartProgram(fake);
  return RaisedError(op);
}

}  // namespace vormak::testing
