/*
 * Drives the file operations of a console (open, read a line, test for the end, write, close)
 * against a real temporary folder, then looks at the bytes left there and at the error code the
 * program ended with. The fixture starts a program on a fake host that serves this folder; a
 * raised error ends that program, so a test that goes on needs a restart. To log host calls or
 * make them fail, a test swaps in another file system before it opens its file. The test of
 * concurrent writers runs separate processes instead.
 */
#include "console/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "console/context.h"
#include "console/frame.h"
#include "files_fixture.h"
#include "platform/fake/fake_host.h"
#include "platform/file_system.h"
#include "support/faulty_files.h"

namespace vormak {
namespace {

using platform::FileSystem;
using testing::ErrorOnFreshStart;
using testing::FaultyFiles;
using testing::RaisedError;
using testing::TempFolder;

// The members depend on each other in the order they are declared: fake serves the folder and
// console runs on fake. Destruction goes the other way, so the console is gone before its host,
// and the host before the folder.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { Restart(); }
  void Restart() {
    fake.output_is_console = false;
    StartProgram(console);
  }
  // Swaps in a logging file system with the given failures, after the
  // program is started so that nothing open belongs to it.
  FaultyFiles& UseFaultyFiles(std::map<std::string, int> faults = {}) {
    // A key names a kind of host call and its value is the errno that call fails with, except for
    // short, which has 1. With an empty map the calls are only logged. The object stays where it
    // is on the heap when fake takes ownership, so the reference still leads to the log
    // afterwards.
    auto files = std::make_unique<FaultyFiles>(folder.path(), std::move(faults));
    FaultyFiles& ref = *files;
    fake.UseFiles(std::move(files));
    return ref;
  }

