// The texts of printed numbers. Both forms begin with a sign position, a
// blank or "-", and carry no trailing blank (printing adds that).
//
// A single is shown with at most 7 significant digits, taken from its exact
// value rounded to 16 significant digits and then to 7, a 5 or more in the
// eighth digit rounding up. The C library rounds exact halves to even, so the
// 7-digit step is done here on the digit string: 10.890625 shows as 10.89063.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"

namespace vormak {

namespace {

constexpr int kLongDigits = 16;
constexpr int kShownDigits = 7;
constexpr int kPlainExponentLimit = 7;

// D and e with value = D x 10^e: 1 to 7 digits, no trailing zeros.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

Decimal ToShownDigits(double magnitude) {
  if (magnitude == 0) return {"0", 0};
  // d.ddddddddddddddde+XX: 16 significant digits of the exact value.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.*e", kLongDigits - 1, magnitude);
  std::string digits;
  const char* p = buffer;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  int point = std::atoi(p + 1);  // value = d.ddd x 10^point

  const bool round_up = digits[kShownDigits] >= '5';
  digits.resize(kShownDigits);
  if (round_up) {
    int k = kShownDigits - 1;
    for (; k >= 0 && digits[k] == '9'; --k) digits[k] = '0';
    if (k >= 0) {
      ++digits[k];
    } else {
      // All nines: one digit more in front, the last one dropped.
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++point;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());
  return {digits, point - (n - 1)};
}

std::string PlainForm(const Decimal& d) {
  const int n = static_cast<int>(d.digits.size());
  const int k = n + d.exponent;  // digits before the point
  if (k >= n) return d.digits + std::string(d.exponent, '0');
  if (k >= 1) return d.digits.substr(0, k) + "." + d.digits.substr(k);
  std::string text(1, '.');
  text.append(static_cast<size_t>(-k), '0');
  return text.append(d.digits);
}

std::string ExponentForm(const Decimal& d) {
  const int n = static_cast<int>(d.digits.size());
  std::string text = d.digits.substr(0, 1);
  if (n > 1) text.append(1, '.').append(d.digits, 1);
  const int power = d.exponent + n - 1;
  const std::string magnitude = std::to_string(std::abs(power));
  text.append(1, 'E').append(1, power < 0 ? '-' : '+');
  if (magnitude.size() < 2) text.append(1, '0');
  return text.append(magnitude);
}

}  // namespace

Text FormatInteger(int16_t value) {
  const int v = value;
  Text text(1, v < 0 ? '-' : ' ');
  return text.append(std::to_string(v < 0 ? -v : v));
}

// A negative zero is not negative and gets the blank. Infinities and NaN
// have no digits to show; they appear as "INF" and "NAN" after the sign
// position, so that they can never be mistaken for a number.
Text FormatSingle(float value) {
  if (std::isnan(value)) return " NAN";
  Text text(1, value < 0 ? '-' : ' ');
  if (std::isinf(value)) return text.append("INF");
  // Whole numbers of up to seven digits -- every percentage and count the
  // lock prints on each pass -- are their own digits; the decimal rounding
  // below would give the same text at a hundred times the cost.
  const float magnitude = std::fabs(value);
  if (magnitude < 1e7f && magnitude == std::floor(magnitude))
    return text.append(std::to_string(static_cast<int32_t>(magnitude)));
  const Decimal d = ToShownDigits(std::fabs(static_cast<double>(value)));
  const int n = static_cast<int>(d.digits.size());
  const bool plain = d.exponent >= -kPlainExponentLimit && d.exponent <= kPlainExponentLimit &&
                     n + d.exponent <= kShownDigits;
  return text.append(plain ? PlainForm(d) : ExponentForm(d));
}

Text NumberToText(float x) { return FormatSingle(x); }

}  // namespace vormak
