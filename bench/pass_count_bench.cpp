// A driver for counting the instructions of idle name passes under
// callgrind: the program starts on the fake machine, gets an access list of
// the given size and a key buffer of the given length, and runs the given
// number of passes, the virtual clock moving one pass slot each time.
//
//   pass_count_bench <entries> <key buffer length> <passes>
//
// Run it once with the passes wanted and once with 0; the difference of the
// two instruction counts divided by the passes is the cost of one pass, with
// the program's start and end taken out. No key arrives, so nothing is ever
// recognised and the buffer keeps its length; the passes stay below the
// idle limit, so the screen saver is never looked for.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/frame.h"
#include "lock/pacing.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "platform/fake/fake_host.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pass_count_bench <entries> <key buffer length> <passes>\n");
    return 2;
  }
  const int entries = std::atoi(argv[1]);
  const int key_chars = std::atoi(argv[2]);
  const int passes = std::atoi(argv[3]);
  if (entries < 1 || entries >= vormak::lock::kListLimit || key_chars < 0 ||
      key_chars > vormak::lock::kKeyLimit || passes < 0 ||
      passes >= int(vormak::lock::kIdleLimit)) {
    std::fprintf(stderr, "pass_count_bench: out of range\n");
    return 2;
  }

  vormak::platform::FakeHost fake;
  vormak::Console console(fake);
  vormak::StartProgram(console);
  vormak::lock::Lock context(console);
  context.state.entry_count = entries;
  for (int i = 1; i <= entries; ++i) {
    context.state.names[i] = "USER" + std::to_string(i);
    context.state.codes[i] = "CODE";
  }
  context.state.key_buffer = std::string(size_t(key_chars), 'X');
  for (int pass = 0; pass < passes; ++pass) {
    if (vormak::lock::NamePass(context)) return 1;  // nothing may match
    fake.Advance(vormak::lock::kDefaultPassMs * 1'000'000);
  }
  return context.state.key_buffer.size() == size_t(key_chars) ? 0 : 1;
}
