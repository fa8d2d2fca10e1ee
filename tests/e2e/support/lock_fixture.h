// What the end-to-end tests and the terminal benchmarks share about the lock
// they start: how long they wait for it, the pass length that brings the
// screen saver within seconds, the access lists, the prompts, and starting
// the lock in a folder of its own over one of the lists. Where the lock's
// lines stand is the lock's own layout.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "e2e/support/expected_screen.h"
#include "e2e/support/terminal_session.h"
#include "lock/layout.h"
#include "support/access_list.h"

namespace vormak::e2e {

// For the start-up screen, and for any other point a test waits for after
// a key or a signal.
inline constexpr milliseconds kStartLimit{10'000};
// For the lock's end after the last key or signal.
inline constexpr milliseconds kEndLimit{5'000};
// For the screen saver: 3,000 passes of 1 ms, with the start-up screen
// before them and the saver's own start after them.
inline constexpr milliseconds kIdleLimit{30'000};

// The environment entry for passes of 1 ms instead of the paced default.
inline const std::string kShortPasses = "VORMAK_PASS_MS=1";

using testing::AccessList;

// The list most tests start the lock over: ALICE with code 1234, no log.
inline constexpr std::string_view kSiteLine = "Test Site";
inline const std::string kAccessList = AccessList(kSiteLine, "0", {"ALICE;1234"});
// A list that ends before its first entry line: the third read fails, and
// the lock reports the error.
inline const std::string kShortList = AccessList(kSiteLine, "0", {});
// The same entry under the golden screen's site line, for the tests that
// compare the start-up screen with it.
inline const std::string kGoldenList = AccessList(kGoldenSite, "0", {"ALICE;1234"});

// What the lock shows while it waits for a name, for a code, and for a key
// after an error report.
inline constexpr std::string_view kNamePrompt = "Please Enter Your Name";
inline constexpr std::string_view kCodePrompt = "Please Enter Your Access Code";
inline constexpr std::string_view kWaitPrompt = "Hit any key to return to system";

// Writes list as the access list of dir (none when empty) and starts the
// lock there with options; false when either fails.
inline bool StartLockWithList(TerminalSession& session, const TempFolder& dir,
                              std::string_view list, SessionOptions options = {}) {
  if (!list.empty() && !dir.Write("NMS.DEF", list)) return false;
  options.dir = dir.path();
  return session.Start(options);
}

}  // namespace vormak::e2e
