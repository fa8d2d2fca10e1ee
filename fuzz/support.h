// What the fuzz targets share: a folder of their own for the files a case
// reads, a run of the program on the fake machine that tells a normal end
// (the program ended, an error report included) from a hang, and the way a
// broken promise is reported -- abort(), so that libFuzzer keeps the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "console/context.h"
#include "console/files.h"
#include "console/frame.h"
#include "platform/fake/fake_host.h"
#include "support/temp_folder.h"

namespace vormak::fuzz {

inline constexpr int64_t kSecondNs = 1'000'000'000;

// Prints what went wrong, with the bytes concerned as hex, and aborts.
[[noreturn]] inline void Broken(std::string_view what, std::string_view bytes = {}) {
  std::fprintf(stderr, "\n*** %.*s", static_cast<int>(what.size()), what.data());
  if (!bytes.empty()) {
    std::fprintf(stderr, " [");
    for (size_t i = 0; i < bytes.size() && i < 200; ++i)
      std::fprintf(stderr, "%s%02X", i ? " " : "", static_cast<unsigned char>(bytes[i]));
    std::fprintf(stderr, "%s]", bytes.size() > 200 ? " ..." : "");
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

// The folder the cases' files live in: made on first use under $TMPDIR and
// removed when the process ends normally.
class CaseFolder {
 public:
  static const std::string& Path() { return Folder().path(); }

  // Replaces the named file with the bytes.
  static void Write(const std::string& name, const uint8_t* data, size_t size) {
    if (!Folder().Write(name, {reinterpret_cast<const char*>(data), size}))
      Broken("cannot write the case file");
  }

 private:
  static const testing::TempFolder& Folder() {
    try {
      static const testing::TempFolder folder("vormak-fuzz");
      return folder;
    } catch (const std::exception&) {
      Broken("cannot make the case folder");
    }
  }
};

// A fake machine over the case folder. A report waits for a key on a
// console; the key is there long after any pause the report makes, and a
// wait past the limit is a hang, not an end.
struct CaseMachine {
  platform::FakeHost fake{CaseFolder::Path()};
  Console console{fake};
  CaseMachine() {
    fake.PressKey(13, 3600 * kSecondNs);
    fake.time_limit_ns = 7200 * kSecondNs;
  }
};

// Runs body on a freshly started program. True when body returned, false
// when the program ended (an error report is such an end). Whatever was
// left open is closed, so that a case never hands its files to the next.
template <class Body>
bool RunProgram(Console& console, Body&& body) {
  bool returned = false;
  try {
    StartProgram(console);
    body();
    returned = true;
  } catch (const platform::ProgramExit&) {
  } catch (const platform::FakeTimeLimit&) {
    Broken("the program waited for ever");
  }
  try {
    CloseAllFiles(console);
  } catch (const platform::ProgramExit&) {
  }
  return returned;
}

}  // namespace vormak::fuzz