  TempFolder folder;
  platform::FakeHost fake{folder.path()};
  Console console{fake};
};

// --- Reading lines ---------------------------------------------------------

TEST_F(FilesTest, ReadsLinesByTheDosLineRules) {
  // A CR ends the line and takes an LF right after it along, but a CR that follows a lone LF is
  // ordinary text. So in A LF CR CR B the first CR stays and the second ends the line, while A CR
  // CR LF B holds an empty line between the two CRs. A file that stops just after a line end, or
  // has a Ctrl-Z there, gives no further empty line.
  const struct {
    const char* what;
    std::string bytes;
    // The long rows aim at the 512-byte buffer. Two lines of 402 bytes put the buffer's end inside
    // the second; 511 bytes leave the CR as its last byte and the LF as the first of the next; 512
    // bytes put the Ctrl-Z at the start of a fresh one.
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF lines, last unended", "AB\r\nCD", {"AB", "CD"}},
      {"an empty line", "AB\r\n\r\n", {"AB", ""}},
      {"lone LFs stay in the line", "A\nB\n", {"A\nB\n"}},
      {"CR after a lone LF stays", "A\n\rB\r", {"A\n\rB"}},
      {"second CR after LF CR ends", "A\n\r\rB", {"A\n\r", "B"}},
      {"lone CR ends a line", "A\rB", {"A", "B"}},
      {"CR CR LF", "A\r\r\nB", {"A", "", "B"}},
      {"Ctrl-Z ends the file", "AB\032CD\r\n", {"AB"}},
      {"only a Ctrl-Z after the end", "AB\r\n\032", {"AB"}},
      {"a Ctrl-Z alone", "\032", {}},
      {"code 0 vanishes", std::string("A\0B", 3), {"AB"}},
      {"nothing is trimmed", " \t\"a,b\" \r\n", {" \t\"a,b\" "}},
      {"empty file", "", {}},
      {"a 300-byte line", std::string(300, 'x') + "\r\ny", {std::string(300, 'x'), "y"}},
      {"a line across the buffer end",
       std::string(400, 'p') + "\r\n" + std::string(400, 'q') + "\r\n",
       {std::string(400, 'p'), std::string(400, 'q')}},
      {"CR and LF in different buffers",
       std::string(511, 'a') + "\r\nb",
       {std::string(511, 'a'), "b"}},
      {"Ctrl-Z first in a buffer", std::string(512, 'z') + "\032junk", {std::string(512, 'z')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    folder.Write("IN.TXT", c.bytes);
    std::vector<std::string> lines;
    int16_t end_after_all = 0;
    const int error = ErrorOnFreshStart(fake, console, [&] {
      OpenFile(console, "I", 1, "IN.TXT");
      while (AtEndOfFile(console, 1) == 0) lines.push_back(ReadLine(console, 1));
      // Asking again at the end must neither raise nor change the answer, which is -1 rather than
      // 1. The read after it does raise, so each row needs a program of its own.
      end_after_all = AtEndOfFile(console, 1);
      ReadLine(console, 1);
    });
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(end_after_all, -1);
    EXPECT_EQ(error, 62) << "a read past the end";
  }
}

TEST_F(FilesTest, EndOfFileIsFinalOnceMet) {
  folder.Write("IN.TXT", "AB");
  OpenFile(console, "I", 1, "IN.TXT");
  // AB has no line end, so the read has to run into the end of the file to know that the line is
  // over. From then on the end is remembered, and the bytes added next stay unseen.
  EXPECT_EQ(ReadLine(console, 1), "AB");
  folder.Write("IN.TXT", "AB\r\nCD\r\n");  // the file grows behind our back
  EXPECT_EQ(AtEndOfFile(console, 1), -1);
  EXPECT_EQ(RaisedError(console, [&] { ReadLine(console, 1); }), 62);
}

TEST_F(FilesTest, ALineLongerThanTheLongestTextIsRefused) {
  // 32767 bytes is the longest line allowed. The first line just fits, and the second is one byte
  // over.
  folder.Write("IN.TXT", std::string(32767, 'x') + "\r\n" + std::string(32768, 'y') + "\r\n");
  OpenFile(console, "I", 1, "IN.TXT");
  EXPECT_EQ(ReadLine(console, 1).size(), 32767u);
  EXPECT_EQ(RaisedError(console, [&] { ReadLine(console, 1); }), 14);
  // The dropped zero bytes count too, or a file of them would be read to
  // its end however long it is.
  folder.Write("IN.TXT",
               std::string(32767, '\0') + "\r\n" + "a" + std::string(32767, '\0') + "\r\n");
  // The error above ended the program. In the new file the first line, 32767 zero bytes, just fits
  // and reads as empty. The second counts 32768 with its a, although that one character is all
  // that would be kept.
  Restart();
  OpenFile(console, "I", 1, "IN.TXT");
  EXPECT_EQ(ReadLine(console, 1), "");
  EXPECT_EQ(RaisedError(console, [&] { ReadLine(console, 1); }), 14);
}

TEST_F(FilesTest, ReadsAndWritesOneHostCallPer512Bytes) {
  std::string bytes;
  // 40 lines of 50 bytes. Three full reads take 1536 and the fourth brings the last 464. Such a
  // short read is not yet taken as the end, which is why a fifth follows.
  for (int k = 0; k < 40; ++k) bytes += std::string(48, static_cast<char>('a' + k % 26)) + "\r\n";
  folder.Write("IN.TXT", bytes);  // 2000 bytes
  FaultyFiles& files = UseFaultyFiles();
  OpenFile(console, "I", 1, "IN.TXT");
  while (AtEndOfFile(console, 1) == 0) ReadLine(console, 1);
  CloseFile(console, 1);
  // Four buffers and the read that finds the end.
  EXPECT_EQ(std::count(files.calls.begin(), files.calls.end(), "read"), 5);

  files.calls.clear();
  OpenFile(console, "O", 1, "OUT.TXT");
  // Three lines of 302 bytes make 906, which passes 512 once: one write comes during the lines and
  // the rest waits for the close.
  for (int k = 0; k < 3; ++k) WriteLine(console, 1, std::string(300, 'w'));
  EXPECT_EQ(std::count(files.calls.begin(), files.calls.end(), "write"), 1);
  CloseFile(console, 1);
  EXPECT_EQ(std::count(files.calls.begin(), files.calls.end(), "write"), 2);
  EXPECT_EQ(folder.Read("OUT.TXT").size(), 3u * 302);

  // An append goes down whole at the close, in one write.
  files.calls.clear();
  OpenFile(console, "A", 1, "OUT.TXT");
  for (int k = 0; k < 3; ++k) WriteLine(console, 1, std::string(300, 'a'));
  // The same 906 bytes are all held back here, so the limit of 512 that sends output down early
  // does not apply to an append.
  EXPECT_EQ(std::count(files.calls.begin(), files.calls.end(), "write"), 0);
  CloseFile(console, 1);
  EXPECT_EQ(std::count(files.calls.begin(), files.calls.end(), "write"), 1);
  EXPECT_EQ(folder.Read("OUT.TXT").size(), 6u * 302);
}

// --- Appending -------------------------------------------------------------

TEST_F(FilesTest, AppendStartsAFreshLineAtALateBareCtrlZOrAtTheEnd) {
  // far_mark has 128 zero bytes behind its Ctrl-Z and near_mark has 127, so the two marks lie just
  // outside and just inside the last 128 bytes of the file.
  const std::string far_mark = std::string("OLD\r\n\032").append(128, '\0');  // 129 from the end
  const std::string near_mark = std::string("\032").append(127, '\0');        // 128 from the end
  // The last Ctrl-Z is dropped when it lies in the last 128 bytes with nothing but zero bytes
  // behind it. Then, unless the file is empty or ends in CR LF, a CR LF goes first so that NEW
  // gets a line of its own. A lone CR at the end is not enough: OLD CR becomes OLD CR CR LF NEW.
  const struct {
    const char* what;
    // An octal escape takes three digits at most, so \0320123 is a Ctrl-Z followed by the text
    // 0123.
    std::string before, after;
  } cases[] = {
      {"empty file", "", "NEW\r\n"},
      {"plain end", "OLD\r\n", "OLD\r\nNEW\r\n"},
      {"torn end", "OLD", "OLD\r\nNEW\r\n"},
      {"end in a lone CR", "OLD\r", "OLD\r\r\nNEW\r\n"},
      {"Ctrl-Z at the end replaced", "OLD\r\n\032", "OLD\r\nNEW\r\n"},
      {"marks and zero bytes after it cut", "OLD\r\n\032\0\032\0\0", "OLD\r\nNEW\r\n"},
      {"Ctrl-Z after a torn line", "OLD\032", "OLD\r\nNEW\r\n"},
      {"whole lines after a Ctrl-Z kept", "OLD0\r\n OLD1\r\n \032 OLD2\r\n",
       "OLD0\r\n OLD1\r\n \032 OLD2\r\nNEW\r\n"},
      {"bytes after a Ctrl-Z kept", "OLD\r\n\0320123", "OLD\r\n\0320123\r\nNEW\r\n"},
      {"the last of two marks", "A\r\n\032B\r\n\032", "A\r\n\032B\r\nNEW\r\n"},
      {"a mark 128 bytes from the end counts", near_mark, "NEW\r\n"},
      {"a mark 129 bytes from the end does not", far_mark, far_mark + "\r\nNEW\r\n"},
  };
  for (const auto& c : cases) {
    folder.Write("LOG.TXT", c.before);
    OpenFile(console, "A", 1, "LOG.TXT");
    WriteLine(console, 1, "NEW");
    CloseFile(console, 1);
    EXPECT_EQ(folder.Read("LOG.TXT"), c.after) << c.what;
  }
}

// A line that cannot go down whole leaves the file as it was, the mark it
// was to replace included; on a file system without locks it still lands.
TEST_F(FilesTest, AFailedAppendPutsTheFileBack) {
  // A failed sync comes after a whole write, and still the line is taken out again. When no lock
  // can be had the append goes on, but it does not cut the mark: NEW goes behind it, where the
  // same file under a lock would lose the mark.
  const struct {
    std::map<std::string, int> faults;
    int error;
    std::string before, after;
  } cases[] = {
      {{{"short", 1}}, 61, "OLD\r\n\032", "OLD\r\n\032"},
      {{{"short", 1}}, 61, "OLD", "OLD"},
      {{{"write", EFBIG}}, 61, "OLD\r\n\032\0", "OLD\r\n\032\0"},
      {{{"sync", EIO}}, 57, "OLD\r\n", "OLD\r\n"},
      {{{"lock", ENOLCK}}, 0, "OLD\r\n\032", "OLD\r\n\032NEW\r\n"},
      {{{"lock", EOPNOTSUPP}}, 0, "OLD\r\n", "OLD\r\nNEW\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults.begin()->first + " " + std::to_string(c.faults.begin()->second));
    folder.Write("LOG.TXT", c.before);
    // The restart comes before the swap and the swap before the open, so the faults meet only this
    // row's file.
    Restart();
    UseFaultyFiles(c.faults);
    EXPECT_EQ(RaisedError(console,
                          [&] {
                            OpenFile(console, "A", 1, "LOG.TXT");
                            WriteLine(console, 1, "NEW");
                            CloseFile(console, 1);
                          }),
              c.error);
    EXPECT_EQ(folder.Read("LOG.TXT"), c.after);
  }
}

TEST_F(FilesTest, AppendCreatesAMissingFileUnderTheNameAsGiven) {
  OpenFile(console, "A", 1, "system.use");
  WriteLine(console, 1, "granted");
  CloseFile(console, 1);
  EXPECT_EQ(folder.Read("system.use"), "granted\r\n");
  EXPECT_FALSE(folder.Has("SYSTEM.USE"));

  // Found again whatever the case of the name.
  OpenFile(console, "a", 1, "SYSTEM.USE");
  WriteLine(console, 1, "again");
  CloseFile(console, 1);
  EXPECT_EQ(folder.Read("system.use"), "granted\r\nagain\r\n");
  // A second file beside the first would mean that the open had created one instead of matching.
  EXPECT_FALSE(folder.Has("SYSTEM.USE"));
}

TEST_F(FilesTest, AppendLocksBeforeSeekingAndSyncsBeforeClosing) {
  folder.Write("LOG.TXT", "OLD\r\n");
  FaultyFiles& files = UseFaultyFiles();
  OpenFile(console, "A", 1, "LOG.TXT");
  WriteLine(console, 1, "NEW");
  CloseFile(console, 1);
  const auto& c = files.calls;
  // Gives the place of the first call of a kind, or the length of the log when there was none, so
  // a missing lock, write or sync fails its comparison.
  const auto at = [&c](const char* kind) {
    return std::find(c.begin(), c.end(), kind) - c.begin();
  };
  // The size must be asked under the lock. Asked earlier, it could be out of date by the time the
  // lock is held, and the line would be placed by an end that another writer has since moved.
  EXPECT_LT(at("lock"), at("size"));
  EXPECT_LT(at("write"), at("sync"));
  EXPECT_LT(at("sync"), at("close"));
}

TEST_F(FilesTest, OutputStartsTheFileAfresh) {
  // The old content is longer than the new line, so bytes left from it would show behind X.
  folder.Write("OUT.TXT", "a much longer old content\r\n");
  OpenFile(console, "O", 1, "OUT.TXT");
  WriteLine(console, 1, "X");
  CloseFile(console, 1);
  EXPECT_EQ(folder.Read("OUT.TXT"), "X\r\n");
  OpenFile(console, "O", 1, "OUT.TXT");
  CloseFile(console, 1);
  EXPECT_EQ(folder.Read("OUT.TXT"), "");
}

// Two programs appending to one log at the same moment: every line arrives
// whole and none is lost. Each writer is its own process, as the lock is.
TEST_F(FilesTest, ConcurrentAppendersLeaveWholeLines) {
  constexpr int kWriters = 4;
  constexpr int kLinesEach = 40;
  // The letter tells the writer and the number the line, so all lines differ and each can be
  // counted by itself.
  const auto line_of = [](int writer, int k) {
    // Longer than a buffer, so a line takes two writes.
    return std::string(700, static_cast<char>('A' + writer)) + std::to_string(k);
  };
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        // The child builds its own host and console after the fork, so its file handles, and with
        // them its locks, are not shared with the parent or the other writers.
        platform::FakeHost child_fake(folder.path());
        // A wait for another writer's lock takes real time, as on the
        // real machine, so the others get on meanwhile.
        child_fake.on_wait = [](platform::FakeHost&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        };
        Console child_console(child_fake);
        StartProgram(child_console);
        for (int k = 0; k < kLinesEach; ++k) {
          OpenFile(child_console, "A", 1, "system.use");
          WriteLine(child_console, 1, line_of(w, k));
          CloseFile(child_console, 1);
        }
      } catch (...) {
        // Any exception, a reported error included, becomes the exit status. Let out, it would
        // unwind into the test runner inside the child.
        status = 1;
      }
      // _exit leaves at once, so the child runs neither the rest of the tests nor the destructors
      // of its copy of the fixture.
      _exit(status);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::map<std::string, int> seen;
  const std::string all = folder.Read("system.use");
  size_t start = 0;
  // Cuts the log at each CR LF. start ends up just behind the last one, so it equals the size only
  // if no torn line is left over.
  for (size_t end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2)
    ++seen[all.substr(start, end - start)];
  EXPECT_EQ(start, all.size()) << "bytes after the last line end";
  for (int w = 0; w < kWriters; ++w)
    for (int k = 0; k < kLinesEach; ++k)
      EXPECT_EQ(seen[line_of(w, k)], 1) << "writer " << w << " line " << k;
  // The lookups above have put every expected line in the map, with a count of 0 if it was lost. 4
  // times 40 is 160, so a larger map holds a line that nobody wrote, such as two run together.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kLinesEach));
}

// --- The folder ------------------------------------------------------------

// The files are the folder's that was there at the start: renamed, it is
// still the one used; removed, every test and open is a file error, and a
// folder of the same name made since is never taken for it.
TEST_F(FilesTest, TheFolderIsHeldFromTheStart) {
  ASSERT_TRUE(folder.Write("lock/NMS.DEF", "Site\r\n"));
  fake.UseFiles(std::make_unique<platform::PosixFileSystem>(folder / "lock"));
  std::filesystem::rename(folder / "lock", folder / "moved");
  EXPECT_TRUE(CanOpenForReading(console, "NMS.DEF"));

  std::filesystem::remove_all(folder / "moved");
  ASSERT_TRUE(folder.Write("lock/NMS.DEF", "Another site\r\n"));
  // A missing file makes this test answer false, but a lost folder raises, so the caller cannot
  // take it for a file that is not there.
  EXPECT_EQ(ErrorOnFreshStart(fake, console, [&] { CanOpenForReading(console, "NMS.DEF"); }),
            kPathNotFound);
  EXPECT_EQ(ErrorOnFreshStart(fake, console, [&] { OpenFile(console, "I", 1, "NMS.DEF"); }),
            kPathNotFound);
  EXPECT_EQ(ErrorOnFreshStart(fake, console, [&] { OpenFile(console, "A", 1, "system.use"); }),
            kPathNotFound);
  EXPECT_FALSE(folder.Has("lock/system.use"));
}

// --- Refusals --------------------------------------------------------------

TEST_F(FilesTest, OpenRefusesBadModesNumbersAndNames) {
  folder.Write("HERE.TXT", "x\r\n");
  // The mode is checked first, then the name, then the number: X with number 0 gives 54, A* with
  // number 0 gives 64, and HERE.TXT with number 0 gives 52. An empty name gives 52 rather than the
  // 64 of a malformed one. Numbers run from 1 to 255.
  const struct {
    const char* mode;
    int number;
    const char* name;
    int error;
  } cases[] = {
      {"a", 1, "NEW.TXT", 0},
      {"input", 255, "here.txt", 0},
      {"X", 1, "HERE.TXT", 54},
      {"", 1, "HERE.TXT", 54},
      {"X", 0, "", 54},  // the mode is looked at first
      {"I", 1, "", 52},
      {"I", 0, "A*", 64},  // then the name
      {"I", 0, "HERE.TXT", 52},
      {"I", 256, "HERE.TXT", 52},
      {"I", -1, "HERE.TXT", 52},
      {"I", 1, "MISSING.TXT", 53},
      {"I", 1, "NODIR\\HERE.TXT", 76},
      {"A", 1, "NODIR\\NEW.TXT", 76},
      {"I", 1, "HERE.TXT\\X", 76},  // a file is no directory
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        ErrorOnFreshStart(fake, console, [&] { OpenFile(console, c.mode, c.number, c.name); }),
        c.error)
        << c.mode << " " << c.number << " " << c.name;
  }
  // An append creates a missing file but not a missing directory.
  EXPECT_FALSE(folder.Has("NODIR"));
}

TEST_F(FilesTest, RefusesOperationsTheFileOrNumberDoesNotAllow) {
  folder.Write("IN.TXT", "x\r\n");
  // A hard link gives one file two names, so the second append can be refused only by comparing
  // the files themselves, not their names.
  std::filesystem::create_hard_link(folder / "IN.TXT", folder / "ALSO.TXT");
  // A number with no file open gives 52. Reading a file opened for output or append gives 62,
  // while testing an append file for its end, writing to an input file and reading a binary one
  // give 54. A number in use and a second writer on one file give 55, but a reader may join a
  // writer or another reader.
  const struct {
    const char* what;
    const char* mode;  // file 1 is opened so first, unless null
    const char* name;
    std::function<void()> then;
    int error;
  } cases[] = {
      {"read, not open", nullptr, nullptr, [&] { ReadLine(console, 2); }, 52},
      {"end test, not open", nullptr, nullptr, [&] { AtEndOfFile(console, 2); }, 52},
      {"write, not open", "I", "IN.TXT", [&] { WriteLine(console, 2, "x"); }, 52},
      {"write, number 0", nullptr, nullptr, [&] { WriteLine(console, 0, "x"); }, 52},
      {"read an append file", "A", "LOG.TXT", [&] { ReadLine(console, 1); }, 62},
      {"end test of an append file", "A", "LOG.TXT", [&] { AtEndOfFile(console, 1); }, 54},
      {"read an output file", "O", "OUT.TXT", [&] { ReadLine(console, 1); }, 62},
      {"write an input file", "I", "IN.TXT", [&] { WriteLine(console, 1, "x"); }, 54},
      {"read a binary file", "B", "BIN.DAT", [&] { ReadLine(console, 1); }, 54},
      {"number in use", "I", "IN.TXT", [&] { OpenFile(console, "I", 1, "IN.TXT"); }, 55},
      {"same file appended twice", "A", "log.txt", [&] { OpenFile(console, "A", 2, "LOG.TXT"); },
       55},
      {"same file output and appended", "O", "log.txt",
       [&] { OpenFile(console, "A", 2, "LOG.TXT"); }, 55},
      // Its own lock would keep the second writer waiting for itself.
      {"same file appended under another name", "A", "IN.TXT",
       [&] { OpenFile(console, "A", 2, "ALSO.TXT"); }, 55},
      {"input open while appended", "A", "LOG.TXT", [&] { OpenFile(console, "I", 2, "LOG.TXT"); },
       0},
      {"same file read twice", "I", "IN.TXT", [&] { OpenFile(console, "I", 2, "in.txt"); }, 0},
      {"closing what is not open", nullptr, nullptr,
       [&] {
         // Closing ignores numbers that are not open, even those outside the valid range.
         CloseFile(console, {0, 7, 256});
       },
       0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOnFreshStart(fake, console,
                                [&] {
                                  if (c.mode) OpenFile(console, c.mode, 1, c.name);
                                  c.then();
                                }),
              c.error)
        << c.what;
  }
}

TEST_F(FilesTest, DirectoriesAndDevicesAsFiles) {
  std::filesystem::create_directory(folder / "Sub");
  folder.Write("NMS.DEF", "site\r\n");
  // A directory is found but cannot serve as a file, hence 75 and not the 76 of a path that is
  // missing.
  EXPECT_EQ(ErrorOnFreshStart(fake, console, [&] { OpenFile(console, "I", 1, "SUB"); }), 75);
  EXPECT_EQ(ErrorOnFreshStart(fake, console, [&] { OpenFile(console, "A", 1, "SUB"); }), 75);
  Restart();
  EXPECT_TRUE(CanOpenForReading(console, "nms.def"));
  // Only a regular file is a file of the program's: a device is not.
  EXPECT_FALSE(CanOpenForReading(console, "C:\\DEV\\NULL"));
  EXPECT_FALSE(CanOpenForReading(console, "SUB"));
  EXPECT_FALSE(CanOpenForReading(console, "MISSING"));
  EXPECT_FALSE(CanOpenForReading(console, "NMS*.DEF"));
  EXPECT_FALSE(CanOpenForReading(console, ""));
  EXPECT_EQ(RecordedErrorCode(console), 0) << "the test never raises";
  Restart();
  // The way down into Sub and back is worked out, so the path returned holds no .. part. An empty
  // path stands for a missing file as well as for a bad name.
  EXPECT_EQ(HostPathForDosName(console, "sub\\..\\nms.def"), folder / "NMS.DEF");
  EXPECT_EQ(HostPathForDosName(console, "sub\\missing"), "");
  EXPECT_EQ(HostPathForDosName(console, "A?"), "");
}

TEST_F(FilesTest, AFileWithoutReadPermissionIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its mode bits";
  folder.Write("NMS.DEF", "site\r\n");
  // With no permission bits left the host itself refuses the open, without an injected fault.
  chmod((folder / "NMS.DEF").c_str(), 0);
  Restart();
  EXPECT_FALSE(CanOpenForReading(console, "NMS.DEF"));
  EXPECT_EQ(ErrorOnFreshStart(fake, console, [&] { OpenFile(console, "I", 1, "NMS.DEF"); }), 75);
  EXPECT_EQ(ErrorOnFreshStart(fake, console, [&] { OpenFile(console, "A", 1, "NMS.DEF"); }), 75);
}

// Each failure of the host, where it happens, becomes the DOS error of that
// step; bytes that failed to be written are not tried again, and every
// handle taken is given back exactly once.
TEST_F(FilesTest, HostFailuresBecomeTheirDosErrors) {
  // The same errno can give different errors at different steps: ENOSPC gives 67 on creating and
  // 61 on writing, ENOENT gives 53 on opening and 76 on listing the folder.
  const struct {
    // Two faults make a chain: when opening for both reading and writing fails with EACCES, an
    // opening for writing alone is tried. If that fails too, its own error counts, so EAGAIN there
    // gives 70; if it succeeds, the answer is still 75.
    std::map<std::string, int> faults;
    const char* mode;  // "I" reads a line, "A"/"O" write one (of length)
    bool exists;
    size_t length;
    int error;
  } cases[] = {
      // Opening for reading.
      {{{"open-r", ENOENT}}, "I", true, 0, 53},
      {{{"open-r", ENOTDIR}}, "I", true, 0, 76},
      {{{"open-r", EACCES}}, "I", true, 0, 75},
      {{{"open-r", EPERM}}, "I", true, 0, 75},
      {{{"open-r", EAGAIN}}, "I", true, 0, 70},
      {{{"open-r", EMFILE}}, "I", true, 0, 67},
      {{{"open-r", ENFILE}}, "I", true, 0, 67},
      {{{"open-r", EIO}}, "I", true, 0, 57},
      {{{"open-r", EINVAL}}, "I", true, 0, 53},
      {{{"list", ENOENT}}, "I", true, 0, 76},
      {{{"list", EIO}}, "I", true, 0, 57},
      {{{"read", EIO}}, "I", true, 0, 57},
      {{{"read", EISDIR}}, "I", true, 0, 75},
      // Opening an existing file for appending.
      {{{"open-rw", EROFS}}, "A", true, 3, 70},
      {{{"open-rw", EAGAIN}}, "A", true, 3, 70},
      {{{"open-rw", EIO}}, "A", true, 3, 57},
      {{{"open-rw", EMFILE}}, "A", true, 3, 67},
      {{{"open-rw", EINVAL}}, "A", true, 3, 75},
      {{{"open-rw", EACCES}}, "A", true, 3, 75},  // writable alone: still 75
      {{{"open-rw", EACCES}, {"open-w", EACCES}}, "A", true, 3, 75},
      {{{"open-rw", EACCES}, {"open-w", EAGAIN}}, "A", true, 3, 70},
      {{{"lock", EWOULDBLOCK}}, "A", true, 3, 70},
      {{{"lock", ENOLCK}}, "A", true, 3, 0},  // no locks: the line still lands
      {{{"size", EIO}}, "A", true, 3, 57},
      {{{"read", EIO}}, "A", true, 3, 57},
      // Creating a missing file.
      {{{"create", EACCES}}, "A", false, 3, 75},
      {{{"create", ENOSPC}}, "A", false, 3, 67},
      {{{"create", EDQUOT}}, "A", false, 3, 67},
      {{{"create", EROFS}}, "A", false, 3, 70},
      {{{"create", ENOENT}}, "A", false, 3, 53},
      {{{"create", EMFILE}}, "A", false, 3, 67},
      {{{"create", EINVAL}}, "A", false, 3, 75},
      // Writing out, at the close or (for a long line) at once.
      {{{"write", ENOSPC}}, "A", true, 3, 61},
      {{{"write", EDQUOT}}, "A", true, 3, 61},
      {{{"write", EFBIG}}, "A", true, 3, 61},
      {{{"write", EIO}}, "A", true, 3, 57},
      {{{"write", EAGAIN}}, "A", true, 3, 70},
      {{{"write", EROFS}}, "A", true, 3, 70},
      {{{"write", EACCES}}, "A", true, 3, 75},
      {{{"write", EINVAL}}, "A", true, 3, 75},
      {{{"write", ENOSPC}}, "A", true, 600, 61},
      {{{"write", ENOSPC}}, "O", true, 3, 61},
      {{{"short", 1}}, "A", true, 3, 61},
      {{{"short", 1}}, "A", true, 600, 61},
      {{{"sync", EIO}}, "A", true, 3, 57},
      {{{"sync", ENOSPC}}, "A", true, 3, 61},
      {{{"sync", EINVAL}}, "A", true, 3, 0},  // nothing to sync on a device
      {{{"close", EIO}}, "A", true, 3, 57},
      {{{"close", EIO}}, "I", true, 0, 0},  // nothing was to be written
  };
  for (const auto& c : cases) {
    std::ostringstream what;
    for (const auto& [kind, err] : c.faults) what << kind << "=" << err << " ";
    what << c.mode << (c.exists ? " existing" : " missing") << " " << c.length;
    SCOPED_TRACE(what.str());

    // Earlier rows can leave F.TXT behind, so it is removed even for a row that then writes it
    // anew.
    std::filesystem::remove(folder / "F.TXT");
    if (c.exists) folder.Write("F.TXT", "OLD\r\n");
    Restart();
    // A new object for each row starts with an empty log, so the counts below are this row's
    // alone.
    const FaultyFiles& files = UseFaultyFiles(c.faults);
    const int error = RaisedError(console, [&] {
      OpenFile(console, c.mode, 1, "F.TXT");
      if (c.mode[0] == 'I')
        ReadLine(console, 1);
      else
        WriteLine(console, 1, std::string(c.length, 'n'));
      CloseFile(console, 1);
    });
    EXPECT_EQ(error, c.error);
    const auto count = [&files](const char* kind) {
      return std::count(files.calls.begin(), files.calls.end(), kind);
    };
    EXPECT_LE(count("write"), 1);
    // This holds for the rows that fail as well: an error must still give the handle back, and a
    // close that fails is not repeated.
    EXPECT_EQ(count("close"), count("opened")) << "each handle closed once";
  }
}

}  // namespace
}  // namespace vormak
