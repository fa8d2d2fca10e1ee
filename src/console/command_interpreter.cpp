#include "console/command_interpreter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "console/context.h"
#include "console/dos_names.h"

namespace vormak {

namespace {

constexpr const char kBatchShell[] = "/bin/sh";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

std::vector<std::string> SplitOnBlanks(const Text& line) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    const size_t start = pos;
    while (pos < line.size() && !IsBlank(line[pos])) ++pos;
    if (pos > start) words.push_back(line.substr(start, pos - start));
  }
  return words;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (name.starts_with('/')) return name;
  if (dir.empty() || dir.ends_with('/')) return dir + name;
  return dir + '/' + name;
}

std::vector<std::string> PathDirectories(const platform::Host& host, const std::string& current) {
  std::vector<std::string> dirs;
  const std::optional<std::string>& path = host.settings().path;
  if (!path) return dirs;
  std::string_view rest(*path);
  while (!rest.empty()) {
    const size_t colon = std::min(rest.find(':'), rest.size());
    // An empty entry is the current directory, which is searched first
    // anyway.
    if (colon > 0) dirs.push_back(JoinPath(current, std::string(rest.substr(0, colon))));
    rest.remove_prefix(std::min(colon + 1, rest.size()));
  }
  return dirs;
}

// The program file in dir that name stands for, by the lookup every open of
// the program shares: only a regular file that is no link. Like the DOS
// interpreter, the name alone decides: a program file without the right to
// run it is still the one chosen, and then fails to start.
std::optional<std::string> FindInDirectory(platform::FileSystem& files, Spellings spellings,
                                           const std::string& dir, const std::string& name) {
  const std::optional<std::string> shaped = ShapeComponent(name);
  if (!shaped) return std::nullopt;
  const HostLookup found = FindInFolder(files, spellings, dir, name, *shaped);
  if (found.outcome != HostLookup::Outcome::kFound || !found.status.is_regular) return std::nullopt;
  return found.path;
}

bool IsBatchName(std::string_view name) {
  return name.size() >= 4 && SameIgnoringCase(name.substr(name.size() - 4), ".BAT");
}

// The names the word may stand for, in the order they are looked for.
std::vector<std::string> CandidateNames(const std::string& base) {
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos) return {base + ".COM", base + ".EXE", base + ".BAT"};
  const std::string_view extension = std::string_view(base).substr(dot);
  for (std::string_view known : {".COM", ".EXE", ".BAT"})
    if (SameIgnoringCase(extension, known)) return {base};
  return {};
}

void Say(Console& console, std::string_view message) {
  for (char c : message) TeletypeOutput(console, static_cast<uint8_t>(c));
  TeletypeOutput(console, '\r');
  TeletypeOutput(console, '\n');
}

// What the interpreter says of a program file it found but could not run.
std::string CannotRunText(int error) {
  switch (error) {
    case ENOEXEC:
      return "Bad command or file name";  // not a program Linux runs
    // No room for one more process (a process limit reached, say): the
    // program is not to blame, but it cannot run now either.
    case EAGAIN:
    case ENOMEM: return "Insufficient memory";
    case EACCES:
    case EPERM: return "Access denied";
    default: return std::strerror(error);
  }
}

}  // namespace

std::optional<ProgramCall> ResolveCommand(Console& console, const Text& command_line) {
  platform::Host& host = console.host;
  std::vector<std::string> words = SplitOnBlanks(command_line);
  if (words.empty()) return std::nullopt;
  std::string word = words.front();
  std::replace(word.begin(), word.end(), '\\', '/');

  const std::string current = host.files().CurrentDirectory();
  std::vector<std::string> dirs;
  std::string base = word;
  if (const size_t slash = word.rfind('/'); slash != std::string::npos) {
    // A word with a folder in it is looked for there and nowhere else.
    base = word.substr(slash + 1);
    dirs.push_back(slash == 0 ? "/" : JoinPath(current, word.substr(0, slash)));
  } else {
    dirs.push_back(current);
    for (std::string& dir : PathDirectories(host, current)) dirs.push_back(std::move(dir));
  }
  if (base.empty()) return std::nullopt;

  const std::vector<std::string> names = CandidateNames(base);
  for (const std::string& dir : dirs) {
    for (const std::string& name : names) {
      const bool batch = IsBatchName(name);
      const std::optional<std::string> path =
          FindInDirectory(host.files(), console.spellings, dir, name);
      if (!path) continue;
      ProgramCall call;
      if (batch) {
        call.program = kBatchShell;
        call.args = {kBatchShell, *path};
      } else {
        call.program = *path;
        call.args = {*path};
      }
      call.args.insert(call.args.end(), words.begin() + 1, words.end());
      return call;
    }
  }
  return std::nullopt;
}

platform::ChildOutcome InterpretCommand(Console& console, const Text& command_line) {
  platform::Host& host = console.host;
  const std::optional<ProgramCall> call = ResolveCommand(console, command_line);
  if (call) {
    // A file of the folder runs only as the plain file found, never
    // through a link put there since; /bin/sh for a batch file is the
    // host's own.
    const bool batch = call->program == kBatchShell;
    const platform::ChildOutcome outcome = host.process().RunChild(
        call->program, call->args,
        batch ? platform::ProgramFile::kAsFound : platform::ProgramFile::kPlainFileOnly);
    // A program that cannot be started, for whatever reason, is reported
    // and the interpreter is done, as DOS's own is: the caller goes on as
    // after any program.
    if (!outcome.started) Say(console, CannotRunText(outcome.error));
    return outcome;
  }
  if (!SplitOnBlanks(command_line).empty()) Say(console, "Bad command or file name");
  return platform::ChildOutcome{false, ENOENT, 0};
}

}  // namespace vormak
