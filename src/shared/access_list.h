// The access list NMS.DEF as both the lock and the gate read it: one
// definition of its reading rules (the line reader, the number reader, the
// splitting of an entry, the 49 entries) and of the findings `--check`
// reports on a list, so that the gate that judges a list and the lock that
// shows it can never read it two ways. Nothing here touches a file: the
// caller reads the bytes and hands them in.
//
// The file: line 1 the site line, line 2 the log switch, then up to 49 entry
// lines "name;code", upper-cased (only a-z). A line ends at a carriage
// return (a line feed right after it belongs to that end), except a carriage
// return right after a line feed alone, which belongs to the line; so a line
// feed alone ends no line. A Ctrl-Z or the physical end ends the file; zero
// bytes are dropped but count towards kMaxLineLength. The entry lines are
// read until the file ends right after one, or the 49th is read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/lock_files.h"

namespace vormak::shared {

inline constexpr int kListLimit = 50;               // slots 1..50
inline constexpr int kEntryLimit = kListLimit - 1;  // the entries read at most
inline constexpr int kFirstEntryLine = 3;
inline constexpr int kLastEntryLine = kFirstEntryLine + kEntryLimit - 1;
inline constexpr int kKeyLimit = 50;   // longest key buffer
inline constexpr int kSiteLimit = 40;  // the site line's characters shown
// The longest text a line may give; a longer line stops the reading.
inline constexpr size_t kMaxLineLength = 32767;
// The lock's pace of a pass unless told otherwise, which the findings count
// a guesser's tries by.
inline constexpr int64_t kDefaultPassMs = 20;

// Where the reading of a list stopped, as the lock's own errors name it.
enum class ListStop {
  kNone,             // read to its end
  kInputPastEnd,     // a line the reading needs is not there
  kTypeMismatch,     // the log switch has a type mark that does not fit
  kOverflow,         // the log switch is beyond the number range
  kOutOfStringSpace  // a line longer than kMaxLineLength
};

struct ListEntry {
  std::string raw;  // the line, upper-cased
  std::string name;
  std::string code;
  // A slot holds an entry unless both its name and its code are empty.
  bool Holds() const { return !name.empty() || !code.empty(); }
};

// On a stop, what was read before it stays: the site line once line 1 is
// read, the log switch once line 2 is, the entries of the lines read whole.
struct ListReading {
  ListStop stop = ListStop::kNone;
  int stop_line = 0;      // the line whose read stopped (1-based), 0 with kNone
  std::string site_line;  // cut to kSiteLimit
  float log_switch = 0;
  int entry_count = 0;                            // slots 1..entry_count read
  std::array<ListEntry, kListLimit + 1> entries;  // index 0 unused
};

// The list as the lock reads it.
ListReading ReadList(std::string_view bytes);

// The code is what follows the last ";", the name what stands between the
// last two (or from the start); nothing is trimmed.
void SplitEntry(std::string_view raw, std::string& name, std::string& code);

// The value of the number a text starts with (forgiving: what cannot
// continue the number ends it, no digit is 0); a type mark that does not
// fit or a value beyond the double range is refused with that stop.
double TextToNumber(std::string_view text, ListStop* refused);

// Only a-z change: the accented letters of code page 437 keep their case.
void UpperCase(std::string& text);

struct ListFinding {
  int line = 0;  // 0: the file as a whole
  bool error = false;
  std::string text;  // "error: ..." or "warning: ..."
};

struct FindingWords {
  // How the list is named in fixes ("NMS.DEF", "/etc/site/NMS.DEF").
  std::string shown = std::string(kListFile);
  // How a byte above 126 or below 32 shows on the lock's screen, for the
  // warnings' quotes; null: '?'.
  std::function<std::string(uint8_t)> glyph;
  // The lock's own report of where it stopped ("Input past end in module
  // ... at address ..."), quoted after "stops with"; empty: left out.
  std::function<std::string(ListStop)> stop_report;
  // Whether the keyboard never hands the lock this byte as a typed
  // character (it drops it, or takes it for an extended key's mark); null:
  // every byte can be typed.
  std::function<bool(uint8_t)> never_typed;
};

// Every finding on the list's bytes and their reading, in line order. An
// error is what lets a wrong person in or nobody at all; its words name the
// line and the kind of fault, never a name or a code of the list.
std::vector<ListFinding> FindingsOnList(std::string_view bytes, const ListReading& reading,
                                        const FindingWords& words);

}  // namespace vormak::shared
