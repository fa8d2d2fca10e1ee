// Our own command interpreter, the one that runs when the environment names
// none: which file a command line names and the argument vector it is run
// with (a folder of real files, the fake machine recording the call), what
// it says when there is nothing to run, and, with a host that really starts
// programs, that the vectors it hands on do run.
#include "console/command_interpreter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "console/child_programs.h"
#include "console/context.h"
#include "console/frame.h"
#include "platform/fake/fake_host.h"
#include "support/lock_run.h"

namespace vormak {
namespace {

using platform::ChildOutcome;
using platform::FakeHost;
using testing::TempFolder;

// Names each case of a table after its name field.
struct CaseName {
  // googletest calls this once for each table entry and puts the result into the test's name, so a
  // name field must be unique in its table and hold only letters, digits or underscores.
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& param) const {
    return param.param.name;
  }
};

// A scratch folder with two PATH folders, bin1 then bin2, and no COMSPEC.
struct Folder {
  TempFolder dir;

  // Both folders exist in every case, even when a case puts nothing in them, so a PATH search
  // walks through real folders.
  Folder() {
    std::filesystem::create_directory(dir.path() + "/bin1");
    std::filesystem::create_directory(dir.path() + "/bin2");
  }
  std::string Path(const std::string& name) const { return dir.path() + "/" + name; }
  // A file name ending in "/" makes a folder.
  void Make(const std::string& name, bool executable, const std::string& body = "") const {
    // For a folder the executable flag and the body are ignored; "IDLE.COM/" with false makes a
    // folder called IDLE.COM.
    if (name.ends_with('/')) {
      std::filesystem::create_directory(Path(name));
      return;
    }
    // With the default empty body the file is still a valid script that does nothing, because the
    // first line names its shell.
    dir.Write(name, "#!/bin/sh\n" + body);
    // chmod sets the mode exactly, whatever the umask was when the file was written. With 0644
    // execv refuses the file, though /bin/sh can still read it as a script.
    chmod(Path(name).c_str(), executable ? 0755 : 0644);
  }
  std::vector<std::string> Environment() const {
    return {"HOME=/nowhere", "PATH=" + Path("bin1") + ":" + Path("bin2")};
  }
  // Replaces a leading "@" only: "@/IDLE.COM" becomes the scratch path plus "/IDLE.COM", while
  // "/bin/sh" and "/s" come back unchanged.
  std::string Expand(std::string s) const {
    if (s.starts_with('@')) s.replace(0, 1, dir.path());
    return s;
  }
};

struct LookupCase {
  const char* name;
  // Passed to Folder::Make in this order, so a name ending in "/" becomes a folder here too.
  std::vector<std::pair<std::string, bool>> files;  // name, executable
  Text command;
  std::string program;  // "@" stands for the scratch folder
  // The whole vector, with the program itself as element 0; a batch file has "/bin/sh" there and
  // its own path as element 1.
  std::vector<std::string> args;
};

class CommandLookup : public ::testing::TestWithParam<LookupCase> {};

// The files must be on disk and the settings in place before RunCommand searches. The folder given
// to FakeHost acts as the current folder: most cases find their program there although PATH holds
// only bin1 and bin2.
TEST_P(CommandLookup, RunsTheFileTheFirstWordNames) {
  const LookupCase& c = GetParam();
  Folder folder;
  for (const auto& [name, executable] : c.files) folder.Make(name, executable);
  FakeHost fake{folder.dir.path()};
  Console console(fake);
  fake.settings() = platform::ReadSettings(folder.Environment());
  StartProgram(console);
  RunCommand(console, c.command);

  // This stops the test rather than only noting a failure, because the lines below index
  // child_calls[0].
  ASSERT_EQ(fake.child_calls.size(), 1u);
  EXPECT_EQ(fake.child_calls[0].program, folder.Expand(c.program));
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(folder.Expand(a));
  EXPECT_EQ(fake.child_calls[0].args, args);
}

// The expected path carries the spelling found on disk, not the one typed: "idle" gives
// "@/Idle.Exe". The current folder is exhausted, all extensions included, before PATH is tried, so
// a local IDLE.BAT wins over bin1/IDLE.COM. A file mode of 0644 doesn't send the search onwards:
// the local IDLE.EXE is still chosen over the executable one in bin2.
INSTANTIATE_TEST_SUITE_P(
    Interpreter, CommandLookup,
    ::testing::Values(
        LookupCase{"AnyLetterCase", {{"Idle.Exe", true}}, "idle", "@/Idle.Exe", {"@/Idle.Exe"}},
        LookupCase{"ComBeforeExeBeforeBat",
                   {{"IDLE.BAT", true}, {"IDLE.EXE", true}, {"IDLE.COM", true}},
                   "IDLE",
                   "@/IDLE.COM",
                   {"@/IDLE.COM"}},
        LookupCase{"ExeBeforeBat",
                   {{"idle.bat", true}, {"idle.exe", true}},
                   "Idle",
                   "@/idle.exe",
                   {"@/idle.exe"}},
        LookupCase{"BatchThroughTheShellWithArgumentsSplitOnBlanks",
                   {{"RUN.BAT", false}},
                   "run  one\ttwo ",
                   "/bin/sh",
                   {"/bin/sh", "@/RUN.BAT", "one", "two"}},
        LookupCase{"CurrentFolderBeforePath",
                   {{"IDLE.BAT", false}, {"bin1/IDLE.COM", true}},
                   "idle",
                   "/bin/sh",
                   {"/bin/sh", "@/IDLE.BAT"}},
        LookupCase{"PathInItsOrder",
                   {{"bin2/IDLE.EXE", true}, {"bin1/idle.exe", true}},
                   "idle",
                   "@/bin1/idle.exe",
                   {"@/bin1/idle.exe"}},
        LookupCase{"NameAloneDecidesNotTheRightToRun",
                   {{"IDLE.EXE", false}, {"bin2/IDLE.EXE", true}},
                   "idle",
                   "@/IDLE.EXE",
                   {"@/IDLE.EXE"}},
        LookupCase{"FolderOfThatNameIsPassedOver",
                   {{"IDLE.COM/", false}, {"IDLE.EXE", true}},
                   "idle",
                   "@/IDLE.EXE",
                   {"@/IDLE.EXE"}},
        LookupCase{"ExtensionGivenIsTheOnlyOneLookedFor",
                   {{"IDLE.COM", true}, {"IDLE.EXE", true}},
                   "idle.exe /s",
                   "@/IDLE.EXE",
                   {"@/IDLE.EXE", "/s"}},
        LookupCase{"WordWithAFolderIsLookedForThereOnly",
                   {{"TOOL.EXE", true}, {"bin2/TOOL.EXE", true}},
                   "bin2\\tool",
                   "@/bin2/TOOL.EXE",
                   {"@/bin2/TOOL.EXE"}}),
    CaseName{});

TEST(CommandLookup, NothingToRunSaysBadCommandAndReturns) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, bool>> files;
    Text command;
    std::string said;
  };
  // The files are there to tempt a search that is too loose. For "bin1/idle" an IDLE.EXE stands in
  // the current folder, but a word with a folder must not fall back to it. A blank line is no
  // error and prints nothing at all.
  const Case cases[] = {
      {"no such file", {{"OTHER.EXE", true}}, "idle", "Bad command or file name\r\n"},
      {"not a program's extension",
       {{"IDLE.TXT", true}},
       "idle.txt",
       "Bad command or file name\r\n"},
      {"only a file of another extension",
       {{"IDLE.TXT", true}},
       "idle",
       "Bad command or file name\r\n"},
      {"folder given, file elsewhere",
       {{"IDLE.EXE", true}},
       "bin1/idle",
       "Bad command or file name\r\n"},
      {"blank line", {{"IDLE.EXE", true}}, "   ", ""},
  };
  for (const Case& c : cases) {
    Folder folder;
    for (const auto& [name, executable] : c.files) folder.Make(name, executable);
    FakeHost fake{folder.dir.path()};
    Console console(fake);
    fake.settings() = platform::ReadSettings(folder.Environment());
    // With output not a console, printed text is collected as bytes in fake.output instead of
    // being drawn into the grid, so it can be compared whole.
    fake.output_is_console = false;
    StartProgram(console);
    EXPECT_NO_THROW(RunCommand(console, c.command)) << c.name;
    EXPECT_EQ(fake.output, c.said) << c.name;
    EXPECT_TRUE(fake.child_calls.empty()) << c.name;
    // A bad command is only a message to the user; the calling program must see no error.
    EXPECT_EQ(RecordedErrorCode(console), 0) << c.name;
  }
}

