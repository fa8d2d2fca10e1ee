// The access list NMS.DEF: line 1 the site line, line 2 the log switch, then
// up to 49 entry lines "name;code", upper-cased. The file is written by the
// separate setup program; the lock only reads it, once per start-up screen.
#include "shared/access_list.h"
#include "console/console.h"
#include "console/files.h"
#include "console/frame.h"
#include "lock/layout.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "shared/lock_files.h"
#include "toolkit/case.h"
#include "toolkit/probes.h"

namespace vormak::lock {

// The split the gate's reading of the list makes too.
void SplitEntry(const Text& raw, Text& name, Text& code) { shared::SplitEntry(raw, name, code); }

bool LockFileExists(Lock& lock, const Text& name) {
  int16_t exists = 0;
  FileExists(lock.console, JoinTexts(name, CharFromCode(0)), exists);
  return exists != 0;
}

namespace {

// The list as the gate read and judged it; the codes stay with the gate.
void LoadServedList(Lock& lock, platform::GateLink& gate) {
  const std::optional<shared::ServedList> list = gate.List();
  if (!list) GateEnded(lock);
  if (list->outcome == shared::ListOutcome::kMissing) {
    SoundBell(lock.console);
    ShowNotice(lock, " NMS.DEF not defined! Run VMKSETUP.EXE!");
    EndProgram(lock.console, kExitRefused);
  }
  if (list->outcome != shared::ListOutcome::kLoaded) {
    ShowNotice(lock, " NMS.DEF is unsafe! Run vormak --check.");
    EndProgram(lock.console, kExitRefused);
  }
  ShowNotice(lock, " Configuration File Read and Parsed.");
  LockState& s = lock.state;
  s.site_line = list->site_line;
  s.log_switch = list->log_on ? 1.0f : 0.0f;
  s.entry_count = list->entry_count;
  for (int i = 1; i <= s.entry_count; ++i) {
    s.names[i] = list->names[i];
    s.codes[i].clear();
    s.holds[i] = list->holds[i];
  }
  s.key_buffer.clear();
}

}  // namespace

void LoadAccessList(Lock& lock) {
  if (platform::GateLink* gate = lock.host.gate()) {
    LoadServedList(lock, *gate);
    return;
  }
  if (!LockFileExists(lock, Text(shared::kListFile))) {
    SoundBell(lock.console);
    ShowNotice(lock, " NMS.DEF not defined! Run VMKSETUP.EXE!");
    // Without a list nobody can be let in: the caller must not go on.
    EndProgram(lock.console, kExitRefused);
  }
  ShowNotice(lock, " Configuration File Read and Parsed.");
  ReadAccessList(lock, Text(shared::kListFile));
}

void ReadAccessList(Lock& lock, const Text& name) {
  LockState& s = lock.state;
  OpenFile(lock.console, "I", 1, name);
  s.site_line = ReadLine(lock.console, 1);
  if (TextLength(s.site_line) > kSiteLimit) s.site_line = LeftPart(s.site_line, kSiteLimit);
  s.log_switch = static_cast<float>(TextToNumber(ReadLine(lock.console, 1)));

  s.entry_count = 0;
  for (;;) {
    ++s.entry_count;
    if (s.entry_count == kListLimit) {
      CloseFile(lock.console, 1);
      s.entry_count = kEntryLimit;
      break;
    }
    Text& raw = s.raw_lines[s.entry_count];
    raw = ReadLine(lock.console, 1);
    UpperCaseInPlace(raw);
    if (AtEndOfFile(lock.console, 1) != 0) {
      CloseFile(lock.console, 1);
      break;
    }
  }
  for (int i = 1; i <= s.entry_count; ++i) {
    SplitEntry(s.raw_lines[i], s.names[i], s.codes[i]);
    s.holds[i] = !s.names[i].empty() || !s.codes[i].empty();
  }
  s.key_buffer.clear();
}

}  // namespace vormak::lock
