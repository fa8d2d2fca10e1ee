// The administrator's side of the binary: the options, settled before the
// terminal is touched, and --check on lists that hold each kind of fault.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "e2e/support/lock_fixture.h"

namespace vormak::e2e {
namespace {

// What one run left behind. A code of -1 means there was no normal exit, and no case expects it.
struct Outcome {
  int code = -1;
  std::string out, err;
};

// Runs the binary through the shell in dir; prefix goes before it
// ("runuser -u NAME --").
Outcome RunBinary(const TempFolder& dir, const std::string& args, const std::string& prefix = "") {
  // Both files lie in the folder under test, so Read can fetch them by name. The shell opens them
  // before it starts the prefix command, so they are written with the rights of the test's own
  // account even when the binary runs as another one.
  const std::string out = dir / "check.out", err = dir / "check.err";
  const std::string command = "cd '" + dir.path() + "' && " + prefix + " '" VORMAK_BINARY "' " +
                              args + " >'" + out + "' 2>'" + err + "' </dev/null";
  // std::system gives a wait status, not an exit code, so it has to be unpacked. It returns only
  // when the shell has ended, so both files are complete when they are read below.
  const int status = std::system(command.c_str());
  Outcome run;
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = dir.Read("check.out");
  run.err = dir.Read("check.err");
  return run;
}

// Ends every line, the last one included: {"Site", "0"} becomes "Site\r\n0\r\n". The lf_only case
// passes "\n" to get the same list with the other line ending.
std::string Lines(const std::vector<std::string>& lines, std::string_view end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + std::string(end);
  return text;
}

std::string ManyEntries(int count) {
  std::vector<std::string> lines = {"Site", "0"};
  for (int i = 0; i < count; ++i)
    lines.push_back("USER" + std::to_string(i) + ";CODE" + std::to_string(1000 + i));
  return Lines(lines);
}

// One list and what --check must say about it. The field what also becomes the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct CheckCase {
  const char* what;
  std::string list;  // NMS.DEF; none when empty
  std::string args;
  int code;
  std::vector<std::string> expected;     // each must be in the output
  std::vector<std::string> absent = {};  // none may be
};

// Two entries that draw no finding by themselves, so a case that adds them tests only its own
// fault. The site line and the log switch are left out because the cases vary them.
const std::string kGoodEntries = "GUEST;WX7Q2LMA\r\nADMIN;K9P4ZR2T\r\n";

// Carries the parameter and no state: each test makes its own folder, so no list or log is left
// over for the next one.
class CheckOnTheBinary : public ::testing::TestWithParam<CheckCase> {};

// Builds a folder with the list and a runnable saver, runs --check there, then looks for texts
// rather than whole lines, so wording around them may change without breaking a case.
TEST_P(CheckOnTheBinary, ReportsEveryFindingAndItsExitCode) {
  const CheckCase& c = GetParam();
  TempFolder dir;
  // An empty list means no file at all, not an empty file; the cases missing and no_such_file
  // depend on it.
  if (!c.list.empty()) {
    ASSERT_TRUE(dir.Write("NMS.DEF", c.list));
  }
  ASSERT_TRUE(dir.Write("idle.exe", "#!/bin/sh\n"));
  // The saver must be executable, or a warning about it would turn an expected exit code of 0 into
  // 3. CheckAsTheLocksAccount below provokes that warning on purpose with mode 0644.
  ASSERT_EQ(chmod((dir / "idle.exe").c_str(), 0755), 0);
  const Outcome run = RunBinary(dir, "--check " + c.args);
  EXPECT_EQ(run.code, c.code) << run.out << run.err;
  for (const std::string& text : c.expected)
    EXPECT_NE(run.out.find(text), std::string::npos) << "missing: " << text << "\n" << run.out;
  // Guards against too much output: codes that must not be printed, such as "BOBR4T8", and line
  // numbers past the end of the list.
  for (const std::string& text : c.absent)
    EXPECT_EQ(run.out.find(text), std::string::npos) << "shown: " << text << "\n" << run.out;
  // One summary line, always last; nothing written beside the output.
  EXPECT_NE(run.out.rfind("checked as "), std::string::npos) << run.out;
  EXPECT_TRUE(run.err.empty()) << run.err;
  // A check must leave no trace, even for lists whose log switch is 1.
  EXPECT_FALSE(dir.Has("system.use"));
}

// The exit code follows the worst finding: 1 with any error, otherwise 3 with any warning,
// otherwise 0; empty_name_and_code has one error and two warnings and ends with 1. The shadowing
// cases rest on names being matched against the end of what has been typed. "ES" is complete after
// "GUES", one key before "GUEST", so it wins although it is listed later. "ST" and "GUEST" are
// complete at the same key, and there the earlier line wins.
INSTANTIATE_TEST_SUITE_P(
    Lists, CheckOnTheBinary,
    ::testing::Values(
        CheckCase{"clean",
                  "Site\r\n1\r\n" + kGoodEntries,
                  "",
                  0,
                  {"NMS.DEF: no findings; 2 entries; checked as "}},
        // What to make, and where a list to start from lies.
        CheckCase{
            "missing",
            "",
            "",
            1,
            {"NMS.DEF: error: not found", "line 1 the site line, line 2 the log switch",
             "one NAME;CODE entry a line", "/usr/share/doc/vormak/examples/NMS.DEF", "1 error"}},
        CheckCase{"lf_only",
                  Lines({"Site", "0", "GUEST;WX7Q2LMA"}, "\n"),
                  "",
                  1,
                  {"NMS.DEF:1: error: the lines end in a line feed alone",
                   "sed -i 's/\\r*$/\\r/' NMS.DEF", "Input past end of file in module VORMAK_3"}},
        CheckCase{"mixed_ends",
                  "Site\r\n0\r\nGUEST;WX7Q2LMA\nADMIN;K9P4ZR2T\nROOT;K9P4ZR2V\r\n",
                  "",
                  1,
                  {"NMS.DEF:3: error: this line ends in a line feed alone",
                   "; 1 more line does so; convert with: sed -i 's/\\r*$/\\r/' NMS.DEF"}},
        CheckCase{"converted_twice",
                  "Site\r\r\n1\r\r\nGUEST;WX7Q2LMA\r\r\n",
                  "",
                  1,
                  {"NMS.DEF:1: error: this line ends in two carriage returns and a line feed (the "
                   "list was converted twice)",
                   "2 more lines do so; convert with: sed -i 's/\\r*$/\\r/' NMS.DEF",
                   "NMS.DEF:2: error: the entry line has no \";\", so the whole line is a code "
                   "with no name: it is recognised before any key is typed, and its code of 1 "
                   "character alone opens the lock"}},
        // The lock reads six lines in these three: its findings name the
        // editor's lines, never one past the last.
        CheckCase{
            "converted_twice_named_by_the_editors_lines",
            "Site\r\r\n1\r\r\nGUEST;1234\r\r\n",
            "",
            1,
            {"NMS.DEF:3: warning: the code has 4 characters",
             "NMS.DEF:3: warning: the name \"GUEST\" is never recognised: the entry (line 2)"},
            {"NMS.DEF:4", "NMS.DEF:5", "NMS.DEF:6", "(line 3)"}},
        CheckCase{"byte_order_mark",
                  "\xEF\xBB\xBFSite\r\n0\r\n" + kGoodEntries,
                  "",
                  1,
                  {"NMS.DEF:1: error: the file begins with a UTF-8 byte-order mark"}},
        CheckCase{"one_key_entries",
                  "Site\r\n0\r\n \r\n\t\r\n;1234\r\nBOBR4T8\r\n" + kGoodEntries,
                  "",
                  1,
                  {"NMS.DEF:3: error: the entry line holds only blanks or tabs",
                   "NMS.DEF:4: error: the entry line holds only blanks or tabs",
                   "NMS.DEF:5: error: the entry has no name: it is recognised before any key is "
                   "typed, and its code of 4 characters alone opens the lock",
                   "NMS.DEF:6: error: the entry line has no \";\", so the whole line is a code "
                   "with no name",
                   "4 errors"},
                  {"1234", "BOBR4T8"}},
        CheckCase{"two_lines",
                  "Site\r\n0\r\n",
                  "",
                  1,
                  {"NMS.DEF:2: error: the lock finds no line 3", "Input past end of file"},
                  {"NMS.DEF:3"}},
        CheckCase{"log_switch",
                  "Site\r\n1.5%\r\n" + kGoodEntries,
                  "",
                  1,
                  {"NMS.DEF:2: error: the log switch cannot be read",
                   "Unprintable error in module VORMAK_3"}},
        CheckCase{"log_word",
                  "Site\r\nON\r\n" + kGoodEntries,
                  "",
                  3,
                  {"NMS.DEF:2: warning: the log switch \"ON\" reads as 0"}},
        CheckCase{"blanks",
                  "Site\r\n0\r\nGUEST;WX7Q2LMA \r\nADMIN ;K9P4ZR2T\r\nRO\tOT;K9P\t4ZR2\t\r\n",
                  "",
                  3,
                  {"NMS.DEF:3: warning: the code \"WX7Q2LMA \" begins or ends in a blank",
                   "NMS.DEF:4: warning: the name \"ADMIN \" begins or ends in a blank",
                   "NMS.DEF:5: warning: the code \"K9P<Tab>4ZR2<Tab>\" begins or ends in a tab "
                   "(the Tab key types it)"},
                  {"control character", "1 warnings"}},
        CheckCase{"past_49",
                  ManyEntries(55),
                  "",
                  3,
                  {"NMS.DEF:52: warning: lines 52 to 57 are never read"}},
        CheckCase{"empty_name_and_code",
                  "Site\r\n0\r\nGUEST;\r\nWX7Q2LMA\r\n",
                  "",
                  1,
                  {"NMS.DEF:3: error: the entry has no code (the line ends in \";\"): its name "
                   "alone opens the lock",
                   "NMS.DEF:4: warning: the entry line has no \";\", so the whole line is a code "
                   "with no name: it is recognised before any key is typed, and its code alone",
                   "NMS.DEF:3: warning: the name \"GUEST\" is never recognised: the entry "
                   "(line 4) has no name",
                   "1 error, 2 warnings"}},
        CheckCase{"shadowed",
                  "Site\r\n0\r\nGUEST;WX7Q2LMA\r\nES;K9P4ZR2T\r\nES;K9P4ZR2U\r\n",
                  "",
                  3,
                  {"NMS.DEF:3: warning: the name \"GUEST\" is never recognised whole: \"ES\" "
                   "(line 4) is recognised first, when \"GUES\" has been typed",
                   "NMS.DEF:5: warning: the name \"ES\" is listed twice; only the first "
                   "(line 4)"}},
        CheckCase{"earlier_ends_it",
                  "Site\r\n0\r\nST;WX7Q2LMA\r\nGUEST;K9P4ZR2T\r\n",
                  "",
                  3,
                  {"NMS.DEF:4: warning: the name \"GUEST\" is never recognised whole: \"ST\""}},
        CheckCase{"long_site",
                  std::string(45, 'S') + "\r\n0\r\n" + kGoodEntries,
                  "",
                  3,
                  {"NMS.DEF:1: warning: the site line has 45 characters"}},
        CheckCase{"utf8",
                  "Site\r\n0\r\nJOS\xc3\xa9;WX7Q2LMA\r\n",
                  "",
                  3,
                  {"NMS.DEF:3: warning: the name looks like UTF-8", "\"JOS├⌐\"",
                   "convert the list to code page 437 with: iconv -f UTF-8 -t CP437 NMS.DEF"}},
        CheckCase{"cp437", "Site\r\n0\r\nJOS\x82;WX7Q2LMA\r\n", "", 0, {"NMS.DEF: no findings"}},
        // An overlong form is no UTF-8: code page 437 like any other bytes.
        CheckCase{"overlong_utf8",
                  "Site\r\n0\r\nJOS\xc1\xa9;WX7Q2LMA\r\n",
                  "",
                  0,
                  {"NMS.DEF: no findings"}},
        CheckCase{"short_code",
                  "Site\r\n0\r\nGUEST;1234\r\nADMIN;7\r\n",
                  "",
                  3,
                  {"NMS.DEF:3: warning: the code has 4 characters: all 10000 codes of 4 digits"
                   " are tried in about 3.6 minutes",
                   "NMS.DEF:4: warning: the code has 1 character: all 10 codes of 1 digit are"}},
        CheckCase{"too_long",
                  "Site\r\n0\r\nGUEST;" + std::string(51, 'X') + "\r\n",
                  "",
                  3,
                  {"NMS.DEF:3: warning: the code has 51 characters; the key buffer holds 50"}},
        CheckCase{"control",
                  "Site\r\n0\r\nGU\x07ST;WX7Q2LMA\r\n",
                  "",
                  3,
                  {"NMS.DEF:3: warning: the name \"GU•ST\" holds a control character"}},
        // The keyboard drops FDh: the entry opens nothing, and its code is
        // not shown.
        CheckCase{"untypable",
                  "Site\r\n0\r\nGUEST;WX7Q\xfd"
                  "99\r\n",
                  "",
                  3,
                  {"NMS.DEF:3: warning: the code holds at character 5 a byte no key can type: "
                   "the entry can never be granted",
                   "1 warning"},
                  {"WX7Q"}},
        CheckCase{
            "folder_argument", "Site\r\n0\r\n" + kGoodEntries, ".", 0, {"NMS.DEF: no findings"}},
        // The list above is readable by everyone, which only the gate minds.
        CheckCase{"gate_rules",
                  "Site\r\n0\r\n" + kGoodEntries,
                  "--gate=group=0 .",
                  1,
                  {"NMS.DEF' can be read by every account; put it right with: chown root:",
                   " with the gate's rules"}},
        CheckCase{"no_such_file", "", "other.def", 1, {"other.def: error: not found"}}),
    [](const ::testing::TestParamInfo<CheckCase>& param) { return param.param.what; });

// The same content is refused through the link and accepted under its own name, so the error comes
// from the link and not from the list. The link's target is relative and is resolved inside the
// folder.
TEST(CheckOnTheBinary, ALinkAndANamedFileAreReportedUnderTheirNames) {
  TempFolder dir;
  ASSERT_TRUE(dir.Write("real.def", "Site\r\n0\r\n" + kGoodEntries));
  ASSERT_EQ(symlink("real.def", (dir / "NMS.DEF").c_str()), 0);
  Outcome run = RunBinary(dir, "--check");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("NMS.DEF: error: is a symbolic link; the lock takes only a plain file"),
            std::string::npos)
      << run.out;
  run = RunBinary(dir, "--check real.def");
  // There is no idle.exe in this folder: a saver that is absent is no finding, unlike one that is
  // there and cannot be run.
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find("real.def: no findings"), std::string::npos) << run.out;
}

