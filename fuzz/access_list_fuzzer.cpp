// The access list loaded from arbitrary bytes as NMS.DEF. A load either
// returns with a list the recognition loop can work with, or ends the
// program with the report of a file that ends too early (62), of a line too
// long for a text (14), or of a log switch line whose number overflows (6)
// or carries an unsuitable type mark (13). A crash, undefined behaviour,
// another error, a list outside its bounds or the file left open is a
// fault.
#include <algorithm>
#include <cstdint>

#include "console/files.h"
#include "console/frame.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "support.h"

namespace vormak::fuzz {
namespace {

void CheckList(const lock::LockState& s) {
  if (s.entry_count < 1 || s.entry_count > lock::kListLimit - 1)
    Broken("entry count out of 1 to 49");
  if (s.site_line.size() > 40) Broken("site line longer than 40", s.site_line);
  if (!s.key_buffer.empty()) Broken("key buffer not empty after the load");
  for (int i = 1; i <= lock::kListLimit; ++i) {
    const Text& raw = s.raw_lines[i];
    const Text& name = s.names[i];
    const Text& code = s.codes[i];
    if (i > s.entry_count) {
      if (!raw.empty() || !name.empty() || !code.empty())
        Broken("a slot past the entry count was filled", raw);
      continue;
    }
    if (std::any_of(raw.begin(), raw.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      Broken("entry line not upper-cased", raw);
    if (name.find(';') != Text::npos || code.find(';') != Text::npos)
      Broken("name or code holds a separator", raw);
    // The code is the tail of the line, the name the piece before it.
    if (code.size() > raw.size() || raw.compare(raw.size() - code.size(), code.size(), code) != 0)
      Broken("code is not the tail of its line", raw);
    if (name.size() + code.size() > raw.size()) Broken("name and code longer than their line", raw);
  }
}

}  // namespace
}  // namespace vormak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vormak;
  fuzz::CaseFolder::Write("NMS.DEF", data, size);
  fuzz::CaseMachine machine;
  lock::Lock context(machine.console);
  const bool loaded = fuzz::RunProgram(machine.console, [&context] {
    lock::LoadAccessList(context);
    fuzz::CheckList(context.state);
    // The file is closed before the load returns: its number is free.
    try {
      OpenFile(context.console, "I", 1, "NMS.DEF");
      CloseFile(context.console, 1);
    } catch (const platform::ProgramExit&) {
      fuzz::Broken("NMS.DEF left open by the load");
    }
  });
  if (!loaded) {
    const int code = RecordedErrorCode(machine.console);
    if (code != 62 && code != 14 && code != 6 && code != 13) {
      char what[64];
      std::snprintf(what, sizeof what, "load ended with error %d", code);
      fuzz::Broken(what);
    }
  }
  return 0;
}
