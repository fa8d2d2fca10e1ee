// The check of an access list. The list is read by the lock's own reading
// code (ReadAccessList) with an error handler that records where the lock
// would stop instead of ending the program; the line ends, which that code
// cannot tell apart once it has read them, are judged by a scan of the raw
// bytes beside it. Everything else is judged on what the lock read: the
// same names and codes, upper-cased and split as the recognition sees them.
#include "lock/check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/dos_names.h"
#include "console/errors.h"
#include "console/files.h"
#include "console/frame.h"
#include "console/machine.h"
#include "lock/parts.h"
#include "lock/state.h"
#include "platform/utf8.h"
#include "toolkit/probes.h"

namespace vormak {

namespace {

using lock::LockState;
using lock::State;
using platform::FileStatus;
using platform::FileSystem;

constexpr int kFileLevel = 0;
constexpr size_t kSiteLimit = lock::kSiteLimit;
constexpr size_t kShortCode = 6;
// A nameless entry is recognised before any key; only a code this long
// keeps it from opening to whoever types at random.
constexpr size_t kNamelessCodeLimit = 8;
constexpr int kLastEntryLine = lock::kLastEntryLine;
// The scan reads this much at most; a list is a few hundred bytes.
constexpr size_t kScanLimit = 1 << 20;
constexpr int kCtrlZ = 0x1A;
// The default pace of a pass, for the brute-force figure.
constexpr double kPassSeconds = static_cast<double>(lock::kDefaultPassMs) / 1000.0;
// The key buffer's characters at their fullest, before the next key empties it.
constexpr double kFullBuffer = lock::kKeyLimit + 1;

struct Finding {
  int line;
  bool error;
  std::string text;
};

// A line as an editor numbers it: the bytes up to a line feed, with what
// ended it.
struct RawLine {
  enum class End { kNone, kCrLf, kLfAlone, kCrCrLf };
  std::string bytes;  // code 0 bytes dropped, no line end
  End end = End::kNone;
};

struct Stopped {
  int code;
  Where where;
};

class Checker {
 public:
  explicit Checker(const CheckRequest& request) : request_(request) {}
  int Run(std::string& out);

 private:
  // line is a line as the lock reads it; the finding names the editor's.
  void Add(int line, bool error, std::string text) {
    AddAt(EditorLine(line), error, std::move(text));
  }
  void AddAt(int editor_line, bool error, std::string text) {
    findings_.push_back({editor_line, error, std::move(text)});
  }
  int EditorLine(int line) const;
  std::string Quote(const Text& text) const;
  bool Locate();
  void ScanBytes();
  bool ReadAsTheLock();
  void CheckSite();
  void CheckLogSwitch();
  void CheckEntries();
  void CheckRecognition();
  void CheckAccess();
  void CheckGateRules();
  void CheckGuessBudget();
  void CheckGateFile(const std::string& name, const FileStatus& status);
  void CheckGateLog(const std::string& name, const FileStatus& status);
  bool WritableByAccount(const std::string& path, const FileStatus& status) const;
  std::string Report(const Stopped& stopped) const {
    return std::string(ErrorMessage(stopped.code)) + " in module " + kModuleName + " at address " +
           ErrorLocation(stopped.where);
  }

