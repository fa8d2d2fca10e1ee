// FormatSingle over every class of single-precision bit pattern (zeros,
// subnormals, normals, infinities, NaNs of either sign), the value taken
// straight from the input's first four bytes. Every text is at most 15
// characters and starts with its sign position. For finite values the sign
// is "-" exactly for a negative value, the digits are at most seven, there
// is no trailing blank, and the text reads back within half a unit of the
// seventh significant digit.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/texts.h"
#include "support.h"

namespace vormak::fuzz {
namespace {

// Rounding to 7 significant digits moves a value by at most half a unit of
// the seventh digit, 5e-7 of the value; the first rounding to 16 digits adds
// a hair more.
constexpr double kRelativeError = 5.000001e-7;

void CheckFinite(float x, const Text& text) {
  if ((text[0] == '-') != (x < 0)) Broken("sign position wrong", text);
  if (x == 0 && text != " 0") Broken("zero not shown as \" 0\"", text);
  if (text.size() < 2 || text.back() == ' ') Broken("no digits or a trailing blank", text);
  int digits = 0;
  bool in_exponent = false;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 'E')
      in_exponent = true;
    else if (c >= '0' && c <= '9')
      digits += in_exponent ? 0 : 1;
    else if (c != '.' && !(in_exponent && (c == '+' || c == '-')))
      Broken("stray character", text);
  }
  if (digits < 1 || digits > 7) Broken("not 1 to 7 digits", text);

  const std::string number = text.substr(text[0] == '-' ? 0 : 1);
  char* end = nullptr;
  const double back = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size()) Broken("does not read back", text);
  const double exact = x;
  if (std::fabs(back - exact) > kRelativeError * std::fabs(exact))
    Broken("reads back too far from the value", text);
}

}  // namespace
}  // namespace vormak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vormak;
  uint32_t bits = 0;
  std::memcpy(&bits, data, size < sizeof bits ? size : sizeof bits);
  const float x = std::bit_cast<float>(bits);

  fuzz::CaseMachine machine;
  Text text, as_number;
  const bool returned = fuzz::RunProgram(machine.console, [&] {
    text = FormatSingle(x);
    as_number = NumberToText(x);
  });
  if (!returned) fuzz::Broken("formatting a number ended the program");
  if (text.empty() || text.size() > 15) fuzz::Broken("not 1 to 15 characters", text);
  if (text[0] != ' ' && text[0] != '-') fuzz::Broken("no sign position", text);
  if (as_number != text) fuzz::Broken("NumberToText differs from FormatSingle", text);
  if (std::isfinite(x)) fuzz::CheckFinite(x, text);
  return 0;
}
