// Recognition: every pass polls one key, upper-cases it and appends it to the
// key buffer; the phase ends when the tail of the buffer equals a listed name
// (name phase) or the matched entry's code (code phase). Nothing typed is
// echoed and nothing is ever removed from the buffer except by emptying it.
#include "console/console.h"
#include "console/errors.h"
#include "console/files.h"
#include "console/frame.h"
#include "console/keyboard.h"
#include "console/tones.h"
#include "lock/layout.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "shared/clock_texts.h"
#include "shared/lock_files.h"
#include "toolkit/case.h"

namespace vormak::lock {

namespace {

// The pause between the grant line and the cleared screen, in which nothing
// is read: long enough to be seen.
constexpr int64_t kGrantPauseNs = 1'000'000'000;

}  // namespace

void GateEnded(Lock& lock) { EndProgram(lock.console, kExitRefused); }

void PollKey(Lock& lock) {
  LockState& s = lock.state;
  Text key = GetPendingKey(lock.console);
  // Most passes find no key, and nothing then changes.
  if (key.empty()) return;
  UpperCaseInPlace(key);
  s.key_buffer += key;
  // A buffer that outgrows the limit is emptied whole, the new key with it.
  if (TextLength(s.key_buffer) > kKeyLimit) s.key_buffer.clear();
}

bool TailMatches(Lock& lock, const Text& t) {
  const Text& buffer = lock.state.key_buffer;
  const int n = TextLength(t);
  if (n > TextLength(buffer)) return false;
  return CompareTexts(RightPart(buffer, n), t) == Order::kEqual;
}

bool NamePass(Lock& lock, int64_t slots) {
  LockState& s = lock.state;
  PollKey(lock);
  for (int i = 1; i <= s.entry_count; ++i) {
    if (SlotHoldsEntry(s, i) && TailMatches(lock, s.names[i])) {
      PlayTone(lock.console, 7000, 1);
      s.matched_entry = i;
      return true;
    }
  }
  CountIdlePass(lock, slots);
  return false;
}

void BeginCodePhase(Lock& lock) {
  LockState& s = lock.state;
  SetTextColors(lock.console, kPromptColours.foreground, kPromptColours.background);
  MoveCursor(lock.console, kPrompt.row, kPrompt.column);
  PrintText(lock.console, "  || Please Enter Your Access Code ||", true);
  s.idle_counter = 0;
  s.key_buffer.clear();
  if (platform::GateLink* gate = lock.host.gate()) {
    // Behind the gate the code is the gate's to test; an empty one is
    // granted at once, as the tail test of an empty buffer would.
    const std::optional<bool> empty_code = gate->EnterCodePhase(s.matched_entry);
    if (!empty_code) GateEnded(lock);
    s.code_matches = *empty_code;
  }
  ShowNotice(lock, " Name Recognized. Please Enter Your Access Code.");
  WipeGauge(lock);
  DrawGaugeTrack(lock);
}

bool CodePass(Lock& lock, int64_t slots, bool take_key) {
  LockState& s = lock.state;
  platform::GateLink* gate = lock.host.gate();
  const Text before = gate != nullptr ? s.key_buffer : Text();
  if (take_key) PollKey(lock);
  if (gate != nullptr) {
    // The buffer changed by a key: the gate judges it (at the key's turn).
    if (s.key_buffer != before) {
      const std::optional<bool> verdict = gate->Judge(s.key_buffer);
      if (!verdict) GateEnded(lock);
      s.code_matches = *verdict;
    }
    if (s.code_matches) return true;
  } else if (TailMatches(lock, s.codes[s.matched_entry])) {
    return true;
  }
  CountIdlePass(lock, slots);
  return false;
}

Text GrantLine(Lock& lock, int entry) {
  return shared::GrantLineOf(lock.state.names[entry], TimeText(lock.host.clock()),
                             DateText(lock.host.clock()), NumberToText(lock.state.percentage));
}

void GrantAccess(Lock& lock, int entry) {
  PlayTone(lock.console, 7000, 2);
  // The grant line stands where the notices do, in their colours; it
  // carries its own small square.
  SetTextColors(lock.console, kStatusColours.foreground, kStatusColours.background);
  MoveCursor(lock.console, kStatusLine.row, kStatusLine.column);
  auto& host = lock.host;
  if (platform::GateLink* gate = host.gate()) {
    // Behind the gate the line and its log are the gate's: it logs the line
    // it built and the lock shows it, or the failure as a file error.
    const std::optional<shared::GrantAnswer> answer =
        gate->Grant(NumberToText(lock.state.percentage));
    if (!answer) GateEnded(lock);
    PrintText(lock.console, answer->line, true);
    host.screen().Present();
    if (answer->append_error != 0) RaiseError(AppendErrorFor(answer->append_error));
  } else {
    const Text line = GrantLine(lock, entry);
    PrintText(lock.console, line, true);
    // Shown before it is logged: the append waits for the disk, and the
    // last key of the code should reach the screen as fast as any other.
    host.screen().Present();
    if (lock.state.log_switch == 1.0f) {
      OpenFile(lock.console, "A", 1, Text(shared::kLogFile));
      WriteLine(lock.console, 1, line);
      CloseFile(lock.console, 1);
    }
  }
  host.clock().SleepUntil(host.clock().MonotonicNs() + kGrantPauseNs);
  SetTextColors(lock.console, 7, 0);
  ClearScreen(lock.console);
  EndProgram(lock.console, kExitGranted);
}

}  // namespace vormak::lock
