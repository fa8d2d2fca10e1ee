// The findings `--check` reports on an access list, judged on its bytes and
// on the list as the lock reads it, for the lock's check and the gate alike.
// The line ends, which the reading cannot tell apart once it has read them,
// are judged by a scan of the bytes that numbers the lines as an editor does
// (up to each line feed); the rest is judged on what the lock reads: the
// same names and codes, upper-cased and split as the recognition sees them.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "shared/access_list.h"
#include "shared/control_chars.h"

namespace vormak::shared {

namespace {

constexpr int kFileLevel = 0;
constexpr size_t kSiteShown = kSiteLimit;
constexpr size_t kShortCode = 6;
// A nameless entry is recognised before any key; only a code this long
// keeps it from opening to whoever types at random.
constexpr size_t kNamelessCodeLimit = 8;
using shared::kCtrlZ;
// The default pace of a pass, for the brute-force figure.
constexpr double kPassSeconds = static_cast<double>(kDefaultPassMs) / 1000.0;
// The key buffer's characters at their fullest, before the next key empties it.
constexpr double kFullBuffer = kKeyLimit + 1;

// A line as an editor numbers it: the bytes up to a line feed, with what
// ended it.
struct RawLine {
  enum class End { kNone, kCrLf, kLfAlone, kCrCrLf };
  std::string bytes;  // code 0 bytes dropped, no line end
  End end = End::kNone;
};
using End = RawLine::End;

std::string Quote(const std::string& text, const std::function<std::string(uint8_t)>& glyph) {
  std::string q = "\"";
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 32 && b < 127)
      q += c;
    else if (b == '\t')
      q += "<Tab>";
    else if (glyph)
      q += glyph(b);
    else
      q += '?';
  }
  return q + "\"";
}

// "1 character", "2 characters".
std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

constexpr char kConversion[] = "sed -i 's/\\r*$/\\r/' ";

class ListChecker {
 public:
  ListChecker(std::string_view bytes, const ListReading& reading, const FindingWords& words)
      : bytes_(bytes), reading_(reading), words_(words) {}
  std::vector<ListFinding> Run();

 private:
  // line is a line as the lock reads it; the finding names the editor's.
  void Add(int line, bool error, std::string text) {
    AddAt(EditorLine(line), error, std::move(text));
  }
  void AddAt(int editor_line, bool error, std::string text) {
    findings_.push_back({editor_line, error, std::move(text)});
  }
  int EditorLine(int line) const;
  std::string Quote(const std::string& text) const { return shared::Quote(text, words_.glyph); }
  void ScanBytes();
  void CheckStop();
  void CheckSite();
  void CheckLogSwitch();
  void CheckEntries();
  void CheckRecognition();
  void CheckUnreadLines();

  std::string_view bytes_;
  const ListReading& reading_;
  const FindingWords& words_;
  std::vector<RawLine> lines_;
  // The editor's line each line the lock reads begins on.
  std::vector<int> read_line_starts_;
  std::vector<ListFinding> findings_;
};

