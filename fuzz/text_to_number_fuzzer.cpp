// TextToNumber over arbitrary texts. It either gives a finite value (a value
// past the double range is "Overflow", never an infinity or a NaN) or fails
// with "Overflow" (6) or "Type mismatch" (13); nothing else. Leading blanks
// are skipped, so a blank put in front changes neither the value nor the
// failure, and a plain run of up to 15 digits is read exactly.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "console/frame.h"
#include "console/texts.h"
#include "support.h"

namespace vormak::fuzz {
namespace {

struct Outcome {
  bool returned = false;
  double value = 0;
  int error = 0;
};

Outcome Convert(const Text& text) {
  CaseMachine machine;
  machine.fake.output_is_console = false;
  Outcome out;
  out.returned = RunProgram(machine.console, [&] { out.value = TextToNumber(text); });
  if (!out.returned) out.error = RecordedErrorCode(machine.console);
  return out;
}

bool AllDigits(const Text& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace
}  // namespace vormak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vormak;
  if (size >= kMaxTextLength) return 0;
  const Text text(reinterpret_cast<const char*>(data), size);
  const fuzz::Outcome plain = fuzz::Convert(text);
  if (plain.returned && !std::isfinite(plain.value))
    fuzz::Broken("TextToNumber gave a value that is not finite", text);
  if (!plain.returned && plain.error != 6 && plain.error != 13)
    fuzz::Broken("TextToNumber failed, not with 6 or 13", text);

  const fuzz::Outcome blank = fuzz::Convert(" " + text);
  if (blank.returned != plain.returned || blank.error != plain.error ||
      std::memcmp(&blank.value, &plain.value, sizeof plain.value) != 0)
    fuzz::Broken("a leading blank changed the outcome", text);

  if (size <= 15 && fuzz::AllDigits(text) && (!plain.returned || plain.value != std::stod(text)))
    fuzz::Broken("a run of digits was not read exactly", text);
  return 0;
}
