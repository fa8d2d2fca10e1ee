/*
 * Follows a DOS name from its text to a host path, stage by stage: a component is shaped to 8.3
 * upper case, a whole name is split into components, a shaped component is matched against a
 * folder's listing, and a parsed name is walked through a real temporary folder. Each stage takes
 * what the one before it made, so a name must parse before it can be looked up. The last test
 * sends bad names through OpenFile, where each ends the program with error 64.
 */
#include "console/dos_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "console/context.h"
#include "console/files.h"
#include "files_fixture.h"
#include "platform/fake/fake_host.h"
#include "platform/file_system.h"
#include "shared/lock_files.h"

namespace vormak {
namespace {

using testing::ErrorOnFreshStart;
using testing::TempFolder;

TEST(DosNamesTest, ShapesComponentsTo83UpperCase) {
  const struct {
    std::string given;
    std::optional<std::string> shaped;
  } cases[] = {
      {"nms.def", "NMS.DEF"},
      {"System.Use", "SYSTEM.USE"},
      {"ABCDEFGHIJ", "ABCDEFGH.IJ"},  // a point before the ninth
      {"abcdefghijklm", "ABCDEFGH.IJK"},
      {"readme.text", "README.TEX"},  // extension cut to 3
      {"longername.txt", "LONGERNA.TXT"},
      {"foo.", "FOO"},
      {"idle.exe", "IDLE.EXE"},
      {"\x80\xE9.x", "\x80\xE9.X"},  // bytes past ASCII are letters too
      {"A.B.C", std::nullopt},       // two points
      {".profile", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ShapeComponent(c.given), c.shaped) << c.given;

  // The zero is appended by itself because a string built from a literal stops at its first zero
  // byte. Code 127 is the one in the list that must be let through.
  const std::string odd = std::string("*?\"+,:;<=>[]|\x01\x1F\x7F") + '\0';
  for (const char bad : odd) {
    const std::string name = std::string("A") + bad + "B";
    const bool forbidden = bad != '\x7F';
    EXPECT_EQ(ShapeComponent(name).has_value(), !forbidden)
        << "code " << int(static_cast<unsigned char>(bad));
  }
}

TEST(DosNamesTest, ParsesDrivesSeparatorsAndTheLengthLimit) {
  const std::optional<DosName> full = ParseDosName("C:\\Dir/sub\\f.txt");
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->absolute);
  EXPECT_EQ(full->given, (std::vector<std::string>{"Dir", "sub", "f.txt"}));
  EXPECT_EQ(full->shaped, (std::vector<std::string>{"DIR", "SUB", "F.TXT"}));

  // A drive without a separator after it leaves the name relative. The component .. passes as it
  // is, although an ordinary component may hold only one point.
  const std::optional<DosName> relative = ParseDosName("c:..\\nms.def");
  ASSERT_TRUE(relative);
  EXPECT_FALSE(relative->absolute);
  EXPECT_EQ(relative->shaped, (std::vector<std::string>{"..", "NMS.DEF"}));

  for (const char* bad : {"A:B:C", "AB:C", "DIR\\\\F", "DIR\\", "C:", "\\", "1:X"})
    EXPECT_FALSE(ParseDosName(bad)) << bad;

  // "C:\" and the name: 129 characters at most.
  std::string path;
  // Thirteen components of 9 characters make 117. With the 3 of the drive and root, a last
  // component of 9 gives 129 and one of 10 gives 130. The long extension below makes 132 as
  // written, but it is cut to ABC.XYZ and so counts as 127.
  for (int k = 0; k < 13; ++k) path += "ABCDEFGH\\";
  EXPECT_TRUE(ParseDosName(path + "ABCDEFG.X"));    // 129
  EXPECT_FALSE(ParseDosName(path + "ABCDEFGH.X"));  // 130
  // What counts is the completed name, not what was written.
  EXPECT_TRUE(ParseDosName(path + "abc.xyzzyzzy"));
}

// Whatever spelling a caller writes, one DOS name picks one host file: the
// whole host name in some case, never one that would only shorten to it.
TEST(DosNamesTest, WholeNamesOnlyTheDocumentedSpellingThenTheFirstInByteOrder) {
  const struct {
    const char* why;
    std::vector<std::string> host;  // in no particular order, as a folder lists
    std::vector<std::string> given;
    std::optional<std::string> found;
  } cases[] = {
      {"documented spelling first",
       {"SYSTEM.USE", "System.Use", "system.use"},
       {"system.use", "SYSTEM.USE", "sYSTEM.uSE"},
       "system.use"},
      {"then byte order",
       {"System.Use", "sYSTEM.USE", "SYSTEM.USe"},
       {"system.use", "System.Use"},
       "SYSTEM.USe"},
      {"documented list", {"nms.def", "NMS.DEF", "Nms.Def"}, {"nms.def"}, "NMS.DEF"},
      {"documented saver", {"IDLE.EXE", "idle.exe"}, {"IDLE.EXE"}, "idle.exe"},
      {"other names by byte order", {"readme.txt", "README.TXT"}, {"readme.txt"}, "README.TXT"},
      {"stale copy beside the list",
       {"nms.def", "NMS.DEF-old", "NMS.DEF~"},
       {"NMS.DEF"},
       "nms.def"},
      {"backup alone", {"NMS.DEF~", "NMS.DEF-old", "NMS.DEFAULT"}, {"nms.def"}, std::nullopt},
      {"archive alone", {"system.use-20240101", "system.useful"}, {"system.use"}, std::nullopt},
      {"long name cut to 8.3",
       {"verylongname.txt"},
       {"VERYLONG.TXT", "verylongname.txt"},
       std::nullopt},
      {"short name found", {"verylong.txt"}, {"verylongname.txt"}, "verylong.txt"},
  };
  for (const auto& c : cases) {
    for (const std::string& given : c.given) {
      const std::string shaped = *ShapeComponent(given);
      // The matcher is given only the shaped name, so verylongname.txt and VERYLONG.TXT ask the
      // same question, and every spelling in a row must get the same answer.
      EXPECT_EQ(MatchComponent(c.host, shaped, shared::kDocumentedSpellings), c.found)
          << c.why << ": " << given;
    }
  }
  // A documented spelling wins over the one given. Otherwise the given case is kept when the name
  // already fits 8.3. A longer name is made in its cut form, since the matcher would not find it
  // again under the long one.
  EXPECT_EQ(NameForNewFile("SYSTEM.USE", "SYSTEM.USE", shared::kDocumentedSpellings), "system.use");
  EXPECT_EQ(NameForNewFile("New.Log", "NEW.LOG", shared::kDocumentedSpellings), "New.Log");
  EXPECT_EQ(NameForNewFile("longername.log", "LONGERNA.LOG", shared::kDocumentedSpellings),
            "LONGERNA.LOG");
}

TEST(DosNamesTest, FindsEachComponentOnTheHost) {
  TempFolder folder;
  folder.Write("Sub/Deeper/File.Txt", "x");
  folder.Write("NMS.DEF", "x");
  std::filesystem::create_directory(folder / "Sub/Empty");
  platform::PosixFileSystem files(folder / "Sub");
  using Outcome = HostLookup::Outcome;
  // Only the last component may be missing and still give a path, the one a new file would get. A
  // gap earlier, or a file standing where a directory is needed, gives kMissingDirectory and an
  // empty path.
  const struct {
    std::string name;
    Outcome outcome;
    std::string path;
  } cases[] = {
      {"DEEPER\\FILE.TXT", Outcome::kFound, folder / "Sub/Deeper/File.Txt"},
      {"deeper/file.txt", Outcome::kFound, folder / "Sub/Deeper/File.Txt"},
      {"..\\nms.def", Outcome::kFound, folder / "NMS.DEF"},
      {".\\Deeper", Outcome::kFound, folder / "Sub/Deeper"},
      // The temporary folder's long name is not a DOS name.
      {std::string("\\").append(folder.path().substr(1)).append("\\SUB"),
       Outcome::kMissingDirectory, ""},
      {"deeper\\new.Log", Outcome::kMissingFile, folder / "Sub/Deeper/new.Log"},
      {"missing\\file.txt", Outcome::kMissingDirectory, ""},
      {"empty\\x\\file.txt", Outcome::kMissingDirectory, ""},
      {"deeper\\file.txt\\x", Outcome::kMissingDirectory, ""},
  };
  for (const auto& c : cases) {
    const HostLookup found = FindOnHost(files, shared::kDocumentedSpellings, *ParseDosName(c.name));
    EXPECT_EQ(found.outcome, c.outcome) << c.name;
    EXPECT_EQ(found.path, c.path) << c.name;
  }
}

// The checks of a name reach every program that opens a file.
TEST(DosNamesTest, OpenRefusesEveryBadName) {
  TempFolder folder;
  platform::FakeHost fake(folder.path());
  Console console(fake);
  std::string too_long;
  // 14 times 9 is 126; the X and the 3 for drive and root make 130, one over the limit.
  for (int k = 0; k < 14; ++k) too_long += "ABCDEFGH\\";
  for (const std::string& name : std::vector<std::string>{
           "F*.TXT", "F?.TXT", "\"F\"", "A+B", "A,B", "A;B", "A<B", "A=B", "A>B", "[A]", "A|B",
           "X\\A:B", "A\tB", "A.B.C", "..X..", too_long + "X"}) {
    // Folder X does not exist, yet X\A:B must give 64 too: the name is judged before the folders
    // are searched. Mode A would create a file for a name let through, which the check for an
    // empty folder would show.
    EXPECT_EQ(ErrorOnFreshStart(fake, console, [&] { OpenFile(console, "A", 1, name); }), 64)
        << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace vormak