void ListChecker::ScanBytes() {
  // The lock ends a line at a carriage return, with the line feed after it
  // if there is one, but not at one right after a lone line feed; an
  // editor ends its lines at line feeds only. A list converted twice reads
  // as twice its lines, so the lock's line 5 can be the editor's line 3.
  bool line_starts = true, after_lone_lf = false;
  int editor_line = 1;
  for (size_t i = 0; i < bytes_.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes_[i]);
    if (b == kCtrlZ) break;
    if (line_starts) {
      read_line_starts_.push_back(editor_line);
      line_starts = after_lone_lf = false;
    }
    if (b == '\r' && !after_lone_lf) {
      if (i + 1 < bytes_.size() && bytes_[i + 1] == '\n') {
        ++i;
        ++editor_line;
      }
      line_starts = true;
      continue;
    }
    if (b == '\n') ++editor_line;
    if (b != 0) after_lone_lf = b == '\n';
  }

  const std::string& shown = words_.shown;
  if (bytes_.starts_with("\xEF\xBB\xBF"))
    AddAt(1, true,
          "error: the file begins with a UTF-8 byte-order mark (bytes EF BB BF), which the lock "
          "takes for the first characters of the site line; remove it with: sed -i "
          "'1s/^\\xEF\\xBB\\xBF//' " +
              shown);

  RawLine line;
  bool open_line = false;
  for (const char c : bytes_) {
    const auto b = static_cast<uint8_t>(c);
    if (b == kCtrlZ) break;
    if (b == 0) continue;
    open_line = true;
    if (b != '\n') {
      line.bytes.push_back(c);
      continue;
    }
    line.end = !line.bytes.empty() && line.bytes.back() == '\r' ? End::kCrLf : End::kLfAlone;
    if (line.end == End::kCrLf) line.bytes.pop_back();
    if (line.end == End::kCrLf && !line.bytes.empty() && line.bytes.back() == '\r') {
      line.end = End::kCrCrLf;
      while (!line.bytes.empty() && line.bytes.back() == '\r') line.bytes.pop_back();
    }
    lines_.push_back(std::move(line));
    line = RawLine{};
    open_line = false;
  }
  if (open_line) lines_.push_back(std::move(line));

  int lf_alone = 0, crlf = 0, doubled = 0, first = 0, first_doubled = 0;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].end == End::kCrLf) ++crlf;
    if (lines_[i].end == End::kCrCrLf && doubled++ == 0) first_doubled = static_cast<int>(i) + 1;
    if (lines_[i].end == End::kLfAlone && lf_alone++ == 0) first = static_cast<int>(i) + 1;
  }
  // A carriage return alone ends a line for the lock, so each line ended
  // twice is followed by an empty one, and the entries move down a line:
  // the log switch becomes an entry, a nameless one.
  if (doubled > 0) {
    std::string text =
        "error: this line ends in two carriage returns and a line feed (the list was "
        "converted twice): the lock reads an empty line after it and takes the lines below "
        "for others";
    if (doubled > 1) text += "; " + Count(doubled - 1, "more line does", "more lines do") + " so";
    AddAt(first_doubled, true, text + "; convert with: " + kConversion + shown);
  }
  if (lf_alone == 0) return;
  if (crlf == 0 && doubled == 0) {
    AddAt(first, true,
          "error: the lines end in a line feed alone; the lock needs carriage return "
          "and line feed and reads this file as one line; convert it with: " +
              std::string(kConversion) + shown);
    return;
  }
  std::string text =
      "error: this line ends in a line feed alone (others in carriage "
      "return and line feed): the lock joins it to the next line";
  if (lf_alone > 1) text += "; " + Count(lf_alone - 1, "more line does", "more lines do") + " so";
  AddAt(first, true, text + "; convert with: " + kConversion + shown);
}

// Where the lock stops reading, in its own words when they are given. A file
// of nothing but zero bytes shows no line in an editor: its missing line is
// named as line 1, as for an empty file.
// A line past the file's end (one the lock looked for and did not find) is
// named by the file's last line: an editor has no line beyond it.
int ListChecker::EditorLine(int line) const {
  if (line == 0 || lines_.empty()) return 0;
  const int last = static_cast<int>(lines_.size());
  if (line <= static_cast<int>(read_line_starts_.size()))
    return std::min(read_line_starts_[static_cast<size_t>(line - 1)], last);
  return last;
}