  const CheckRequest& request_;
  std::string path_;  // the host path the lookup found
  std::vector<RawLine> lines_;
  // The editor's line each line the lock reads begins on.
  std::vector<int> read_line_starts_;
  std::vector<Finding> findings_;
  bool read_whole_ = false;
  std::string saver_note_;
  std::string budget_note_;
};

std::string Quote(const Text& text, const std::function<std::string(uint8_t)>& glyph) {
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

std::string Checker::Quote(const Text& text) const { return vormak::Quote(text, request_.glyph); }

std::string Reason(int err) { return std::strerror(err); }

// "1 character", "2 characters".
std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Lower(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

constexpr char kConversion[] = "sed -i 's/\\r*$/\\r/' ";

// Opens a plain file for reading the way the lock opens its files: in its
// folder, never through a link, without waiting on a FIFO or a device.
int OpenPlain(const std::string& path, int& err) {
  FileSystem& files = Machine().files();
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const int folder = files.OpenFolder(dir, err);
  if (folder < 0) return -1;
  FileStatus opened;
  const int handle = files.OpenInFolder(folder, name, FileSystem::Access::kRead,
                                        FileSystem::Creation::kExisting, opened, err);
  int ignored = 0;
  files.Close(folder, ignored);
  return handle;
}

// Finds the list as the lock does; false when the lock would not read it.
bool Checker::Locate() {
  FileSystem& files = Machine().files();
  path_ = HostPathForDosName(request_.list_name);
  if (!lock::AccessListExists(request_.test_name)) {
    const std::string said =
        " (the lock shows \"NMS.DEF not defined! Run VMKSETUP.EXE!\" and ends)";
    FileStatus status;
    int err = 0;
    if (path_.empty() && files.Stat(request_.list_name, status, err)) {
      Add(kFileLevel, true,
          "error: the lock's file names cannot name this file; it reads NMS.DEF" + said);
    } else if (path_.empty()) {
      // The administrator meets this first, on a fresh folder: what the
      // list is made of, and where a list to start from lies.
      Add(kFileLevel, true,
          "error: not found" + said +
              "; create it with CR LF line ends: line 1 the site line, line 2 the log switch "
              "(1 logs each grant to system.use, 0 does not), then one NAME;CODE entry a line; "
              "an example is /usr/share/doc/vormak/examples/NMS.DEF (after cmake --install, "
              "PREFIX/share/doc/vormak/examples/NMS.DEF)");
    } else if (files.LinkStatus(path_, status, err) && status.is_link) {
      Add(kFileLevel, true, "error: is a symbolic link; the lock takes only a plain file" + said);
    } else if (files.Stat(path_, status, err) && status.is_directory) {
      Add(kFileLevel, true, "error: is a folder, not a list" + said);
    } else if (files.Stat(path_, status, err) && !status.is_regular) {
      Add(kFileLevel, true,
          "error: is not a plain file (a FIFO or a device); the lock takes only a plain file" +
              said);
    } else {
      const int handle = OpenPlain(path_, err);
      if (handle >= 0) files.Close(handle, err);
      Add(kFileLevel, true, "error: cannot be read: " + Reason(err) + said);
    }
    return false;
  }
  return true;
}

void Checker::ScanBytes() {
  FileSystem& files = Machine().files();
  int err = 0;
  const int handle = OpenPlain(path_, err);
  if (handle < 0) return;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const long n = files.Read(handle, buffer, sizeof buffer, err);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() >= kScanLimit) break;
  }
  files.Close(handle, err);

  // The lock ends a line at a carriage return, with the line feed after it
  // if there is one, but not at one right after a lone line feed; an
  // editor ends its lines at line feeds only. A list converted twice reads
  // as twice its lines, so the lock's line 5 can be the editor's line 3.
  bool line_starts = true, after_lone_lf = false;
  int editor_line = 1;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b == kCtrlZ) break;
    if (line_starts) {
      read_line_starts_.push_back(editor_line);
      line_starts = after_lone_lf = false;
    }
    if (b == '\r' && !after_lone_lf) {
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
        ++i;
        ++editor_line;
      }
      line_starts = true;
      continue;
    }
    if (b == '\n') ++editor_line;
    if (b != 0) after_lone_lf = b == '\n';
  }

  const std::string& shown = request_.shown;
  if (bytes.starts_with("\xEF\xBB\xBF"))
    AddAt(1, true,
          "error: the file begins with a UTF-8 byte-order mark (bytes EF BB BF), which the lock "
          "takes for the first characters of the site line; remove it with: sed -i "
          "'1s/^\\xEF\\xBB\\xBF//' " +
              shown);

  using End = RawLine::End;
  RawLine line;
  bool open_line = false;
  for (const char c : bytes) {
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

// A line past the file's end (one the lock looked for and did not find) is
// named by the file's last line: an editor has no line beyond it.
int Checker::EditorLine(int line) const {
  if (line == kFileLevel) return kFileLevel;
  if (lines_.empty()) return kFileLevel;
  const int last = static_cast<int>(lines_.size());
  if (line <= static_cast<int>(read_line_starts_.size()))
    return std::min(read_line_starts_[static_cast<size_t>(line - 1)], last);
  return last;
}

// True when the lock would read the list to its end.
bool Checker::ReadAsTheLock() {
  State() = LockState{};
  bool stopped = false;
  {
    ScopedErrorHandler take([](int code, const Where& where) { throw Stopped{code, where}; });
    try {
      lock::ReadAccessList(request_.list_name);
    } catch (const Stopped& s) {
      stopped = true;
      const LockState& st = State();
      if (s.code == kInputPastEnd) {
        const int line = st.entry_count > 0 ? st.entry_count + 2 : lines_.empty() ? 1 : 2;
        Add(line, true,
            "error: the lock finds no line " + std::to_string(line) +
                " here (it needs a site line, the log switch and an entry line) and "
                "stops with \"" +
                Report(s) + "\"");
      } else if (s.code == kTypeMismatch || s.code == kOverflow) {
        Add(2, true,
            "error: the log switch cannot be read as a number; the lock stops with \"" + Report(s) +
                "\"");
      } else {
        Add(kFileLevel, true, "error: the lock stops with \"" + Report(s) + "\"");
      }
    }
    try {
      CloseAllFiles();
    } catch (const Stopped&) {
    }
  }
  return !stopped;
}

void Checker::CheckSite() {
  if (lines_.empty()) return;
  const std::string& site = lines_[0].bytes;
  if (site.size() > kSiteLimit)
    Add(1, false,
        "warning: the site line has " + std::to_string(site.size()) +
            " characters; the lock shows the first " + std::to_string(kSiteLimit) + ": " +
            Quote(site.substr(0, kSiteLimit)));
}

void Checker::CheckLogSwitch() {
  if (lines_.size() < 2) return;
  const float value = State().log_switch;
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
// beyond ASCII: read as the terminal reads what is typed.
bool LooksLikeUtf8(const Text& t) {
  platform::Utf8Assembler assembler;
  bool multi = false;
  for (char c : t)
    if (const std::optional<char32_t> ch = assembler.Byte(static_cast<uint8_t>(c)))
      multi = multi || *ch >= 0x80;
  return multi && assembler.malformed() == 0 && !assembler.Unfinished();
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
std::string BruteForce(const Text& code) {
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
std::string BlankEnd(const Text& t) {
  if (t.empty() || (!IsBlank(t.front()) && !IsBlank(t.back()))) return {};
  const bool tab = t.front() == '\t' || t.back() == '\t';
  const bool space = t.front() == ' ' || t.back() == ' ';
  return tab && space ? "blanks and tabs" : tab ? "a tab (the Tab key types it)" : "a blank";
}

void Checker::CheckEntries() {
  const LockState& s = State();
  for (int i = 1; i <= s.entry_count; ++i) {
    if (!lock::SlotHoldsEntry(s, i)) continue;
    const int line = i + 2;
    const Text& raw = s.raw_lines[i];
    const Text& name = s.names[i];
    const Text& code = s.codes[i];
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
          raw.find(';') == Text::npos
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
      if (text->size() > static_cast<size_t>(lock::kKeyLimit))
        Add(line, false,
            std::string("warning: the ") + what + " has " + std::to_string(text->size()) +
                " characters; the key buffer holds " + std::to_string(lock::kKeyLimit) +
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
                request_.shown + " > " + request_.shown + ".437 && cat " + request_.shown +
                ".437 > " + request_.shown + " && rm " + request_.shown + ".437");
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
void Checker::CheckRecognition() {
  const LockState& s = State();
  for (int j = 1; j <= s.entry_count; ++j) {
    if (!lock::SlotHoldsEntry(s, j)) continue;
    const Text& name = s.names[j];
    // A nameless entry is judged on its own (it is recognised at once).
    if (name.empty() || name.size() > static_cast<size_t>(lock::kKeyLimit)) continue;
    int winner = 0;
    size_t at = 0;
    for (size_t k = 0; k <= name.size() && winner == 0; ++k) {
      const std::string_view typed(name.data(), k);
      for (int i = 1; i <= s.entry_count && winner == 0; ++i) {
        if (i == j || !lock::SlotHoldsEntry(s, i)) continue;
        const Text& other = s.names[i];
        if (other.size() > k || !typed.ends_with(other)) continue;
        if (k < name.size() || i < j) {
          winner = i;
          at = k;
        }
      }
    }
    if (winner == 0) continue;
    const Text& other = s.names[winner];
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

void Checker::CheckAccess() {
  FileSystem& files = Machine().files();
  const std::string as = " as " + request_.account;
  int err = 0;
  if (State().log_switch == 1.0f) {
    const std::string log = HostPathForDosName("system.use");
    FileStatus status;
    if (!log.empty() && files.LinkStatus(log, status, err) && !status.is_regular) {
      Add(kFileLevel, true,
          std::string("error: the log system.use is ") +
              (status.is_directory ? "a folder"
               : status.is_link    ? "a symbolic link"
                                   : "no file") +
              ", not a plain file; every grant would end in an error report");
    } else if (!log.empty()) {
      if (!files.MayAccess(log, FileSystem::kMayRead | FileSystem::kMayWrite, err))
        Add(kFileLevel, true,
            "error: the log system.use cannot be appended to" + as + ": " + Reason(err) +
                "; every grant would end in an error report");
    } else {
      const std::string folder = files.CurrentDirectory();
      if (!files.MayAccess(folder, FileSystem::kMayWrite | FileSystem::kMayRun, err))
        Add(kFileLevel, true,
            "error: the log system.use cannot be created in " + folder + as + ": " + Reason(err) +
                "; every grant would end in an error report");
    }
  }
  int16_t saver = 0;
  FileExists(JoinTexts("idle.exe", CharFromCode(0)), saver);
  const std::string saver_path = HostPathForDosName("idle.exe");
  if (saver != 0) {
    if (!files.MayAccess(saver_path, FileSystem::kMayRun, err))
      Add(kFileLevel, false,
          "warning: the screen saver idle.exe cannot be run" + as + ": " + Reason(err));
  } else if (!saver_path.empty()) {
    Add(kFileLevel, false,
        "warning: the screen saver idle.exe cannot be read" + as +
            "; the lock takes it for missing");
  } else {
    saver_note_ = "; no screen saver (idle.exe not found)";
  }
}

// The record of turns the environment names (the gate names the account's):
// one the lock cannot use leaves it without a budget, which the gate never
// allows. Without one the lock is run by hand and takes code keys at its own
// pace.
void Checker::CheckGuessBudget() {
  auto& host = Machine();
  const std::optional<std::string>& record = host.settings().budget;
  if (!record) {
    budget_note_ = "; no guess budget (a lock run by hand takes code keys at its own pace)";
  } else if (host.guess_budget() == nullptr) {
    Add(kFileLevel, true,
        "error: the guess record '" + *record +
            "' is missing, not a plain file, or not the account's own and closed to others "
            "(the gate refuses the login); make it with: install -m 0600 -o " +
            request_.account + " /dev/null " + *record);
  } else {
    budget_note_ = "; code keys wait their turns in " + *record;
  }
}

// Judged as the gate judges: the account could change anything it owns,
// or may write by the kernel's answer for its effective ids; root may write
// anything, so for a gated root only what root owns and nobody else may
// write is closed.
bool Checker::WritableByAccount(const std::string& path, const FileStatus& status) const {
  constexpr uint32_t kOthersWrite = 022;
  if (request_.account_id == 0) return status.owner != 0 || (status.mode & kOthersWrite) != 0;
  if (status.owner == request_.account_id) return true;
  int err = 0;
  if (Machine().files().MayAccess(path, FileSystem::kMayWrite, err)) return true;
  // A program being run cannot be opened for writing: its mode bits tell.
  return err == ETXTBSY && (status.mode & kOthersWrite) != 0;
}

// The lock's files: plain files the account cannot change; the list not
// readable by everyone, as it holds every code.
void Checker::CheckGateFile(const std::string& name, const FileStatus& status) {
  const std::string path = Machine().files().CurrentDirectory() + "/" + name;
  if (!status.is_regular)
    Add(kFileLevel, true, "error: '" + name + "' is not a plain file (the gate refuses it)");
  else if (WritableByAccount(path, status))
    Add(kFileLevel, true, "error: '" + name + "' is writable by the account (the gate refuses it)");
  else if (Lower(name) == "nms.def" && (status.mode & 04) != 0)
    Add(kFileLevel, true,
        "error: '" + name +
            "' can be read by every account (the gate refuses it); close it with: chmod o-r " +
            request_.shown);
}

// system.use is written by the account, so it may be open to the gated
// group, but to nobody else, and never to a group for a gated root.
void Checker::CheckGateLog(const std::string& name, const FileStatus& status) {
  const GateRules& rules = *request_.gate;
  const std::string quoted = "'" + name + "'";
  const std::string refused = " (the gate refuses it)";
  if (!status.is_regular)
    Add(kFileLevel, true, "error: " + quoted + " is not a plain file" + refused);
  else if (status.owner != 0 && status.owner != rules.owner)
    Add(kFileLevel, true,
        "error: " + quoted + " belongs to uid " + std::to_string(status.owner) +
            ", neither root nor the owner" + refused);
  else if ((status.mode & 02) != 0)
    Add(kFileLevel, true, "error: " + quoted + " is writable by every account" + refused);
  else if ((status.mode & 020) != 0 && request_.account_id == 0)
    Add(kFileLevel, true,
        "error: " + quoted + " is writable by group " + std::to_string(status.group) +
            ", and a gated root's files may be written by nobody else" + refused);
  else if ((status.mode & 020) != 0 && (!rules.group || status.group != *rules.group))
    Add(kFileLevel, true,
        "error: " + quoted + " is writable by group " + std::to_string(status.group) +
            ", which is not the gated group" + refused);
}

void Checker::CheckGateRules() {
  FileSystem& files = Machine().files();
  const std::string folder = files.CurrentDirectory();
  int err = 0;
  // The folder and every folder above it.
  for (size_t end = 0;;) {
    const std::string prefix = end == 0 ? "/" : folder.substr(0, end);
    FileStatus status;
    if (!files.Stat(prefix, status, err) || !status.is_directory) {
      Add(kFileLevel, true, "error: the folder '" + prefix + "' cannot be judged: " + Reason(err));
      return;
    }
    if (WritableByAccount(prefix, status))
      Add(kFileLevel, true,
          "error: the folder '" + prefix + "' is writable by the account (the gate refuses it)");
    if (end >= folder.size()) break;
    end = folder.find('/', end + 1);
    if (end == std::string::npos) end = folder.size();
  }
  // The files by their names in any letter case, one rule a name; what the
  // built-in interpreter would run for "idle" counts with idle.exe.
  using Rule = void (Checker::*)(const std::string&, const FileStatus&);
  const std::pair<const char*, Rule> rules[] = {
      {"nms.def", &Checker::CheckGateFile},   {"idle.exe", &Checker::CheckGateFile},
      {"idle.com", &Checker::CheckGateFile},  {"idle.bat", &Checker::CheckGateFile},
      {"system.use", &Checker::CheckGateLog},
  };
  HeldFolder held(files, files.OpenFolder(folder, err));
  std::vector<std::string> names;
  if (!held || !files.ListFolder(held.handle(), names, err)) {
    Add(kFileLevel, true, "error: the folder " + folder + " cannot be listed: " + Reason(err));
    return;
  }
  std::sort(names.begin(), names.end());
  bool has_log = false;
  for (const std::string& name : names) {
    const std::string lower = Lower(name);
    for (const auto& [rule_name, rule] : rules) {
      if (lower != rule_name) continue;
      FileStatus status;
      if (!files.StatInFolder(held.handle(), name, status, err))
        Add(kFileLevel, true, "error: '" + name + "' cannot be judged: " + Reason(err));
      else
        (this->*rule)(name, status);
      has_log = has_log || lower == "system.use";
    }
  }
  FileStatus status;
  if (!has_log && files.Stat(folder, status, err) && status.owner != 0 &&
      status.owner != request_.gate->owner)
    Add(kFileLevel, true,
        "error: the folder in which system.use would be created belongs to uid " +
            std::to_string(status.owner) + ", neither root nor the owner (the gate refuses it)");
}

int Checker::Run(std::string& out) {
  if (Locate()) {
    ScanBytes();
    read_whole_ = ReadAsTheLock();
    CheckSite();
    if (read_whole_) {
      CheckLogSwitch();
      CheckEntries();
      CheckRecognition();
      const LockState& s = State();
      const int last = static_cast<int>(lines_.size());
      const bool trailing_empty = last > 0 && lines_.back().bytes.empty();
      if (s.entry_count == lock::kEntryLimit && last - (trailing_empty ? 1 : 0) > kLastEntryLine)
        Add(kLastEntryLine + 1, false,
            "warning: lines " + std::to_string(EditorLine(kLastEntryLine + 1)) + " to " +
                std::to_string(last) + " are never read: the lock reads at most " +
                std::to_string(lock::kEntryLimit) + " entry lines (lines " +
                std::to_string(lock::kFirstEntryLine) + " to " + std::to_string(kLastEntryLine) +
                ")");
    }
    CheckAccess();
  }
  if (request_.gate) CheckGateRules();
  CheckGuessBudget();
  std::stable_sort(findings_.begin(), findings_.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  int errors = 0;
  for (const Finding& f : findings_) {
    out += request_.shown;
    if (f.line != kFileLevel) out.append(":").append(std::to_string(f.line));
    out += ": " + f.text + "\n";
    errors += f.error ? 1 : 0;
  }
  const int warnings = static_cast<int>(findings_.size()) - errors;
  int entries = 0;
  for (int i = 1; read_whole_ && i <= State().entry_count; ++i)
    entries += lock::SlotHoldsEntry(State(), i) ? 1 : 0;
  out += request_.shown + ": ";
  if (findings_.empty()) {
    out += "no findings";
  } else {
    out += std::to_string(errors) + (errors == 1 ? " error" : " errors");
    out += ", " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
  }
  if (read_whole_) out += "; " + std::to_string(entries) + (entries == 1 ? " entry" : " entries");
  out += "; checked as " + request_.account;
  if (request_.gate) out += " with the gate's rules";
  out += saver_note_ + budget_note_ + "\n";
  return errors > 0 ? kCheckErrors : findings_.empty() ? kCheckClean : kCheckWarningsOnly;
}

}  // namespace

int CheckAccessList(const CheckRequest& request, std::string& out) {
  Checker checker(request);
  return checker.Run(out);
}

bool ListHoldsNoError(const CheckRequest& request) {
  const LockState kept = State();
  std::string ignored;
  const int verdict = CheckAccessList(request, ignored);
  State() = kept;
  return verdict != kCheckErrors;
}

std::optional<GateRules> ParseGateRules(std::string_view text, std::string* error) {
  GateRules rules;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t equals = part.find('=');
    const std::string_view key = part.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1);
    if (key != "owner" && key != "group") {
      *error = "unknown gate setting '" + std::string(key) + "'";
      return std::nullopt;
    }
    uint32_t number = 0;
    const auto [end, fault] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || fault != std::errc() || end != value.data() + value.size()) {
      *error = "'" + std::string(part) + "' is not " + std::string(key) + "=NUMBER";
      return std::nullopt;
    }
    if (key == "owner")
      rules.owner = number;
    else
      rules.group = number;
  }
  return rules;
}

}  // namespace vormak
