// Lines read from arbitrary file bytes until the end. AtEndOfFile must
// answer true exactly when the next ReadLine would fail with "Input past end
// of file", nothing else may fail on a plain file, and no line may hold what
// ends a line or the file: a NUL, a Ctrl-Z, or a carriage return that does
// not follow a lone line feed (only after one does a CR belong to the line,
// which is also the one way a CR LF pair can stand inside a line).
#include <cstdint>
#include <string>

#include "console/files.h"
#include "console/frame.h"
#include "support.h"

namespace vormak::fuzz {
namespace {

// A text never grows past 32,767 bytes; a longer line is its own failure.
constexpr size_t kLargestCase = 32'000;

void CheckLine(const Text& line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\0') Broken("NUL in a line", line);
    if (c == '\x1A') Broken("Ctrl-Z in a line", line);
    if (c == '\r' && (i == 0 || line[i - 1] != '\n'))
      Broken("CR in a line without a line feed before it", line);
  }
}

// Reads file 1 to its end; the number of lines read.
size_t ReadToTheEnd(Console& console, size_t size) {
  size_t lines = 0;
  for (;;) {
    const int16_t at_end = AtEndOfFile(console, 1);
    if (at_end != 0 && at_end != -1) Broken("AtEndOfFile neither -1 nor 0");
    bool raised = false;
    Text line;
    try {
      line = ReadLine(console, 1);
    } catch (const platform::ProgramExit&) {
      raised = true;
    }
    if (raised) {
      if (RecordedErrorCode(console) != 62) Broken("ReadLine failed, not with 62");
      if (at_end == 0) Broken("ReadLine past the end after AtEndOfFile false");
      return lines;
    }
    if (at_end != 0) Broken("ReadLine returned a line after AtEndOfFile true");
    CheckLine(line);
    // Every line but a last one without its end takes at least one byte.
    if (++lines > size + 1) Broken("more lines than bytes");
  }
}

}  // namespace
}  // namespace vormak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vormak;
  if (size > fuzz::kLargestCase) return 0;
  fuzz::CaseFolder::Write("LINES.TXT", data, size);
  fuzz::CaseMachine machine;
  machine.fake.output_is_console = false;
  Console& console = machine.console;
  const bool returned = fuzz::RunProgram(console, [&console, size] {
    OpenFile(console, "I", 1, "LINES.TXT");
    fuzz::ReadToTheEnd(console, size);
  });
  if (!returned) fuzz::Broken("a plain file failed other than at its end");
  return 0;
}
