// TextToNumber: the value of the number a text starts with. Reading is
// forgiving (anything that cannot continue the number simply ends it, and a
// text without a digit is worth 0); only an unsuitable type mark (a type
// mismatch) and a value beyond the double range (an overflow) are refused.
//
// The decimal digits are gathered into a clean "digits e scale" form and
// converted once by strtod, so the value is the correctly rounded double of
// what was written ("1.0" is exactly 1, "0.1" the nearest double to 0.1)
// rather than the drift of multiplying by ten digit after digit.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "console/errors.h"
#include "console/texts.h"

namespace vormak {

namespace {

// Characters looked at after the leading blanks.
constexpr size_t kMostExamined = 255;
// Digits beyond these only move the decimal point.
constexpr size_t kMostSignificantDigits = 18;
// Far past any double exponent; keeps the running exponent from wrapping.
constexpr int kExponentCeiling = 100000;

// The characters of the number, up to the end of the text or the limit.
class Cursor {
 public:
  Cursor(const Text& t, size_t begin, size_t end) : t_(t), pos_(begin), end_(end) {}
  // -1 past the end.
  int Peek() const { return pos_ < end_ ? static_cast<unsigned char>(t_[pos_]) : -1; }
  void Take() { ++pos_; }
  void Limit(size_t count) { end_ = std::min(end_, pos_ + count); }

 private:
  const Text& t_;
  size_t pos_;
  size_t end_;
};

bool IsDecimalGap(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int DigitValue(int c, int base) {
  int d = 99;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'A' && c <= 'Z')
    d = c - 'A' + 10;
  else if (c >= 'a' && c <= 'z')
    d = c - 'a' + 10;
  return d < base ? d : -1;
}

// "%" asks for a 16-bit integer: no point, no exponent, in range. "&" asks
// for an integer written as one.
void CheckTypeMark(int mark, double value, bool has_fraction_or_exponent, const Where& where) {
  if (mark == '%' && (has_fraction_or_exponent || value < -32768.0 || value > 32767.0))
    RaiseError(kTypeMismatch, where);
  if (mark == '&' && has_fraction_or_exponent) RaiseError(kTypeMismatch, where);
}

// After "&": hexadecimal with H, octal with O or with nothing; the digits
// stand together, no gaps.
double ReadRadixNumber(Cursor& in, const Where& where) {
  in.Take();  // "&"
  int base = 8;
  const int letter = in.Peek();
  if (letter == 'H' || letter == 'h') {
    base = 16;
    in.Take();
  } else if (letter == 'O' || letter == 'o') {
    in.Take();
  }
  double value = 0.0;
  for (int d; (d = DigitValue(in.Peek(), base)) >= 0; in.Take()) value = value * base + d;
  CheckTypeMark(in.Peek(), value, false, where);
  return value;
}

double ReadDecimalNumber(Cursor& in, const Where& where) {
  const auto skip_gaps = [&in] {
    while (IsDecimalGap(in.Peek())) in.Take();
  };

  bool negative = false;
  skip_gaps();
  if (in.Peek() == '+' || in.Peek() == '-') {
    negative = in.Peek() == '-';
    in.Take();
  }

  std::string digits;  // significant digits, no leading zeros
  int scale = 0;       // power of ten that digits are multiplied by
  bool point = false;
  for (;;) {
    skip_gaps();
    const int c = in.Peek();
    if (c >= '0' && c <= '9') {
      if (digits.empty() && c == '0') {
        if (point) --scale;  // a leading zero after the point
      } else if (digits.size() < kMostSignificantDigits) {
        digits.push_back(static_cast<char>(c));
        if (point) --scale;
      } else if (!point) {
        ++scale;  // dropped integer digit: the point moves right
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    in.Take();
  }

  bool exponent_written = false;
  int exponent = 0;
  if (const int c = in.Peek(); c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    exponent_written = true;
    in.Take();
    skip_gaps();
    bool exponent_negative = false;
    if (in.Peek() == '+' || in.Peek() == '-') {
      exponent_negative = in.Peek() == '-';
      in.Take();
    }
    for (;;) {
      skip_gaps();
      const int d = in.Peek();
      if (d < '0' || d > '9') break;
      exponent = std::min(exponent * 10 + (d - '0'), kExponentCeiling);
      in.Take();
    }
    if (exponent_negative) exponent = -exponent;
  }

  double value = 0.0;
  if (!digits.empty()) {
    const std::string clean = digits + "e" + std::to_string(scale + exponent);
    value = std::strtod(clean.c_str(), nullptr);
    if (std::isinf(value)) RaiseError(kOverflow, where);
    if (negative) value = -value;
    // A result too small for a double is worth 0 (not an error).
    if (value == 0.0) value = 0.0;
  }

  skip_gaps();
  CheckTypeMark(in.Peek(), value, point || exponent_written, where);
  return value;
}

}  // namespace

// A code 0 byte can continue nothing, so reading never passes one.
double TextToNumber(const Text& t, Where where) {
  const size_t end = t.size();
  size_t begin = 0;
  while (begin < end && (t[begin] == ' ' || t[begin] == '\t' || t[begin] == '\n')) ++begin;
  Cursor in(t, begin, end);
  in.Limit(kMostExamined);
  if (in.Peek() == '&') return ReadRadixNumber(in, where);
  return ReadDecimalNumber(in, where);
}

}  // namespace vormak
