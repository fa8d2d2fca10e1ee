// The reading of the access list from its bytes, by the rules of the
// lock's sequential files: a line ends at a carriage return, with a line
// feed right after it taken too, except that a carriage return right after
// a line feed alone belongs to the line; a Ctrl-Z or the physical end ends
// the file for good, and is never taken; zero bytes are dropped but count
// against a line's length, so that a file of nothing but zero bytes stops
// the reading as a long line does.
//
// The number of the log switch is read the forgiving way: what cannot
// continue the number ends it, and only a type mark that does not fit or a
// value beyond the double range is refused. Its decimal digits are gathered
// into a clean "digits e scale" form and converted once by strtod, so the
// value is the correctly rounded double of what was written ("1.0" is
// exactly 1) rather than the drift of multiplying by ten digit by digit.
#include "shared/access_list.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "shared/control_chars.h"

namespace vormak::shared {

namespace {

// The file as the lock's input file sees it: a position and the sticky end.
class LineReader {
 public:
  explicit LineReader(std::string_view bytes) : bytes_(bytes) {}

  // The next line, or the stop its read ran into.
  std::optional<std::string> ReadLine(ListStop& stop) {
    if (at_end_ || Peek() < 0 || Peek() == kCtrlZ) {
      at_end_ = true;
      stop = ListStop::kInputPastEnd;
      return std::nullopt;
    }
    std::string line;
    bool after_lone_lf = false;  // a CR right after it belongs to the line
    size_t taken = 0;
    for (;;) {
      int c = Peek();
      if (c < 0 || c == kCtrlZ) {
        at_end_ = true;
        break;
      }
      ++pos_;
      if (c == kCr && !after_lone_lf) {
        if (Peek() == kLf) ++pos_;
        break;
      }
      if (++taken > kMaxLineLength) {
        stop = ListStop::kOutOfStringSpace;
        return std::nullopt;
      }
      if (c == 0) continue;
      after_lone_lf = c == kLf;
      line.push_back(static_cast<char>(c));
    }
    return line;
  }

  bool AtEnd() const { return at_end_ || Peek() < 0 || Peek() == kCtrlZ; }

 private:
  // The next byte without taking it; -1 at the physical end.
  int Peek() const { return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_]) : -1; }

  std::string_view bytes_;
  size_t pos_ = 0;
  bool at_end_ = false;
};

// --- The number --------------------------------------------------------------

// Characters looked at after the leading blanks.
constexpr size_t kMostExamined = 255;
// Digits beyond these only move the decimal point.
constexpr size_t kMostSignificantDigits = 18;
// Far past any double exponent; keeps the running exponent from wrapping.
constexpr int kExponentCeiling = 100000;

// The characters of the number, up to the end of the text or the limit.
class Cursor {
 public:
  Cursor(std::string_view t, size_t begin) : t_(t), pos_(begin), end_(t.size()) {}
  // -1 past the end.
  int Peek() const { return pos_ < end_ ? static_cast<unsigned char>(t_[pos_]) : -1; }
  void Take() { ++pos_; }
  void Limit(size_t count) { end_ = std::min(end_, pos_ + count); }

 private:
  std::string_view t_;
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
bool TypeMarkFits(int mark, double value, bool has_fraction_or_exponent) {
  if (mark == '%' && (has_fraction_or_exponent || value < -32768.0 || value > 32767.0))
    return false;
  return !(mark == '&' && has_fraction_or_exponent);
}

// After "&": hexadecimal with H, octal with O or with nothing; the digits
// stand together, no gaps.
double ReadRadixNumber(Cursor& in, ListStop& refused) {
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
  if (!TypeMarkFits(in.Peek(), value, false)) refused = ListStop::kTypeMismatch;
  return value;
}

double ReadDecimalNumber(Cursor& in, ListStop& refused) {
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
    if (std::isinf(value)) {
      refused = ListStop::kOverflow;
      return 0.0;
    }
    if (negative) value = -value;
    // A result too small for a double is worth 0 (not an error).
    if (value == 0.0) value = 0.0;
  }

  skip_gaps();
  if (!TypeMarkFits(in.Peek(), value, point || exponent_written)) refused = ListStop::kTypeMismatch;
  return value;
}

}  // namespace

// A code 0 byte can continue nothing, so reading never passes one.
double TextToNumber(std::string_view text, ListStop* refused) {
  ListStop stop = ListStop::kNone;
  size_t begin = 0;
  while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\n'))
    ++begin;
  Cursor in(text, begin);
  in.Limit(kMostExamined);
  const double value = in.Peek() == '&' ? ReadRadixNumber(in, stop) : ReadDecimalNumber(in, stop);
  if (refused != nullptr) *refused = stop;
  return stop == ListStop::kNone ? value : 0.0;
}

void UpperCase(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
}

void SplitEntry(std::string_view raw, std::string& name, std::string& code) {
  name.clear();
  code.clear();
  std::string working;
  for (char c : raw) {
    if (c != ';') {
      working += c;
    } else {
      name = working;
      working.clear();
    }
    code = working;
  }
}

// Line 1, line 2, then entry lines until the file ends after one or the
// 49th is read; a line the reading needs that is not there stops it, as a
// line too long or a log switch that is no number does. On a stop what was
// read before stays: the site line, the log switch and the entries read.
ListReading ReadList(std::string_view bytes) {
  ListReading r;
  LineReader in(bytes);
  const auto stop_at = [&r](ListStop stop, int line) {
    r.stop = stop;
    r.stop_line = line;
  };
  ListStop stop = ListStop::kNone;

  std::optional<std::string> site = in.ReadLine(stop);
  if (!site) {
    stop_at(stop, 1);
    return r;
  }
  r.site_line = site->substr(0, kSiteLimit);

  const std::optional<std::string> log_switch = in.ReadLine(stop);
  if (!log_switch) {
    stop_at(stop, 2);
    return r;
  }
  const double value = TextToNumber(*log_switch, &stop);
  if (stop != ListStop::kNone) {
    stop_at(stop, 2);
    return r;
  }
  r.log_switch = static_cast<float>(value);

  for (int slot = 1; slot <= kEntryLimit; ++slot) {
    std::optional<std::string> raw = in.ReadLine(stop);
    if (!raw) {
      stop_at(stop, slot + 2);
      break;
    }
    ListEntry& entry = r.entries[slot];
    entry.raw = std::move(*raw);
    UpperCase(entry.raw);
    SplitEntry(entry.raw, entry.name, entry.code);
    r.entry_count = slot;
    if (in.AtEnd()) break;
  }
  return r;
}

}  // namespace vormak::shared
