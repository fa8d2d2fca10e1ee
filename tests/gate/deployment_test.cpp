// The gate as an administrator deploys it beyond one folder: a section of
// the settings giving an account its own folder and list, the journal file
// beside syslog, and vormak-shell --check-settings saying what each gated
// account gets. Logins as the throwaway account through su, as in the
// login tests, in the same world.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "e2e/support/terminal_session.h"
#include "support/access_list.h"
#include "support/gate_world.h"
#include "support/world_test.h"

namespace vormak::gate_test {
namespace {

using e2e::Screen;
using e2e::TerminalSession;
using namespace std::chrono_literals;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Deployment : public WorldTest {
 protected:
  // A second lock folder in the layout, holding a list of its own.
  std::string OtherFolder(const std::string& list) {
    const std::string folder = World().Path("site/other");
    mkdir(folder.c_str(), 0751);
    EXPECT_EQ(chown(folder.c_str(), 0, World().lock_gid()), 0);
    EXPECT_EQ(chmod(folder.c_str(), 0751), 0);
    WriteFile(folder + "/NMS.DEF", list, 0640, 0, World().lock_gid());
    WriteFile(folder + "/system.use", "", 0660, 0, World().lock_gid());
    return folder;
  }
  void AppendSettings(const std::string& lines) {
    const std::string path = World().Path("gate.conf");
    WriteFile(path, ReadAll(path) + lines, 0644);
  }
};

// Two folders, two lists: the account's section gives it the default
// folder (GUEST;1234), the global keys another (OTHER;5678). The other
// list's entry opens nothing for the account; its own still does.
TEST_F(Deployment, AnAccountsSectionGivesItsListAndNoOtherOpens) {
  const std::string other = OtherFolder(testing::AccessList(kSiteLine, "1", {"OTHER;5678"}));
  World().WriteSettings({"folder = " + other});
  AppendSettings("[account " + std::string(kAccount) + "]\nfolder = " + World().folder() + "\n");
  TerminalSession s;
  ASSERT_TRUE(s.Start(SuLogin()));
  ASSERT_TRUE(s.WaitForText(kSiteLine, kLimit)) << Screen(s);
  s.Send("OTHER5678");
  s.Pump(500ms);
  EXPECT_FALSE(Shows(s, "Name Recognized")) << Screen(s);
  s.Send("GUEST");
  ASSERT_TRUE(s.WaitForText("Name Recognized", kLimit)) << Screen(s);
  s.Send("1234");
  EXPECT_TRUE(s.WaitFor([&] { return Shows(s, "profile-read"); }, kLimit)) << Screen(s);
  EXPECT_NE(ReadAll(World().folder() + "/system.use").find("Access granted to GUEST"),
            std::string::npos);
  EXPECT_EQ(ReadAll(other + "/system.use"), "");
}

// With journal = FILE a refusal leaves its line in the file, whether or
// not anything listens on /dev/log; a journal the account could write is
// refused itself.
TEST_F(Deployment, ARefusalIsJournalledToTheFile) {
  const std::string journal = World().Path("journal.log");
  WriteFile(journal, "", 0660, 0, World().lock_gid());
  World().WriteSettings({"journal = " + journal});
  ASSERT_EQ(chmod((World().folder() + "/NMS.DEF").c_str(), 0644), 0);
  {
    TerminalSession s;
    ASSERT_TRUE(s.Start(SuLogin()));
    s.WaitExit(kLimit);
  }
  const std::string lines = ReadAll(journal);
  EXPECT_NE(lines.find("start for " + std::string(kAccount)), std::string::npos) << lines;
  EXPECT_NE(lines.find("warning: refused " + std::string(kAccount)), std::string::npos) << lines;
  EXPECT_NE(lines.find("can be read by every account"), std::string::npos) << lines;

  WriteFile(journal, "", 0666, 0, World().lock_gid());
  TerminalSession s;
  ASSERT_TRUE(s.Start(SuLogin()));
  s.WaitExit(kLimit);
  EXPECT_TRUE(Shows(s, "journal.log' is writable by the account")) << Screen(s);
}

// What each gated account gets, said by the gate itself; a section it
// cannot place is named, and the others still get theirs.
TEST_F(Deployment, CheckSettingsSaysWhatEachGatedAccountGets) {
  const std::string journal = World().Path("journal.log");
  WriteFile(journal, "", 0660, 0, World().lock_gid());
  World().WriteSettings({"journal = " + journal});
  AppendSettings("[account nobody-here-at-all]\nfolder = /srv/x\n");
  std::string out;
  EXPECT_EQ(gate_test::Run({World().gate(), "--check-settings"}, &out), 1) << out;
  EXPECT_NE(out.find(std::string(kAccount) + " (the global keys): folder " + World().folder()),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("journal " + journal + " and syslog"), std::string::npos) << out;
  EXPECT_NE(out.find("[account nobody-here-at-all] (line"), std::string::npos) << out;
  EXPECT_NE(out.find("no such account; the section is ignored"), std::string::npos) << out;
}

}  // namespace
}  // namespace vormak::gate_test