void ListChecker::CheckStop() {
  const ListStop stop = reading_.stop;
  const std::string report = words_.stop_report ? words_.stop_report(stop) : std::string();
  const std::string with = report.empty() ? "" : " with \"" + report + "\"";
  if (stop == ListStop::kInputPastEnd) {
    const int line = lines_.empty() ? 1 : reading_.stop_line;
    Add(line, true,
        "error: the lock finds no line " + std::to_string(line) +
            " here (it needs a site line, the log switch and an entry line) and "
            "stops" +
            with);
  } else if (stop == ListStop::kTypeMismatch || stop == ListStop::kOverflow) {
    Add(2, true, "error: the log switch cannot be read as a number; the lock stops" + with);
  } else if (!report.empty()) {
    Add(kFileLevel, true, "error: the lock stops" + with);
  } else {
    Add(kFileLevel, true,
        "error: the lock stops at line " + std::to_string(reading_.stop_line) +
            ", which is longer than " + std::to_string(kMaxLineLength) + " characters");
  }
}

void ListChecker::CheckSite() {
  if (lines_.empty()) return;
  const std::string& site = lines_[0].bytes;
  if (site.size() > kSiteShown)
    Add(1, false,
        "warning: the site line has " + std::to_string(site.size()) +
            " characters; the lock shows the first " + std::to_string(kSiteShown) + ": " +
            Quote(site.substr(0, kSiteShown)));
}

void ListChecker::CheckLogSwitch() {
  if (lines_.size() < 2) return;
  const float value = reading_.log_switch;
  const std::string& text = lines_[1].bytes;
  const bool words = std::any_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
  if (value == 1.0f) return;
  char number[32];
  std::snprintf(number, sizeof number, "%g", static_cast<double>(value));
  if (value != 0.0f || words)
    Add(2, false,
        "warning: the log switch " + Quote(text) + " reads as " + number +
            "; only 1 turns the log (system.use) on");
}

