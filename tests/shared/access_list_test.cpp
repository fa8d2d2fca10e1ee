// The list's reading from its bytes against the lock's own reading of the
// same file through its sequential files, on lists that take each line rule,
// the end of the file and the log switch's number at its edges: the gate,
// which reads by the first, must see every list exactly as the lock does.
#include "shared/access_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/errors.h"
#include "console/files.h"
#include "console/frame.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "support/access_list.h"
#include "support/lock_run.h"

namespace vormak {
namespace {

using shared::ListStop;

struct LockReading {
  int error = 0;  // 0: read to its end
  lock::LockState state;
};

// Reads the bytes as NMS.DEF in a fresh LockRun's folder through the lock's own ReadAccessList,
// without running the lock. A console error ends the reading by exception, and the state is
// returned as it stood then, so stopped readings can be compared too.
LockReading ReadAsTheLock(const std::string& bytes) {
  struct Stopped {
    int code;
  };
  testing::LockRun run;
  run.dir.Write("NMS.DEF", bytes);
  StartProgram(run.console);
  run.lock.state = lock::LockState{};
  LockReading out;
  {
    // The handler must outlive both try blocks, as closing the files can raise an error too. An
    // exception of a type other than Stopped is not caught here and fails the test.
    ScopedErrorHandler take([](int code, const Where&) { throw Stopped{code}; });
    try {
      lock::ReadAccessList(run.lock, "NMS.DEF");
    } catch (const Stopped& s) {
      out.error = s.code;
    }
    // An error raised while closing is dropped, so the code returned stays the one the reading
    // stopped on.
    try {
      CloseAllFiles(run.console);
    } catch (const Stopped&) {
    }
  }
  out.state = run.lock.state;
  return out;
}

// Puts a stop in the console's error codes, with 0 for none as in LockReading. Without a default,
// the switch lets a compiler warn about an enumerator left out.
int ErrorOf(ListStop stop) {
  switch (stop) {
    case ListStop::kNone: return 0;
    case ListStop::kInputPastEnd: return kInputPastEnd;
    case ListStop::kTypeMismatch: return kTypeMismatch;
    case ListStop::kOverflow: return kOverflow;
    case ListStop::kOutOfStringSpace: return kOutOfStringSpace;
  }
  return -1;
}

// Cases that leave out the trailing fields expect a reading to the end. Lines count from 1, so a
// stop_line of 0 means no stop.
struct ListCase {
  const char* name;
  std::string bytes;
  ListStop stop = ListStop::kNone;
  int stop_line = 0;
  int entries = -1;  // the entry count expected when read whole; -1: not asked
};

// GoogleTest finds this by argument-dependent lookup; without it, a failure would dump the
// object's raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

std::string Entries(int count) {
  std::vector<std::string> entries;
  for (int i = 1; i <= count; ++i)
    entries.push_back("user" + std::to_string(i) + ";C" + std::to_string(i));
  return testing::AccessList("Site", "1", entries);
}

std::string WithLogSwitch(const std::string& line) { return "Site\r\n" + line + "\r\nA;1\r\n"; }

// A literal is split after \x1A because a hex escape would swallow the 2 or A behind it. The list
// with zero bytes passes its length, 8 + 11 = 19, as a plain C string would end at the first zero.
// A lone CR ends a line, so the CrCrLf list reads as Site, empty, 1, empty, A;1, empty: an empty
// switch and four entries. 32767 zeros and an x make 32768 bytes, one over the limit, though the
// zeros are dropped.
const ListCase kCases[] = {
    {"CrLf", "Site\r\n1\r\nguest;1234\r\nadmin;99\r\n", ListStop::kNone, 0, 2},
    {"LoneLfIsOneLine", "Site\n1\nA;1\nB;2\n", ListStop::kInputPastEnd, 2},
    {"CrCrLfGivesAnEmptyLineAfterEach", "Site\r\r\n1\r\r\nA;1\r\r\n", ListStop::kNone, 0, 4},
    {"LoneCrEndsALine", "Site\r1\rA;1\rB;2\r", ListStop::kNone, 0, 2},
    {"CrRightAfterALoneLfBelongsToTheLine", "Site\r\n1\r\nA\n\rB;2\r\nC;3\r\n", ListStop::kNone, 0,
     2},
    {"CtrlZInsideAnEntryEndsTheFile",
     "Site\r\n1\r\nA;1\r\nB;\x1A"
     "2\r\nC;3\r\n",
     ListStop::kNone, 0, 2},
    {"CtrlZAfterTheLastLineEnd", "Site\r\n1\r\nA;1\r\n\x1A", ListStop::kNone, 0, 1},
    {"CtrlZWhereTheFirstEntryBelongs",
     "Site\r\n1\r\n\x1A"
     "A;1\r\n",
     ListStop::kInputPastEnd, 3},
    {"CtrlZFirst", "\x1ASite\r\n1\r\nA;1\r\n", ListStop::kInputPastEnd, 1},
    {"ZeroBytesAreDropped",
     std::string("S\0ite\r\n\0"
                 "1\r\nA\0;1\0\r\n\0",
                 19),
     ListStop::kNone, 0, 2},
    {"NothingButZeroBytes", std::string(40000, '\0'), ListStop::kOutOfStringSpace, 1},
    {"ZeroBytesCountTowardsTheLimit", "S\r\n1\r\n" + std::string(32767, '\0') + "x\r\n",
     ListStop::kOutOfStringSpace, 3},
    {"ALineAtTheLimit", "S\r\n1\r\n" + std::string(32767, 'x') + "\r\n", ListStop::kNone, 0, 1},
    {"ALineOf40000Bytes", "S\r\n1\r\nA;1\r\n" + std::string(40000, 'y') + "\r\n",
     ListStop::kOutOfStringSpace, 4},
    {"ALongSiteLine", std::string(40000, 's') + "\r\n1\r\nA;1\r\n", ListStop::kOutOfStringSpace, 1},
    {"NoLineEndAfterTheLastEntry", "Site\r\n1\r\nguest;1234", ListStop::kNone, 0, 1},
    {"Empty", "", ListStop::kInputPastEnd, 1},
    {"OneLine", "Site", ListStop::kInputPastEnd, 2},
    {"OneLineEnded", "Site\r\n", ListStop::kInputPastEnd, 2},
    {"TwoLines", "Site\r\n1\r\n", ListStop::kInputPastEnd, 3},
    {"ThreeLines", "Site\r\n1\r\nA;1\r\n", ListStop::kNone, 0, 1},
    {"AnEmptyLastLine", "Site\r\n1\r\nA;1\r\n\r\n", ListStop::kNone, 0, 2},
    {"FortyNineEntries", Entries(49), ListStop::kNone, 0, 49},
    {"FiftyEntries", Entries(50), ListStop::kNone, 0, 49},
    {"SixtyEntries", Entries(60), ListStop::kNone, 0, 49},
    {"LogSwitchOne", WithLogSwitch("1")},
    {"LogSwitchBlankOne", WithLogSwitch(" 1")},
    {"LogSwitchOnePointZero", WithLogSwitch("1.0")},
    {"LogSwitchWords", WithLogSwitch("abc")},
    {"LogSwitchEmpty", WithLogSwitch("")},
    {"LogSwitchSpacedDigits", WithLogSwitch("1 0")},
    {"LogSwitchIntegerMark", WithLogSwitch("1%")},
    {"LogSwitchIntegerMarkOnAFraction", WithLogSwitch("1.5%"), ListStop::kTypeMismatch, 2},
    {"LogSwitchIntegerMarkOutOfRange", WithLogSwitch("40000%"), ListStop::kTypeMismatch, 2},
    {"LogSwitchLongMarkOnAnExponent", WithLogSwitch("1e2&"), ListStop::kTypeMismatch, 2},
    {"LogSwitchHexadecimal", WithLogSwitch("&H1")},
    {"LogSwitchHexadecimalWithAPoint", WithLogSwitch("&H1.5")},
    {"LogSwitchOverflowingExponent", WithLogSwitch("1e400"), ListStop::kOverflow, 2},
    {"LogSwitchOverflowingD", WithLogSwitch("9D99999"), ListStop::kOverflow, 2},
    {"LogSwitchUnderflow", WithLogSwitch("1e-400")},
    {"LogSwitchNegativeHuge", WithLogSwitch("-1e309"), ListStop::kOverflow, 2},
    {"ByteOrderMark", "\xEF\xBB\xBFSite\r\n1\r\nA;1\r\n", ListStop::kNone, 0, 1},
    {"CaseAndAccents", "Site line\r\n1\r\n\x81g;\x82x\r\nmixed;Case;Code\r\n", ListStop::kNone, 0,
     2},
    {"BlankAndNamelessEntries", "S\r\n0\r\n \t\r\n;1234\r\nGUEST1234\r\nGUEST;\r\n",
     ListStop::kNone, 0, 4},
};

class ReadListTest : public ::testing::TestWithParam<ListCase> {};

// Checks the list's reading against the table as well as the lock, so a case also fails where both
// readings agree on something unexpected.
TEST_P(ReadListTest, ReadsAsTheLockReads) {
  const ListCase& c = GetParam();
  const shared::ListReading mine = shared::ReadList(c.bytes);
  const LockReading lock = ReadAsTheLock(c.bytes);
  const lock::LockState& s = lock.state;

  EXPECT_EQ(mine.stop, c.stop);
  EXPECT_EQ(mine.stop_line, c.stop_line);
  if (c.entries >= 0) {
    EXPECT_EQ(mine.entry_count, c.entries);
  }

  EXPECT_EQ(ErrorOf(mine.stop), lock.error);
  EXPECT_EQ(mine.site_line, s.site_line);
  EXPECT_EQ(mine.log_switch, s.log_switch);
  // A stop in an entry line leaves the lock counting the slot it was
  // reading, its line never stored and no line split.
  const bool stopped_in_entries = mine.stop != ListStop::kNone && mine.stop_line >= 3;
  EXPECT_EQ(mine.entry_count + (stopped_in_entries ? 1 : 0), s.entry_count);
  if (stopped_in_entries) {
    EXPECT_EQ(mine.stop_line, s.entry_count + 2);
  }
  // Runs over every slot up to the limit, not just those counted, so something left in an unused
  // slot shows as well.
  for (int i = 1; i <= shared::kListLimit; ++i) {
    SCOPED_TRACE("slot " + std::to_string(i));
    const shared::ListEntry& entry = mine.entries[i];
    EXPECT_EQ(entry.raw, s.raw_lines[i]);
    // Raw lines are compared even after a stop; the fields split from them only after a whole
    // reading.
    if (mine.stop != ListStop::kNone) continue;
    EXPECT_EQ(entry.name, s.names[i]);
    EXPECT_EQ(entry.code, s.codes[i]);
    EXPECT_EQ(entry.Holds(), lock::SlotHoldsEntry(s, i));
  }
}

INSTANTIATE_TEST_SUITE_P(TrickyLists, ReadListTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ListCase>& each) {
                           // These become the last part of the test names, so they must be unique
                           // and hold only letters, digits and underscores.
                           return std::string(each.param.name);
                         });

}  // namespace
}  // namespace vormak
