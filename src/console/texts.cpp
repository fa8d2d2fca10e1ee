// STUB: to be replaced by the text operations.
#include "console/texts.h"
#include "console/console.h"
namespace vormak {
Text JoinTexts(const Text& a, const Text& b, Where) { return a + b; }
Order CompareTexts(const Text& a, const Text& b) { return a < b ? Order::kLess : a == b ? Order::kEqual : Order::kGreater; }
Text CharFromCode(int code, Where) { return Text(1, static_cast<char>(code)); }
int16_t TextLength(const Text& t) { return static_cast<int16_t>(t.size()); }
Text LeftPart(const Text& t, int n, Where) { return t.substr(0, n); }
Text RightPart(const Text& t, int n, Where) { return n >= (int)t.size() ? t : t.substr(t.size() - n); }
Text MidPart(const Text& t, int s, int n, Where) { return s > (int)t.size() ? Text() : t.substr(s - 1, n); }
Text RepeatChar(int n, int code, Where) { return Text(n, static_cast<char>(code)); }
void ClearText(Text& t) { t.clear(); }
Text NumberToText(float x) { return FormatSingle(x); }
double TextToNumber(const Text& t, Where) { return atof(t.c_str()); }
}  // namespace vormak
