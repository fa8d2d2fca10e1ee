#include <gtest/gtest.h>
#include <sys/stat.h>

#include "console/frame.h"
#include "lock/layout.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "support/lock_run.h"

namespace vormak {
namespace {

using lock::kGaugeTrack;
using lock::kStatusLine;
using testing::LockRun;
using testing::RowBytes;

TEST(SplitEntryTest, CodeAfterTheLastSemicolonNameBetweenTheLastTwo) {
  struct Case {
    const char* line;
    const char* name;
    const char* code;
  };
  for (const Case& c :
       {Case{"GUEST;1234", "GUEST", "1234"}, Case{"GUEST;", "GUEST", ""}, Case{";1234", "", "1234"},
        Case{"GUEST1234", "", "GUEST1234"}, Case{"X;GUEST;1234", "GUEST", "1234"},
        Case{";;1234", "", "1234"}, Case{"", "", ""}, Case{";", "", ""}, Case{"GUEST;;", "", ""},
        Case{" GUEST ; 12 ", " GUEST ", " 12 "}}) {
    Text name = "old", code = "old";
    lock::SplitEntry(c.line, name, code);
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(code, c.code) << c.line;
  }
}

// Loads a list from raw bytes and reports the entries or how the program
// ended.
struct Loaded {
  std::optional<int> exit_code;
  int error = 0;
  int count = 0;
  std::vector<std::pair<Text, Text>> entries;  // one per slot
  Text site;
  float log_switch = 0;
};

Loaded Load(const std::string& bytes) {
  LockRun run;
  run.dir.Write("NMS.DEF", bytes);
  // The key that ends the wait after an error report.
  run.fake.PressKey('k', 100 * testing::kSecond);
  StartProgram(run.console);
  Loaded out;
  try {
    lock::LoadAccessList(run.lock);
  } catch (const platform::ProgramExit& e) {
    out.exit_code = e.code;
    out.error = RecordedErrorCode(run.console);
  }
  out.count = run.lock.state.entry_count;
  for (int i = 1; i <= run.lock.state.entry_count; ++i)
    out.entries.emplace_back(run.lock.state.names[i], run.lock.state.codes[i]);
  out.site = run.lock.state.site_line;
  out.log_switch = run.lock.state.log_switch;
  return out;
}

TEST(LoadAccessListTest, EntryLinesAreCountedUntilTheEndOfTheFile) {
  auto one = Load("Site\r\n1\r\nguest;1234\r\n");
  EXPECT_FALSE(one.exit_code);
  EXPECT_EQ(one.count, 1);
  EXPECT_EQ(one.entries[0], (std::pair<Text, Text>{"GUEST", "1234"}));

  // A Ctrl-Z after the last line ending is the end of the file.
  EXPECT_EQ(Load("Site\r\n1\r\nA;1\r\n\x1A").count, 1);
  // One more line ending gives an empty last slot, which is no entry.
  auto blank_last = Load("Site\r\n1\r\nA;1\r\n\r\n");
  EXPECT_EQ(blank_last.count, 2);
  EXPECT_EQ(blank_last.entries[1], (std::pair<Text, Text>{"", ""}));
  // A blank line between entries takes a slot; the later ones still load.
  auto gap = Load("S\r\n0\r\nA;1\r\n\r\nB;2\r\n");
  EXPECT_EQ(gap.count, 3);
  EXPECT_EQ(gap.entries[2], (std::pair<Text, Text>{"B", "2"}));
  // No line end after the last entry line still yields it.
  EXPECT_EQ(Load("S\r\n0\r\nA;1").entries.at(0).second, "1");
}

TEST(LoadAccessListTest, AtMostFortyNineEntryLinesAreRead) {
  std::string bytes = "Site\r\n1\r\n";
  for (int i = 1; i <= 60; ++i) bytes.append("U").append(std::to_string(i)).append(";C\r\n");
  auto sixty = Load(bytes);
  EXPECT_EQ(sixty.count, 49);
  EXPECT_EQ(sixty.entries.back().first, "U49");
}

TEST(LoadAccessListTest, ShortOrUnsplittableFilesEndWithTheFileError) {
  for (const char* bytes : {"Site\r\n1\r\n", "Site\r\n", "", "Site\n1\nA;1\nB;2\n"}) {
    auto loaded = Load(bytes);
    EXPECT_EQ(loaded.exit_code, kExitRefused) << bytes;
    EXPECT_EQ(loaded.error, 62) << bytes;
  }
}

TEST(LoadAccessListTest, SiteLineIsCutNotUpperCasedEntriesAre) {
  auto loaded = Load(std::string(45, 's') + "\r\n1\r\nguest;code\r\n");
  EXPECT_EQ(loaded.site, std::string(40, 's'));
  EXPECT_EQ(loaded.entries[0], (std::pair<Text, Text>{"GUEST", "CODE"}));
  // Accented letters keep their case; NUL bytes vanish.
  auto accented = Load(std::string("S\r\n1\r\n\x81g\0u;\x82x\r\n", 16));
  EXPECT_EQ(accented.entries[0], (std::pair<Text, Text>{"\x81GU", "\x82X"}));
}

TEST(LoadAccessListTest, LogSwitchIsOnOnlyForTheValueOne) {
  struct Case {
    const char* line;
    float value;
  };
  for (const Case& c : {Case{"1", 1}, Case{" 1", 1}, Case{"1.0", 1}, Case{"2", 2}, Case{"0", 0},
                        Case{"ON", 0}, Case{"", 0}, Case{"1 0", 10}}) {
    auto loaded = Load(std::string("S\r\n") + c.line + "\r\nA;1\r\n");
    EXPECT_EQ(loaded.log_switch, c.value) << '"' << c.line << '"';
  }
}

TEST(LoadAccessListTest, MissingListBeepsShowsTheNoticeAndRefuses) {
  LockRun run;
  EXPECT_EQ(run.Run(), kExitRefused);
  EXPECT_EQ(run.fake.bells, 1);
  EXPECT_EQ(RowBytes(run.fake.grid(), kStatusLine.row, kStatusLine.column, 42),
            "\xFE NMS.DEF not defined! Run VMKSETUP.EXE!");
  EXPECT_EQ(run.fake.grid().at(kStatusLine.row, kStatusLine.column).attr, 0x76);
  // The gauge track and the site line were never drawn.
  EXPECT_EQ(run.fake.grid().at(kGaugeTrack.row, kGaugeTrack.column).ch, ' ');
}

TEST(LoadAccessListTest, DirectoryNamedLikeTheListCountsAsMissing) {
  LockRun run;
  std::filesystem::create_directory(run.dir.path() + "/NMS.DEF");
  EXPECT_EQ(run.Run(), kExitRefused);
  EXPECT_EQ(RowBytes(run.fake.grid(), kStatusLine.row, kStatusLine.column + 1, 11), " NMS.DEF");
}

}  // namespace
}  // namespace vormak

namespace vormak {
namespace {

// A FIFO is no list: it is never opened, so it cannot hang the lock.
TEST(LoadAccessListTest, FifoNamedLikeTheListDoesNotHangTheLock) {
  testing::LockRun run;
  ASSERT_EQ(mkfifo((run.dir.path() + "/NMS.DEF").c_str(), 0600), 0);
  EXPECT_EQ(run.Run(), kExitRefused);
  EXPECT_EQ(RecordedErrorCode(run.console), 0);
  EXPECT_EQ(RowBytes(run.fake.grid(), kStatusLine.row, kStatusLine.column, 42),
            "\xFE NMS.DEF not defined! Run VMKSETUP.EXE!");
}

}  // namespace
}  // namespace vormak
