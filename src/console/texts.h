// Texts: counted byte strings of 0 to 32,767 bytes with value semantics, and
// the operations the lock builds its lines, keys and tail tests from.
#pragma once

#include <cstdint>
#include <string>

#include "console/errors.h"

namespace vormak {

using Text = std::string;

inline constexpr size_t kMaxTextLength = 32767;

enum class Order { kLess, kEqual, kGreater };

Text JoinTexts(const Text& a, const Text& b, Where where = Where::current());
Order CompareTexts(const Text& a, const Text& b);
Text CharFromCode(int code, Where where = Where::current());
int16_t TextLength(const Text& t);
Text LeftPart(const Text& t, int n, Where where = Where::current());
Text RightPart(const Text& t, int n, Where where = Where::current());
Text MidPart(const Text& t, int start, int n, Where where = Where::current());
Text RepeatChar(int n, int code, Where where = Where::current());
void ClearText(Text& t);
// FormatSingle: a sign position, no trailing blank (kept with the number
// formats in format.cpp).
Text NumberToText(float x);
// The value of the number at the start of t (0 when there is none);
// kTypeMismatch for an unsuitable type mark, kOverflow beyond the double
// range.
double TextToNumber(const Text& t, Where where = Where::current());

}  // namespace vormak