// Every byte part of a well-formed UTF-8 character, at least one of them
// beyond ASCII: read as the terminal reads what is typed (no overlong form,
// no surrogate, nothing past U+10FFFF, nothing cut short).
bool LooksLikeUtf8(const std::string& t) {
  bool multi = false;
  for (size_t i = 0; i < t.size();) {
    const auto lead = static_cast<uint8_t>(t[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    int needed = 0;
    char32_t ch = 0, minimum = 0;
    if ((lead & 0xE0) == 0xC0)
      needed = 1, ch = lead & 0x1Fu, minimum = 0x80;
    else if ((lead & 0xF0) == 0xE0)
      needed = 2, ch = lead & 0x0Fu, minimum = 0x800;
    else if ((lead & 0xF8) == 0xF0)
      needed = 3, ch = lead & 0x07u, minimum = 0x10000;
    else
      return false;
    for (++i; needed > 0; --needed, ++i) {
      if (i >= t.size() || (static_cast<uint8_t>(t[i]) & 0xC0) != 0x80) return false;
      ch = ch << 6 | (static_cast<uint8_t>(t[i]) & 0x3Fu);
    }
    if (ch < minimum || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return false;
    multi = true;
  }
  return multi;
}

std::string About(double seconds) {
  char text[64];
  if (seconds < 120)
    std::snprintf(text, sizeof text, "%.0f seconds", seconds);
  else if (seconds < 7200)
    std::snprintf(text, sizeof text, "%.1f minutes", seconds / 60);
  else if (seconds < 172800)
    std::snprintf(text, sizeof text, "%.1f hours", seconds / 3600);
  else
    std::snprintf(text, sizeof text, "%.0f days", seconds / 86400);
  return text;
}

// How long a machine typing at the default pace takes to try every code of
// this length and kind: the key buffer at its fullest, kKeyLimit + 1
// characters, tries that many less L codes.
std::string BruteForce(const std::string& code) {
  const bool digits =
      std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
  const bool alnum = std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
  });
  const double symbols = digits ? 10 : alnum ? 36 : 95;
  const double length = static_cast<double>(code.size());
  const double values = std::pow(symbols, length);
  const double passes = values * kFullBuffer / (kFullBuffer - length);
  char count[32];
  std::snprintf(count, sizeof count, "%.0f", values);
  const size_t n = code.size();
  return std::string("all ") + count + " codes of " +
         (digits  ? Count(n, "digit", "digits")
          : alnum ? Count(n, "letter or digit", "letters and digits")
                  : Count(n, "character", "characters")) +
         " are tried in about " + About(passes * kPassSeconds) +
         " at the default pace (see the deploying guide); use 8 or more letters and digits";
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// What a text begins or ends in that must be typed with it: "a blank", "a
// tab" (the Tab key types it), or nothing.
std::string BlankEnd(const std::string& t) {
  if (t.empty() || (!IsBlank(t.front()) && !IsBlank(t.back()))) return {};
  const bool tab = t.front() == '\t' || t.back() == '\t';
  const bool space = t.front() == ' ' || t.back() == ' ';
  return tab && space ? "blanks and tabs" : tab ? "a tab (the Tab key types it)" : "a blank";
}

void ListChecker::CheckEntries() {
  const ListReading& s = reading_;
  for (int i = 1; i <= s.entry_count; ++i) {
    if (!s.entries[i].Holds()) continue;
    const int line = i + 2;
    const std::string& raw = s.entries[i].raw;
    const std::string& name = s.entries[i].name;
    const std::string& code = s.entries[i].code;
    if (std::all_of(raw.begin(), raw.end(), IsBlank)) {
      Add(line, true,
          "error: the entry line holds only blanks or tabs: the whole line is a code with no "
          "name, recognised before any key, and pressing Space or Tab opens the lock; make "
          "the line empty or remove it");
      continue;
    }
    for (const auto& [what, text] : {std::pair{"name", &name}, std::pair{"code", &code}}) {
      if (const std::string end = BlankEnd(*text); !end.empty())
        Add(line, false,
            std::string("warning: the ") + what + " " + Quote(*text) + " begins or ends in " + end +
                ", which must be typed as part of it");
    }
    if (name.empty()) {
      const std::string what =
          raw.find(';') == std::string::npos
              ? "the entry line has no \";\", so the whole line is a code with no name"
              : "the entry has no name";
      if (code.size() < kNamelessCodeLimit)
        Add(line, true,
            "error: " + what + ": it is recognised before any key is typed, and its code of " +
                Count(code.size(), "character", "characters") +
                " alone opens the lock; give it a name, or a code of 8 or more characters");
      else
        Add(line, false,
            "warning: " + what +
                ": it is recognised before any key is typed, and its code alone opens the lock");
    }
    if (code.empty())
      Add(line, true,
          "error: the entry has no code (the line ends in \";\"): its name alone opens the lock");
    for (const auto& [what, text] : {std::pair{"name", &name}, std::pair{"code", &code}}) {
      if (text->size() > static_cast<size_t>(kKeyLimit))
        Add(line, false,
            std::string("warning: the ") + what + " has " + std::to_string(text->size()) +
                " characters; the key buffer holds " + std::to_string(kKeyLimit) +
                ", so it can never be typed");
      const bool control = std::any_of(text->begin(), text->end(), [](char c) {
        const auto b = static_cast<uint8_t>(c);
        return (b < 32 && b != '\t') || b == 127;
      });
      if (control)
        Add(line, false,
            std::string("warning: the ") + what + " " + Quote(*text) +
                " holds a control character, which no key types as a character "
                "(only Ctrl with a letter, Esc or Backspace give one, if the terminal passes it)");
      // A byte the keyboard never passes on can never be typed; where it is
      // tells the administrator which, without quoting the entry.
      const auto never = std::find_if(text->begin(), text->end(), [&](char c) {
        return words_.never_typed && words_.never_typed(static_cast<uint8_t>(c));
      });
      if (never != text->end())
        Add(line, false,
            std::string("warning: the ") + what + " holds at character " +
                std::to_string(never - text->begin() + 1) +
                " a byte no key can type: the entry can never be granted");
      // Bytes above 127 that are not UTF-8 are code page 437 already, the
      // lock's own reading, and are typed as such.
      const bool high = std::any_of(text->begin(), text->end(),
                                    [](char c) { return static_cast<uint8_t>(c) > 127; });
      if (high && LooksLikeUtf8(*text))
        Add(line, false,
            std::string("warning: the ") + what +
                " looks like UTF-8; the lock reads the list as code page 437 and sees " +
                Quote(*text) +
                ", which cannot be typed as written; convert the list to code page 437 with: "
                "iconv -f UTF-8 -t CP437 " +
                words_.shown + " > " + words_.shown + ".437 && cat " + words_.shown + ".437 > " +
                words_.shown + " && rm " + words_.shown + ".437");
    }
    if (!name.empty() && !code.empty() && code.size() < kShortCode)
      Add(line, false,
          "warning: the code has " + Count(code.size(), "character", "characters") + ": " +
              BruteForce(code));
  }
}

// A name is recognised the moment the end of what was typed equals it, the
// first in list order winning; so a name never comes out whole when another
// name ends one of its beginnings, or ends it and stands earlier.
void ListChecker::CheckRecognition() {
  const ListReading& s = reading_;
  for (int j = 1; j <= s.entry_count; ++j) {
    if (!s.entries[j].Holds()) continue;
    const std::string& name = s.entries[j].name;
    // A nameless entry is judged on its own (it is recognised at once).
    if (name.empty() || name.size() > static_cast<size_t>(kKeyLimit)) continue;
    int winner = 0;
    size_t at = 0;
    for (size_t k = 0; k <= name.size() && winner == 0; ++k) {
      const std::string_view typed(name.data(), k);
      for (int i = 1; i <= s.entry_count && winner == 0; ++i) {
        if (i == j || !s.entries[i].Holds()) continue;
        const std::string& other = s.entries[i].name;
        if (other.size() > k || !typed.ends_with(other)) continue;
        if (k < name.size() || i < j) {
          winner = i;
          at = k;
        }
      }
    }
    if (winner == 0) continue;
    const std::string& other = s.entries[winner].name;
    const std::string where = " (line " + std::to_string(EditorLine(winner + 2)) + ")";
    if (other == name)
      Add(j + 2, false,
          "warning: the name " + Quote(name) + " is listed twice; only the first" + where +
              " is ever recognised");
    else if (other.empty())
      Add(j + 2, false,
          "warning: the name " + Quote(name) + " is never recognised: the entry" + where +
              " has no name and is recognised before anything is typed");
    else
      Add(j + 2, false,
          "warning: the name " + Quote(name) + " is never recognised whole: " + Quote(other) +
              where + " is recognised first, when " + Quote(name.substr(0, at)) +
              " has been typed");
  }
}

void ListChecker::CheckUnreadLines() {
  const ListReading& s = reading_;
  const int last = static_cast<int>(lines_.size());
  const bool trailing_empty = last > 0 && lines_.back().bytes.empty();
  if (s.entry_count == kEntryLimit && last - (trailing_empty ? 1 : 0) > kLastEntryLine)
    Add(kLastEntryLine + 1, false,
        "warning: lines " + std::to_string(EditorLine(kLastEntryLine + 1)) + " to " +
            std::to_string(last) + " are never read: the lock reads at most " +
            std::to_string(kEntryLimit) + " entry lines (lines " + std::to_string(kFirstEntryLine) +
            " to " + std::to_string(kLastEntryLine) + ")");
}

std::vector<ListFinding> ListChecker::Run() {
  ScanBytes();
  if (reading_.stop != ListStop::kNone) CheckStop();
  CheckSite();
  if (reading_.stop == ListStop::kNone) {
    CheckLogSwitch();
    CheckEntries();
    CheckRecognition();
    CheckUnreadLines();
  }
  std::stable_sort(findings_.begin(), findings_.end(),
                   [](const ListFinding& a, const ListFinding& b) { return a.line < b.line; });
  return std::move(findings_);
}

}  // namespace

std::vector<ListFinding> FindingsOnList(std::string_view bytes, const ListReading& reading,
                                        const FindingWords& words) {
  return ListChecker(bytes, reading, words).Run();
}

}  // namespace vormak::shared