// --- Programs that really run -------------------------------------------

// The fake machine, except that its child programs really run: fork, execv
// and wait, with an exec failure reported back through a pipe.
class ForkingHost : public FakeHost {
 public:
  using FakeHost::FakeHost;
  // Starting and failing to start are told apart by the pipe. Its ends are close-on-exec, so a
  // successful execv closes the child's write end and the parent's read returns 0 bytes; a failed
  // one sends errno first. The outcome holds whether the program started, the errno if not, and
  // the exit status.
  ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& args,
                        platform::ProgramFile = platform::ProgramFile::kAsFound) override {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return {false, errno, 0};
    // The pointers borrow the strings in args, which outlive the call. execv needs the closing
    // null pointer, and takes non-const pointers although it doesn't change the text.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      execv(program.c_str(), argv.data());
      const int error = errno;
      (void)!write(report[1], &error, sizeof error);
      // _exit skips the exit handlers and buffered output that the child copied from the test
      // process, which would otherwise run or be written twice.
      _exit(127);
    }
    // The parent must drop its own write end before reading, or read would never see the end of
    // the pipe after a successful execv.
    close(report[1]);
    int error = 0;
    const bool failed = read(report[0], &error, sizeof error) == sizeof error;
    close(report[0]);
    int status = 0;
    // Waits in both cases, so a child that failed to start is reaped too, and a program that ran
    // has finished writing its files before the test reads them.
    waitpid(pid, &status, 0);
    if (failed) return {false, error, 0};
    return {true, 0, WIFEXITED(status) ? WEXITSTATUS(status) : 128};
  }
};