// Opening a FIFO for reading normally blocks until a writer comes, and none comes here. A check
// that opened the path that way before looking at its type would hang this test instead of failing
// it.
TEST(CheckOnTheBinary, AFifoOrAFolderUnderTheListsNameIsNoList) {
  const struct {
    const char* what;
    std::function<int(const std::string&)> make;
    const char* shown;
  } cases[] = {
      {"FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0644); },
       "NMS.DEF: error: is not a plain file (a FIFO or a device)"},
      {"folder", [](const std::string& path) { return mkdir(path.c_str(), 0755); },
       "NMS.DEF: error: is a folder, not a list"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, because both cases create the same name.
    TempFolder dir;
    ASSERT_EQ(c.make(dir / "NMS.DEF"), 0) << c.what;
    const Outcome run = RunBinary(dir, "--check");
    EXPECT_EQ(run.code, 1) << c.what;
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << c.what << "\n" << run.out;
  }
}

// Runs each option on a terminal of its own and expects the program to end by itself, leaving that
// terminal as it was.
TEST(OptionsOnTheBinary, AreSettledWithoutTouchingTheTerminal) {
  struct OptionCase {
    std::vector<std::string> args;
    int code;
    std::string shown;
  };
  // The order of precedence shows in the cases: help wins over everything, even an unknown
  // argument beside it, and ends with 0. Arguments that cannot be understood end with 2. A lone
  // --gate is well formed but cannot go on, so it ends with 1.
  const std::vector<OptionCase> cases = {
      {{"-h"}, 0, "usage: vormak"},
      {{"--help"}, 0, "vormak --check [--gate[=RULES]] [PATH]"},
      // Help anywhere is help, never a folder or a list named --help.
      {{"--check", "--help"}, 0, "usage: vormak"},
      {{"--check", "--gate", ".", "-h"}, 0, "usage: vormak"},
      {{"--gate=owner=0", "--help"}, 0, "usage: vormak"},
      {{"--bogus", "--help"}, 0, "usage: vormak"},
      // Every exit code the program ends with is in the usage.
      {{"--help"}, 0, "0  access granted; for --check, nothing found"},
      {{"--help"}, 0, "1  the lock ended without a grant; for --check, errors found"},
      {{"--help"}, 0, "2  a usage error"},
      {{"--help"}, 0, "3  for --check, warnings found and no error"},
      {{"--check", "--gate=colour=red"}, 2, "vormak: --gate: unknown gate setting 'colour'"},
      // Run by hand, the gated lock has no gate to ask and does not go on alone.
      {{"--gate"}, 1, "vormak: --gate: not started by the gate"},
      {{"-V"}, 0, "vormak 0.3.0"},
      {{"--version"}, 0, "vormak 0.3.0"},
      {{"--bogus"}, 2, "vormak: unknown argument '--bogus'"},
      {{"extra"}, 2, "unknown argument 'extra'"},
      {{"-V", "x"}, 2, "'-V' takes no argument"},
      {{"--check", "a", "b"}, 2, "--check takes one list or folder"},
  };
  // Stays empty and is shared by all cases: none of these options needs a list.
  TempFolder dir;
  for (const OptionCase& c : cases) {
    TerminalSession session;
    // The first element is the program itself, as in argv; the case's own arguments follow.
    std::vector<std::string> args = {VORMAK_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(session.Start({.args = args, .dir = dir.path()}));
    const std::optional<ExitStatus> status = session.WaitExit(kEndLimit);
    // Empty when the program has not ended within kEndLimit, for instance because it waits for a
    // key. The test must stop here, since status is dereferenced next.
    ASSERT_TRUE(status) << c.args[0];
    EXPECT_EQ(status->code, c.code) << c.args[0];
    EXPECT_TRUE(session.ScreenContains(c.shown)) << Screen(session);
    // Plain text only: no escape sequence, no change of modes, and the
    // lock's screen never appeared.
    EXPECT_EQ(session.Output().find('\x1b'), std::string::npos) << c.args[0];
    // Compares the terminal's modes with those from before the start, which catches a change that
    // was made and not undone.
    EXPECT_EQ(session.ModesNow(), session.ModesBefore()) << c.args[0];
    EXPECT_FALSE(session.ScreenContains(kNamePrompt));
  }
}

// A throwaway account, removed again, for the checks of what the lock's own
// account may do.
class Account {
 public:
  // Needs the right to create accounts, so the test below builds one only as root. The account
  // gets no home folder and no group of its own. Its nologin shell does not matter, because
  // runuser -u starts the given command directly.
  Account() {
    std::random_device random;
    name_ = "vmkchk" + std::to_string(random() % 100000);
    const std::string command =
        "useradd -M -N -r -s /usr/sbin/nologin " + name_ + " >/dev/null 2>&1";
    // A failure is remembered, not reported: the caller asks made() and skips the test. If the
    // random name already exists, useradd fails as well, and the destructor then leaves that
    // existing account alone.
    made_ = std::system(command.c_str()) == 0;
  }
  // Each object removes the account it made, so a copy would run userdel a second time. The test
  // below builds its one object in place with emplace.
  ~Account() {
    if (made_) std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str());
  }
  bool made() const { return made_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  bool made_ = false;
};

// Three runs over one folder. Each puts right what the run before complained about and sets up the
// next fault: first the list cannot be read, then the log cannot be created and the saver cannot
// be run, and last the log is there but cannot be appended to.
TEST(CheckAsTheLocksAccount, FindsWhatThatAccountMayNotReadWriteOrRun) {
  // Declared before the folder, so it is destroyed after it: the account exists for as long as
  // anything may run under its name.
  std::optional<Account> account;
  std::string prefix;
  std::string name;
  // Root passes the read and write permission checks whatever the mode bits say, so as root the
  // binary has to run as another account. Any other user is already bound by the bits and checks
  // as itself, with an empty prefix.
  if (geteuid() == 0) {
    account.emplace();
    if (!account->made()) GTEST_SKIP() << "useradd failed: no unprivileged account to check as";
    prefix = "runuser -u " + account->name() + " --";
    name = account->name();
  } else {
    name = getpwuid(geteuid())->pw_name;
  }
  TempFolder dir;
  // An ASSERT inside a lambda leaves only the lambda: a failed chmod marks the test as failed, but
  // the lines after the call still run.
  const auto mode = [&](const std::string& file, mode_t bits) {
    ASSERT_EQ(chmod((dir / file).c_str(), bits), 0) << file;
  };
  ASSERT_TRUE(dir.Write("NMS.DEF", "Site\r\n1\r\n" + kGoodEntries));
  ASSERT_TRUE(dir.Write("idle.exe", "#!/bin/sh\n"));
  // Mode 0 shuts out the owner too, so the run fails alike for the separate account and for a user
  // who owns the file.
  mode("NMS.DEF", 0);
  mode("idle.exe", 0644);
  // The separate account is not the folder's owner and needs the bits for others to reach the
  // files inside.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);

  Outcome run = RunBinary(dir, "--check", prefix);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("NMS.DEF: error: cannot be read: Permission denied"), std::string::npos)
      << run.out;
  // Shows that the prefix took effect and the check did not run as root.
  EXPECT_NE(run.out.find("checked as " + name), std::string::npos) << run.out;

  // Readable now; the folder takes no new file and the saver does not run.
  mode("NMS.DEF", 0644);
  // Without write permission on the folder no new file can be made in it, which is what creating
  // system.use needs. The output files already exist from the first run, so the shell can still
  // open them.
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  run = RunBinary(dir, "--check", prefix);
  // Restored before any expectation, since system.use has to be created below and the folder has
  // to be emptied at the end, which its owner could not do with mode 0555.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // An error and a warning together give 1, not 3.
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("NMS.DEF: error: the log system.use cannot be created in " + dir.path() +
                         " as " + name),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("NMS.DEF: warning: the screen saver idle.exe cannot be run as " + name),
            std::string::npos)
      << run.out;

  // A log that is there but read-only.
  ASSERT_TRUE(dir.Write("system.use", ""));
  // Only after the file has been written. The folder is writable again, but appending to an
  // existing file depends on the file's own bits.
  mode("system.use", 0444);
  mode("idle.exe", 0755);
  run = RunBinary(dir, "--check", prefix);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("NMS.DEF: error: the log system.use cannot be appended to as " + name),
            std::string::npos)
      << run.out;
  // The saver is executable by now, so its warning from the second run must be gone.
  EXPECT_EQ(run.out.find("idle.exe"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace vormak::e2e
