// The access list read from arbitrary bytes, as the gate reads it. The
// reading never crashes and keeps its bounds: at most 49 entries, the site
// line cut to 40, a stop named with the line it stopped in and nothing after
// it, every entry upper-cased and split into a name and the code at its
// tail. Nothing after a Ctrl-Z is ever seen, so a Ctrl-Z and any bytes put
// after the input change nothing. The findings on the list never crash
// either, and each is an error exactly when its words say so.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "shared/access_list.h"
#include "support.h"

namespace vormak::fuzz {
namespace {

using shared::ListReading;
using shared::ListStop;

void CheckReading(const ListReading& r, std::string_view bytes) {
  if (r.entry_count < 0 || r.entry_count > shared::kEntryLimit)
    Broken("entry count out of 0 to 49", bytes);
  if (r.site_line.size() > static_cast<size_t>(shared::kSiteLimit))
    Broken("site line longer than 40", bytes);
  if ((r.stop == ListStop::kNone) != (r.stop_line == 0)) Broken("a stop without its line", bytes);
  if (r.stop == ListStop::kNone && r.entry_count < 1) Broken("read whole without an entry", bytes);
  if (r.stop != ListStop::kNone && r.stop_line > 2 && r.stop_line != r.entry_count + 3)
    Broken("stopped in an entry line other than the one after the last read", bytes);
  if (r.stop_line == 1 || r.stop_line == 2) {
    if (r.entry_count != 0) Broken("entries read before the log switch", bytes);
  }
  if ((r.stop == ListStop::kTypeMismatch || r.stop == ListStop::kOverflow) && r.stop_line != 2)
    Broken("a number refused outside the log switch", bytes);
  if (std::isnan(r.log_switch)) Broken("log switch not a number", bytes);
  if (r.stop_line > 0 && r.stop_line <= 2 && r.log_switch != 0)
    Broken("a log switch kept from a line not read", bytes);
  for (int i = 0; i <= shared::kListLimit; ++i) {
    const shared::ListEntry& e = r.entries[i];
    if (i == 0 || i > r.entry_count) {
      if (!e.raw.empty() || !e.name.empty() || !e.code.empty())
        Broken("a slot outside 1 to the entry count was filled", bytes);
      continue;
    }
    if (e.raw.size() > shared::kMaxLineLength) Broken("entry line past the limit", bytes);
    if (std::any_of(e.raw.begin(), e.raw.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      Broken("entry line not upper-cased", bytes);
    if (e.raw.find('\0') != std::string::npos) Broken("a zero byte kept", bytes);
    if (e.name.find(';') != std::string::npos || e.code.find(';') != std::string::npos)
      Broken("name or code holds a separator", bytes);
    if (!e.raw.ends_with(e.code)) Broken("code is not the tail of its line", bytes);
    if (e.name.size() + e.code.size() > e.raw.size())
      Broken("name and code longer than their line", bytes);
  }
}

bool SameReading(const ListReading& a, const ListReading& b) {
  if (a.stop != b.stop || a.stop_line != b.stop_line || a.site_line != b.site_line ||
      std::memcmp(&a.log_switch, &b.log_switch, sizeof a.log_switch) != 0 ||
      a.entry_count != b.entry_count)
    return false;
  for (int i = 1; i <= a.entry_count; ++i)
    if (a.entries[i].raw != b.entries[i].raw) return false;
  return true;
}

}  // namespace
}  // namespace vormak::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vormak;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const shared::ListReading reading = shared::ReadList(bytes);
  fuzz::CheckReading(reading, bytes);
  const std::string ended = std::string(bytes) + "\x1A" + "x;1\r\n\x1A";
  if (!fuzz::SameReading(reading, shared::ReadList(ended)))
    fuzz::Broken("bytes after a Ctrl-Z changed the reading", bytes);
  for (const shared::ListFinding& f : shared::FindingsOnList(bytes, reading, {})) {
    if (f.line < 0 || f.error != f.text.starts_with("error: "))
      fuzz::Broken("a finding off the file or worded against its kind", bytes);
  }
  return 0;
}