TEST(RealChildren, ProgramsFoundRunWithTheirArguments) {
  // Each program writes its arguments next to itself.
  const std::string record = "printf '%s|' \"$@\" > \"$(dirname \"$0\")/ran.txt\"\n";
  struct Case {
    const char* name;
    std::string file;
    bool executable;
    std::vector<std::string> environment;  // "@" stands for the folder
    Text command;
    std::string recorded;
  };
  // printf repeats its format for each argument, so "a|b|" shows two separate arguments. Without
  // arguments it runs the format once with an empty string, hence the single "|". The COMSPEC case
  // records "/C|idle x|": the command line arrives as one argument, not split on its blank.
  const Case cases[] = {
      {"program in the current folder", "IDLE.EXE", true, {}, "idle a b", "a|b|"},
      {"batch file", "RUN.BAT", false, {}, "RUN one", "one|"},
      {"program along PATH", "bin2/idle.com", true, {"PATH=@/bin1:@/bin2"}, "IDLE", "|"},
      {"interpreter named by COMSPEC", "shell", true, {"COMSPEC=@/shell"}, "idle x", "/C|idle x|"},
  };
  for (const Case& c : cases) {
    Folder folder;
    folder.Make(c.file, c.executable, record);
    ForkingHost host{folder.dir.path()};
    Console console(host);
    std::vector<std::string> environment;
    for (const std::string& entry : c.environment) {
      std::string expanded = entry;
      // Every "@" is replaced, not just a leading one as in Folder::Expand, because
      // "PATH=@/bin1:@/bin2" holds two inside the entry.
      for (size_t at; (at = expanded.find('@')) != std::string::npos;)
        expanded.replace(at, 1, folder.dir.path());
      environment.push_back(expanded);
    }
    host.settings() = platform::ReadSettings(environment);
    StartProgram(console);
    RunCommand(console, c.command);
    // The script writes to the folder of its own $0, so the record lies in bin2 for the PATH case
    // and in the scratch folder for the others.
    const std::string ran = c.file.find('/') == std::string::npos ? "ran.txt" : "bin2/ran.txt";
    EXPECT_EQ(folder.dir.Read(ran), c.recorded) << c.name;
  }
}

// Found but not runnable: the interpreter says so in its own words and the
// line counts as carried out.
TEST(RealChildren, ProgramThatCannotBeExecutedIsReportedByTheInterpreter) {
  const struct {
    const char* bytes;
    mode_t mode;
    const char* said;
  } cases[] = {
      {"neither a script nor a program", 0755, "Bad command or file name"},  // ENOEXEC
      {"#!/bin/sh\n", 0644, "Access denied"},                                // EACCES
  };
  for (const auto& c : cases) {
    Folder folder;
    // Written directly instead of through Folder::Make, which would put a "#!/bin/sh" line in
    // front and turn the first case into a runnable script.
    folder.dir.Write("IDLE.EXE", c.bytes);
    chmod(folder.Path("IDLE.EXE").c_str(), c.mode);
    ForkingHost host{folder.dir.path()};
    Console console(host);
    host.output_is_console = false;
    StartProgram(console);
    RunCommand(console, "idle");
    EXPECT_EQ(RecordedErrorCode(console), 0) << c.bytes;
    EXPECT_NE(host.output.find(c.said), std::string::npos) << c.bytes;
  }
}

}  // namespace
}  // namespace vormak
