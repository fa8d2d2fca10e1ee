#include "console/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/context.h"
#include "console/files.h"
#include "console/frame.h"
#include "platform/fake/fake_host.h"

namespace vormak {
namespace {

using platform::FakeHost;
using platform::ProgramExit;

// Run before any test of this program starts one, as death tests run first.
TEST(ErrorsDeathTest, NothingStartedFailsLoudlyInsteadOfFollowingANullHost) {
  EXPECT_DEATH(RaiseError(kOverflow), "error 6 raised before the program started");
}

// The report belongs to the console that started the program: once that
// console is gone, a raise finds no report left to reach, rather than one
// that prints on a console and a host that no longer exist.
TEST(ErrorsDeathTest, AConsoleThatIsGoneTakesItsReportWithIt) {
  EXPECT_DEATH(
      {
        {
          FakeHost fake;
          Console console(fake);
          StartProgram(console);
        }
        RaiseError(kOverflow);
      },
      "error 6 raised before the program started");
}

struct Taken {
  int code;
};

// A caller that takes errors itself sees each one thrown back to it, with
// nothing reported or recorded; the scope's end gives raises back to the
// handler that was there before, inner scopes first.
TEST(ScopedErrorHandler, TakesRaisedErrorsForItsScopeThenGivesThemBack) {
  FakeHost fake;
  Console console(fake);
  fake.output_is_console = false;
  StartProgram(console);
  std::vector<int> outer_codes;
  {
    ScopedErrorHandler outer([](int code, const Where&) { throw Taken{code}; });
    try {
      ScopedErrorHandler inner([](int code, const Where&) { throw Taken{code + 1000}; });
      OpenFile(console, "I", 1, "MISSING.TXT");
    } catch (const Taken& taken) {
      outer_codes.push_back(taken.code);
    }
    try {
      CharFromCode(256);
    } catch (const Taken& taken) {
      outer_codes.push_back(taken.code);
    }
  }
  EXPECT_EQ(outer_codes, (std::vector<int>{1000 + kFileNotFound, kIllegalFunctionCall}));
  EXPECT_EQ(RecordedErrorCode(console), 0);
  EXPECT_EQ(fake.output, "");

  int exit_code = -1;
  try {
    RaiseError(kDiskFull);
  } catch (const ProgramExit& e) {
    exit_code = e.code;
  }
  EXPECT_EQ(exit_code, kExitRefused);
  EXPECT_EQ(RecordedErrorCode(console), kDiskFull);
  EXPECT_NE(fake.output.find("Disk full in module"), std::string::npos);
}

}  // namespace
}  // namespace vormak
