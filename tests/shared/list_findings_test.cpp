// The findings on a list as the gate words them: without the lock's report
// of where it stops, and without its glyphs, so nothing in them depends on
// the lock's code or its screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/access_list.h"

namespace vormak {
namespace {

struct FindingCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> expected;  // "LINE: TEXT", in order
};

std::vector<std::string> Findings(const std::string& bytes) {
  std::vector<std::string> out;
  for (const shared::ListFinding& f :
       shared::FindingsOnList(bytes, shared::ReadList(bytes), shared::FindingWords{})) {
    EXPECT_EQ(f.error, f.text.starts_with("error: ")) << f.text;
    out.push_back(std::to_string(f.line) + ": " + f.text);
  }
  return out;
}

TEST(FindingsOnList, WordStopsAndQuotesWithoutTheLocksReportOrGlyphs) {
  const std::string no_line =
      " here (it needs a site line, the log switch and an entry line) and stops";
  const FindingCase cases[] = {
      {"a clean list", "Site\r\n1\r\nGUEST;WX7Q2LMA\r\n", {}},
      // A finding never names a line past the file's last: an empty file
      // has none, and the missing line 3 of a 2-line list is named by line 2.
      {"an empty file", "", {"0: error: the lock finds no line 1" + no_line}},
      {"nothing but zero bytes, which an editor shows as no line",
       std::string(8, '\0'),
       {"0: error: the lock finds no line 1" + no_line}},
      {"no entry line", "Site\r\n1\r\n", {"2: error: the lock finds no line 3" + no_line}},
      {"a log switch with a type mark that does not fit",
       "Site\r\n1.5%\r\nGUEST;WX7Q2LMA\r\n",
       {"2: error: the log switch cannot be read as a number; the lock stops"}},
      {"a line too long",
       "Site\r\n1\r\n" + std::string(40000, 'x') + "\r\n",
       {"0: error: the lock stops at line 3, which is longer than 32767 characters"}},
      {"a control character, quoted without glyphs",
       "Site\r\n1\r\nGU\x07ST;WX7Q2LMA\r\n",
       {"3: warning: the name \"GU?ST\" holds a control character, which no key types as a "
        "character (only Ctrl with a letter, Esc or Backspace give one, if the terminal passes "
        "it)"}},
  };
  for (const FindingCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Findings(c.bytes), c.expected);
  }
}

}  // namespace
}  // namespace vormak
