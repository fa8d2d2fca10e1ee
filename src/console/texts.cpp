// Text operations. A text is a std::string of at most kMaxTextLength bytes;
// every operation that could build a longer one refuses: joining raises
// "Illegal function call" as the lock's callers expect, anything else that
// would need more room raises "Out of string space". Positions and
// counts are the caller's ints, checked before any byte is touched, so a bad
// argument never yields a partial result.
#include "console/texts.h"

#include <algorithm>
#include <cstring>

#include "console/errors.h"

namespace vormak {

namespace {

// n bytes of t from offset, n already limited to what t holds.
Text Slice(const Text& t, size_t offset, size_t n, const Where& where) {
  if (n > kMaxTextLength) RaiseError(kOutOfStringSpace, where);
  return t.substr(offset, n);
}

}  // namespace

Text JoinTexts(const Text& a, const Text& b, Where where) {
  if (a.size() + b.size() > kMaxTextLength) RaiseError(kIllegalFunctionCall, where);
  Text joined;
  joined.reserve(a.size() + b.size());
  joined.append(a).append(b);
  return joined;
}

Order CompareTexts(const Text& a, const Text& b) {
  // Bytes compare as unsigned values: code 254 sorts after "A".
  const size_t common = std::min(a.size(), b.size());
  const int c = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (c < 0) return Order::kLess;
  if (c > 0) return Order::kGreater;
  if (a.size() < b.size()) return Order::kLess;
  if (a.size() > b.size()) return Order::kGreater;
  return Order::kEqual;
}

Text CharFromCode(int code, Where where) {
  if (code < 0 || code > 255) RaiseError(kIllegalFunctionCall, where);
  return Text(1, static_cast<char>(static_cast<unsigned char>(code)));
}

int16_t TextLength(const Text& t) {
  // No operation here builds a longer text; saturate rather than wrap to a
  // negative length if one arrives from elsewhere.
  return static_cast<int16_t>(std::min(t.size(), kMaxTextLength));
}

Text LeftPart(const Text& t, int n, Where where) {
  if (n < 0) RaiseError(kIllegalFunctionCall, where);
  return Slice(t, 0, std::min(static_cast<size_t>(n), t.size()), where);
}

Text RightPart(const Text& t, int n, Where where) {
  if (n < 0) RaiseError(kIllegalFunctionCall, where);
  const size_t count = std::min(static_cast<size_t>(n), t.size());
  return Slice(t, t.size() - count, count, where);
}

Text MidPart(const Text& t, int start, int n, Where where) {
  if (start < 1 || n < 0) RaiseError(kIllegalFunctionCall, where);
  const size_t from = static_cast<size_t>(start) - 1;
  if (from >= t.size()) return Text();
  return Slice(t, from, std::min(static_cast<size_t>(n), t.size() - from), where);
}

Text RepeatChar(int n, int code, Where where) {
  if (n < 0) RaiseError(kIllegalFunctionCall, where);
  if (static_cast<size_t>(n) > kMaxTextLength) RaiseError(kOutOfStringSpace, where);
  // Only the low byte of the code counts; any int is accepted.
  return Text(static_cast<size_t>(n), static_cast<char>(static_cast<unsigned>(code) & 0xFFu));
}

void ClearText(Text& t) {
  Text().swap(t);  // release the storage, not just the length
}

}  // namespace vormak
