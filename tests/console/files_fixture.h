// What the text and file tests share besides their temporary folder (for
// the fake machine to serve files from): the error code an operation ends
// the program with.
#pragma once

#include "console/context.h"
#include "console/frame.h"
#include "platform/fake/fake_host.h"
#include "support/temp_folder.h"

namespace vormak::testing {

// The error code op ends the program with, 0 when it returns. Once an error
// is reported the program is over, so each error to look at needs its own
// StartProgram first.
template <class Op>
int RaisedError(const Console& console, Op&& op) {
  try {
    op();
  } catch (const platform::ProgramExit&) {
    return RecordedErrorCode(console);
  } catch (const platform::FakeTimeLimit&) {
    // The report waited for a key the script does not press.
    return RecordedErrorCode(console);
  }
  return 0;
}

// A fresh program on the console (which runs on fake), then the error op
// ends it with.
template <class Op>
int ErrorOnFreshStart(platform::FakeHost& fake, Console& console, Op&& op) {
  fake.output_is_console = false;  // the report then waits for no key
  StartProgram(console);
  return RaisedError(console, op);
}

}  // namespace vormak::testing
