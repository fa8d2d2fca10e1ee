// Placeholder until the findings move here: only the errors the gate
// refuses on that the reading itself shows.
#include "shared/access_list.h"

namespace vormak::shared {

std::vector<ListFinding> FindingsOnList(std::string_view bytes, const ListReading& reading,
                                        const FindingWords&) {
  std::vector<ListFinding> findings;
  if (bytes.starts_with("\xEF\xBB\xBF"))
    findings.push_back({1, true, "error: the file begins with a UTF-8 byte-order mark"});
  if (reading.stop != ListStop::kNone)
    findings.push_back({reading.stop_line, true, "error: the lock stops reading here"});
  return findings;
}

}  // namespace vormak::shared
