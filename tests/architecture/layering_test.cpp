// The layering of src/, read from the sources themselves.
//
// A module is a header and the .cpp of the same stem in the same folder; a
// header alone is a module of its own, and so is a .cpp alone, unless it
// defines what a header of its folder declares, in which case it belongs to
// that header's module. Module A depends on module B when a file of A
// includes a file of B, or when a .cpp of A declares a function of B itself
// instead of including B's header (found by name: the functions and classes
// declared and defined at namespace scope).
//
// The rules: no circle between modules; lock -> toolkit -> console ->
// platform, includes only downward; above the platform only the host
// interface (the headers directly in platform/); the platform's job folders
// include the host interface and themselves, the real host (platform/real)
// joins them; only main includes the real host and nothing in src/ the fake
// machine; shared/, what the lock and the gate both build from, may be
// included from every folder and includes only itself; any other folder
// outside the layers (the gate) includes only itself and shared/; ncurses
// only in platform/terminal, ALSA only in platform/sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vormak::architecture {
namespace {

namespace fs = std::filesystem;

using Edge = std::pair<std::string, std::string>;  // module -> module

// Known circles that are being taken apart: the circle check leaves these
// module edges out. Each entry must still close a circle; once it no longer
// does, the check fails until the entry is removed.
const std::set<Edge> kCircleEdgesBeingRemoved = {};

// Path under src/ -> text.
using Sources = std::map<std::string, std::string>;

// Lines count from 1, so that a finding can be printed as path:line.
struct Include {
  std::string target;  // as written
  int line;
};

// Files are matched by comparing keys as strings. A key holds no parameters, so overloads of one
// name share a key and count as one function.
struct Declaration {
  std::string key;  // namespaces::name, e.g. vormak::console::RaiseError
  bool definition;  // a body, not only a prototype
  bool local;       // in an anonymous namespace
  // Recorded when the class has a body; a forward declaration such as "class Frame;" leaves no
  // entry, so naming a class this way makes no dependency.
  bool type;        // a class or struct
  int line;
};

struct Findings {
  std::vector<std::string> circles;
  std::vector<std::string> layering;
  std::vector<std::string> libraries;
};

// A string shorter than the prefix compares unequal, so no length check is needed.
bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The folder stays in the stem, so console/a.h gives console/a and files of one name in two
// folders remain two modules.
std::string Stem(const std::string& path) { return path.substr(0, path.rfind('.')); }

bool IsHeader(const std::string& path) {
  // The size test comes first because size() - 2 would wrap around on a shorter path.
  return path.size() > 2 && path.compare(path.size() - 2, 2, ".h") == 0;
}

// The #include lines outside comments.
std::vector<Include> Includes(const std::string& text) {
  // Each line is first stripped of comments and then parsed. The flag in_comment outlives the
  // line, so an #include inside a block comment that began lines earlier is not reported.
  std::vector<Include> includes;
  std::istringstream lines(text);
  std::string line;
  bool in_comment = false;
  for (int number = 1; std::getline(lines, line); ++number) {
    std::string code;
    for (size_t i = 0; i < line.size(); ++i) {
      if (in_comment) {
        if (line.compare(i, 2, "*/") == 0) in_comment = false, ++i;
      } else if (line.compare(i, 2, "/*") == 0) {
        in_comment = true, ++i;
      } else if (line.compare(i, 2, "//") == 0) {
        break;
      } else {
        code += line[i];
      }
    }
    // The directive must be the first thing on the line apart from blanks and comments; blanks
    // between # and include are allowed, as in "#  include".
    size_t at = code.find_first_not_of(" \t");
    if (at == std::string::npos || code[at] != '#') continue;
    at = code.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || code.compare(at, 7, "include") != 0) continue;
    // The opening mark decides which closing mark to look for. An include without either mark,
    // such as one naming a macro, is passed over.
    const size_t open = code.find_first_of("<\"", at + 7);
    if (open == std::string::npos) continue;
    const size_t close = code.find(code[open] == '<' ? '>' : '"', open + 1);
    if (close == std::string::npos) continue;
    includes.push_back({code.substr(open + 1, close - open - 1), number});
  }
  return includes;
}

// The text with comments, the insides of string and character literals and
// preprocessor lines blanked out; line breaks stay where they were.
std::string CodeOnly(const std::string& text) {
  // The copy keeps the length of the text, so an offset or a line number found in the result holds
  // for the source too. Decisions are read from text and blanks are written to out.
  std::string out = text;
  const size_t n = text.size();
  // Blanks the half-open range [from, to) and clips it at the end of the text, so callers may pass
  // an end beyond n.
  auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < to && k < n; ++k) {
      if (out[k] != '\n') out[k] = ' ';
    }
  };
  auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  // True while the line has shown nothing but blanks and comments; only then does a # start a
  // preprocessor line.
  bool line_start = true;
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '\n') {
      line_start = true;
      ++i;
    } else if (c == ' ' || c == '\t') {
      ++i;
    } else if (line_start && c == '#') {
      // A line break after a backslash continues the directive, so a macro of several lines is
      // blanked whole and its braces cannot upset the scope count in Declarations. Looking at end
      // - 1 is in range because the first character is the # itself.
      size_t end = i;
      while (end < n && (text[end] != '\n' || text[end - 1] == '\\')) ++end;
      blank(i, end);
      i = end;
    } else if (text.compare(i, 2, "//") == 0) {
      // Stops at the line break without consuming it, so the next round sets line_start again. A
      // comment on a last line without a break ends at n.
      const size_t end = std::min(text.find('\n', i), n);
      blank(i, end);
      i = end;
    } else if (text.compare(i, 2, "/*") == 0) {
      // For an unclosed comment find gives npos; taking the minimum with n - 2 before adding 2
      // avoids an overflow and yields n. The two characters just matched guarantee that n is at
      // least 2.
      const size_t end = std::min(text.find("*/", i + 2), n - 2) + 2;
      blank(i, end);
      i = end;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // A number, digit separators and all.
      line_start = false;
      while (i < n && (ident(text[i]) || text[i] == '.' || text[i] == '\'')) ++i;
    } else if (ident(c)) {
      line_start = false;
      // The word is taken whole, so a digit inside a name does not start a number and an R at the
      // end of a longer name is not mistaken for a raw string prefix.
      size_t end = i;
      while (end < n && ident(text[end])) ++end;
      const std::string word = text.substr(i, end - i);
      i = end;
      const bool raw =
          !word.empty() && word.back() == 'R' && i < n && text[i] == '"' &&
          (word == "R" || word == "LR" || word == "uR" || word == "UR" || word == "u8R");
      if (raw) {
        // What stands between the quote and the parenthesis is the delimiter: R"x(...)x" ends at
        // )x" and nowhere earlier. Quotes, backslashes and line breaks inside have no meaning, so
        // the ordinary literal branch could not read it.
        const size_t paren = text.find('(', i);
        const std::string close = ")" + text.substr(i + 1, paren - i - 1) + "\"";
        const size_t stop = std::min(text.find(close, paren), n);
        blank(i + 1, stop);
        i = std::min(stop + close.size(), n);
      }
    } else if (c == '"' || c == '\'') {
      line_start = false;
      // A backslash takes the next character with it, so \" does not end a string. A line break
      // does end the literal, which keeps an unmatched quote from blanking the lines below. The
      // quotes themselves stay in the output.
      size_t end = i + 1;
      while (end < n && text[end] != c && text[end] != '\n') {
        end += text[end] == '\\' ? 2 : 1;
      }
      blank(i + 1, end);
      i = end + 1;
    } else {
      line_start = false;
      ++i;
    }
  }
  return out;
}

// Turns each run of white space into one space and trims both ends, so that a statement spread
// over several lines can be tested against prefixes such as "class ".
std::string Squeeze(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The name a namespace-scope statement declares as a function ("F" or
// "Class::F"), or "" when it declares no function.
std::string FunctionName(const std::string& statement) {
  // These are prefixes of a squeezed statement. The space after "class" and others lets a name
  // like classify through, while "template" has none because "template<" is also possible.
  for (const char* word : {"using ", "typedef ", "template", "class ", "struct ", "enum ", "union ",
                           "friend ", "static_assert", "return ", "namespace"}) {
    if (StartsWith(statement, word)) return "";
  }
  // The name ends at the first parenthesis, so parentheses within the parameter list do not
  // matter: "int F(int (*g)(int))" gives F.
  const size_t paren = statement.find('(');
  if (paren == std::string::npos) return "";
  std::string before = statement.substr(0, paren);
  while (!before.empty() && before.back() == ' ') before.pop_back();
  // An equals sign ahead of the parenthesis marks a variable with an initializer, as in "const int
  // k = Max(1, 2)".
  if (before.find('=') != std::string::npos) return "";
  // Walks back over name characters and colons, so "void Console::Print" gives Console::Print and
  // "int* F" stops at the star.
  size_t start = before.size();
  while (start > 0 && (std::isalnum(static_cast<unsigned char>(before[start - 1])) ||
                       before[start - 1] == '_' || before[start - 1] == ':')) {
    --start;
  }
  const std::string name = before.substr(start);
  // The call operator "bool Less::operator()(int a)" is cut at its first parenthesis and leaves
  // Less::operator, which is dropped here. For "operator+" the walk stops at the plus and the name
  // is empty.
  if (name.empty() || name.find("operator") != std::string::npos) return "";
  // With nothing ahead of the name this is a macro call such as TEST(A, B). A constructor defined
  // outside its class has no return type either, but its "::" lets it pass.
  if (start == 0 && name.find("::") == std::string::npos) return "";  // no type
  return name;
}

// The functions and classes a file declares and defines at namespace scope.
std::vector<Declaration> Declarations(const std::string& text) {
  // A small scanner rather than a parser: text gathers in statement until a brace or a semicolon
  // decides what it was. It can trust the braces it meets because CodeOnly has blanked those in
  // literals, comments and macros.
  const std::string code = CodeOnly(text);
  std::vector<Declaration> found;
  struct Scope {
    std::string name;  // "" for an anonymous namespace
  };
  // Holds only the open namespaces. The bodies of functions, classes and initializers are skipped
  // whole and do not get an entry.
  std::vector<Scope> scopes;
  std::string statement;
  int line = 1;
  int statement_line = 1;
  // Joins the open namespaces to the name; an anonymous one adds nothing. F inside "namespace
  // vormak { namespace {" becomes vormak::F, and local tells it apart from a vormak::F that other
  // files can reach.
  auto qualified = [&](const std::string& name) {
    std::string key;
    for (const Scope& s : scopes) {
      if (!s.name.empty()) key += s.name + "::";
    }
    return key + name;
  };
  // One anonymous namespace at any depth is enough, since what is nested in it is hidden from
  // other files as well.
  auto local = [&] {
    return std::any_of(scopes.begin(), scopes.end(), [](const Scope& s) { return s.name.empty(); });
  };
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '\n') ++line;
    if (c == '{') {
      const std::string s = Squeeze(statement);
      statement.clear();
      if (StartsWith(s, "namespace")) {
        // Nine is the length of "namespace". An anonymous one leaves an empty rest, which is the
        // mark that qualified and local look for. "vormak::console" is kept as a single scope,
        // closed by a single brace.
        scopes.push_back({Squeeze(s.substr(9))});
        continue;
      }
      const std::string function = FunctionName(s);
      if (!function.empty()) {
        found.push_back({qualified(function), true, local(), false, statement_line});
      } else if ((StartsWith(s, "class ") || StartsWith(s, "struct ")) &&
                 s.find('=') == std::string::npos) {
        // The name ends at the first space or colon, so "class Frame : public Base" and "struct
        // Frame final" both give Frame. The test for an equals sign above keeps out a variable
        // such as "struct P p = {...}".
        std::string name = s.substr(s.find(' ') + 1);
        name = name.substr(0, name.find_first_of(" :"));
        found.push_back({qualified(name), true, local(), true, statement_line});
      }
      // Skip the body, class or initializer.
      int depth = 1;
      // Leaves i on the closing brace, so the outer loop goes on behind it. Line breaks are
      // counted here too, as the outer loop does not see them and later line numbers would come
      // out too small. A body cut off by the end of the text ends the loop.
      while (depth > 0 && ++i < code.size()) {
        if (code[i] == '{') ++depth;
        if (code[i] == '}') --depth;
        if (code[i] == '\n') ++line;
      }
    } else if (c == '}') {
      // Other braces were consumed with their bodies, so this one closes a namespace; the check
      // covers a stray brace with none open.
      if (!scopes.empty()) scopes.pop_back();
      statement.clear();
    } else if (c == ';') {
      // A function that ends in a semicolon is a prototype, recorded as no definition. These are
      // the entries AddDeclarationEdges looks for in a .cpp.
      const std::string function = FunctionName(Squeeze(statement));
      if (!function.empty()) {
        found.push_back({qualified(function), false, local(), false, statement_line});
      }
      statement.clear();
    } else {
      if (Squeeze(statement).empty()) statement_line = line;
      statement += c;
    }
  }
  return found;
}

// --- The places of files -----------------------------------------------------

// lock 3, toolkit 2, console 1, platform 0, main 4; -1 outside the layers.
int Rank(const std::string& path) {
  // Any file directly in src/ gets the top rank, whatever its name.
  if (path.find('/') == std::string::npos) return 4;
  static const std::map<std::string, int> kRanks = {
      {"lock", 3}, {"toolkit", 2}, {"console", 1}, {"platform", 0}};
  const auto it = kRanks.find(path.substr(0, path.find('/')));
  return it == kRanks.end() ? -1 : it->second;
}

std::string TopFolder(const std::string& path) { return path.substr(0, path.find('/')); }

// The slash at the end matters: without it a folder whose name merely begins with "real" would
// match too.
bool IsRealHost(const std::string& path) { return StartsWith(path, "platform/real/"); }

// What the lock and the gate share: below every folder, above none.
bool IsShared(const std::string& path) { return StartsWith(path, "shared/"); }

// platform/grid.h, platform/host.h, ...: what everything above sees.
bool IsHostInterface(const std::string& path) {
  // Only headers directly in the folder count: platform/host.h does, platform/terminal/s.h and
  // platform/p.cpp do not.
  return Folder(path) == "platform" && IsHeader(path);
}

bool IsCurses(const std::string& target) {
  // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole target is the name.
  // The exact match on term.h keeps the unrelated <termios.h> out.
  const std::string name = target.substr(target.rfind('/') + 1);
  return StartsWith(target, "ncurses") || name == "curses.h" || name == "term.h" ||
         StartsWith(name, "termcap");
}

// --- The check
// ----------------------------------------------------------------

class Layering {
 public:
  // Keeps a reference to the sources, not a copy, so they must outlive this object. Declarations
  // are gathered for the whole tree first, because ModuleOf compares a file with the headers it
  // includes.
  explicit Layering(const Sources& sources) : sources_(sources) {
    for (const auto& [path, text] : sources_) {
      declarations_[path] = Declarations(text);
    }
    for (const auto& [path, text] : sources_) module_[path] = ModuleOf(path);
  }

  // Gathers the edges of the whole tree before searching for circles, since a circle may close
  // through the last file. Files come in path order and includes in line order, so findings keep a
  // stable order. The edges stay in the object and a second call would add their reasons again;
  // both callers use a fresh Layering.
  Findings Check(const std::set<Edge>& exempt) {
    Findings findings;
    for (const auto& [path, text] : sources_) {
      for (const Include& include : Includes(text)) {
        const std::string where = "src/" + path + ":" + std::to_string(include.line);
        // Must run before the target is resolved: ncurses and ALSA headers are not in the tree, so
        // the loop skips them two lines further down.
        CheckLibrary(path, include.target, where, findings.libraries);
        const std::string target = Resolve(path, include.target);
        if (target.empty()) continue;
        CheckPlace(path, target, where, findings.layering);
        AddEdge(path, target, where + " includes " + include.target);
      }
    }
    AddDeclarationEdges();
    FindCircles(exempt, findings.circles);
    return findings;
  }

 private:
  // The file under src/ an include names, or "" for a system header.
  std::string Resolve(const std::string& from, const std::string& target) const {
    // A path from src/ wins over a file beside the including one. Otherwise "s.h" written in
    // platform/terminal/t.cpp is looked up as platform/terminal/s.h. A result that is not empty is
    // a key of sources_, which AddEdge relies on.
    if (sources_.count(target)) return target;
    const std::string beside = Folder(from).empty() ? target : Folder(from) + "/" + target;
    return sources_.count(beside) ? beside : "";
  }

  std::string ModuleOf(const std::string& path) const {
    const std::string stem = Stem(path);
    // A header, or a .cpp with a header of the same stem, needs no search: console/a.cpp beside
    // console/a.h is console/a.
    if (IsHeader(path) || sources_.count(stem + ".h")) return stem;
    // A .cpp alone joins the header of its folder that declares most of
    // what it defines.
    std::string best = stem;
    // Starting from 0 with a strict comparison means that a file without any match keeps its own
    // stem, and that on a tie the header included first wins.
    int best_count = 0;
    for (const Include& include : Includes(sources_.at(path))) {
      const std::string header = Resolve(path, include.target);
      // Only headers of the same folder that the file includes can claim it.
      if (header.empty() || Folder(header) != Folder(path)) continue;
      int count = 0;
      for (const Declaration& mine : declarations_.at(path)) {
        if (!mine.definition || mine.local || mine.type) continue;
        for (const Declaration& theirs : declarations_.at(header)) {
          if (theirs.local) continue;
          // Either the header declares the function itself, or it holds the class of the member.
          // The "::" keeps a class Frame from claiming a member of FrameSet. The break below
          // counts each definition once per header, however often it matches.
          if (theirs.key == mine.key || (theirs.type && StartsWith(mine.key, theirs.key + "::"))) {
            ++count;
            break;
          }
        }
      }
      if (count > best_count) best = Stem(header), best_count = count;
    }
    return best;
  }

  // Drops edges inside one module, so a .cpp including its own header makes no circle. The reasons
  // are kept in the order found, and Circle prints the first.
  void AddEdge(const std::string& from, const std::string& to, const std::string& why) {
    const std::string& a = module_.at(from);
    const std::string& b = module_.at(to);
    if (a != b) edges_[{a, b}].push_back(why);
  }

  // A .cpp that declares another module's function itself depends on that
  // module as much as if it had included its header.
  void AddDeclarationEdges() {
    // A key can belong to several modules, for instance when overloads of one name are defined in
    // different places.
    std::map<std::string, std::set<std::string>> defined_in;  // key -> modules
    for (const auto& [path, declarations] : declarations_) {
      for (const Declaration& d : declarations) {
        // A function in an anonymous namespace is left out, because a prototype in another file
        // cannot refer to it.
        if (d.definition && !d.local && !d.type) defined_in[d.key].insert(module_.at(path));
      }
    }
    for (const auto& [path, declarations] : declarations_) {
      // Prototypes in headers are the usual way to offer a function, so only those written in a
      // .cpp count here.
      if (IsHeader(path)) continue;
      const std::string& mine = module_.at(path);
      for (const Declaration& d : declarations) {
        if (d.definition || d.local || !defined_in.count(d.key)) continue;
        const std::set<std::string>& owners = defined_in.at(d.key);
        // If the file's own module defines the name, the prototype is taken as a forward
        // declaration of its own function, even if another module defines the name too.
        if (owners.count(mine)) continue;
        for (const std::string& owner : owners) {
          edges_[{mine, owner}].push_back("src/" + path + ":" + std::to_string(d.line) +
                                          " declares " + d.key + " of " + owner);
        }
      }
    }
  }

  // Works on the target as written, since system headers have no place in the tree. The slash at
  // the end of the allowed folder keeps similar folder names from passing.
  static void CheckLibrary(const std::string& from, const std::string& target,
                           const std::string& where, std::vector<std::string>& out) {
    if (IsCurses(target) && !StartsWith(from, "platform/terminal/")) {
      out.push_back(where + " includes <" + target + ">: ncurses only in platform/terminal");
    }
    if (StartsWith(target, "alsa/") && !StartsWith(from, "platform/sound/")) {
      out.push_back(where + " includes <" + target + ">: ALSA only in platform/sound");
    }
  }

  static void CheckPlace(const std::string& from, const std::string& to, const std::string& where,
                         std::vector<std::string>& out) {
    // At most one finding comes out of an include: the first rule that applies names it, so the
    // order of the tests decides the wording.
    const std::string edge = where + " includes " + to + ": ";
    // Comes before the ranks because shared/ has rank -1 and would otherwise be treated as a
    // folder outside the layers.
    if (IsShared(from) || IsShared(to)) {
      if (!IsShared(to)) out.push_back(edge + "the shared folder includes only itself");
      return;
    }
    const int from_rank = Rank(from);
    const int to_rank = Rank(to);
    if (from_rank < 0 || to_rank < 0) {
      // Holds in both directions: gate/g.cpp may not include console/d.h, nor console/c.h include
      // gate/g.h. Two different folders outside the layers may not include each other either.
      if (TopFolder(from) != TopFolder(to)) {
        out.push_back(edge + "a folder outside the layers includes only itself");
      }
      return;
    }
    std::string rule;
    // Equal ranks pass, so files of one layer may include each other; console/c.cpp (1) including
    // toolkit/t.h (2) is a finding.
    if (to_rank > from_rank) {
      rule = "points upward (lock -> toolkit -> console -> platform)";
    } else if (IsRealHost(to) && from != "main.cpp" && !IsRealHost(from)) {
      // Tested before the host interface rule, so that lock/l.cpp including the real host gets
      // this more exact message.
      rule = "only main includes the real host";
    } else if (StartsWith(to, "platform/fake/") && !StartsWith(from, "platform/fake/")) {
      rule = "only tests, benchmarks and fuzzers include the fake machine";
    } else if (from_rank >= 1 && from_rank <= 3 && to_rank == 0 && !IsHostInterface(to)) {
      // The range ends at 3 so that main, with rank 4, may include platform headers below the
      // interface.
      rule = "above the platform only the host interface";
    } else if (from_rank == 0 && Folder(from) != "platform" && !IsRealHost(from) &&
               Folder(to) != Folder(from) && !IsHostInterface(to)) {
      // Files directly in platform/ and the real host are exempt, so the real host can join the
      // job folders. platform/terminal/s.h including platform/sound/p.h ends here.
      rule = "a platform folder includes only the host interface and itself";
    } else if (IsHostInterface(from) && !IsHostInterface(to)) {
      rule = "the host interface includes only itself";
    }
    if (!rule.empty()) out.push_back(edge + rule);
  }

  // Tarjan's strongly connected components; each with more than one module
  // is printed as one circle through it.
  void FindCircles(const std::set<Edge>& exempt, std::vector<std::string>& out) const {
    // The graph to search, without the exempt edges. Modules without outgoing edges get an entry
    // later, when next[v] looks them up.
    std::map<std::string, std::set<std::string>> next;
    for (const auto& [edge, why] : edges_) {
      if (!exempt.count(edge)) next[edge.first].insert(edge.second);
    }
    // index is the order of the first visit, low the smallest index known to be reachable from a
    // module through the stack. on_stack mirrors stack for quick lookup, so the two must change
    // together.
    std::map<std::string, int> index;
    std::map<std::string, int> low;
    std::vector<std::string> stack;
    std::set<std::string> on_stack;
    int counter = 0;
    // A std::function because the lambda calls itself. Inserting into a std::map leaves references
    // to other entries valid, so the loop over next[v] survives the entries that deeper visits
    // add.
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
      index[v] = low[v] = counter++;
      stack.push_back(v);
      on_stack.insert(v);
      for (const std::string& w : next[v]) {
        if (!index.count(w)) {
          visit(w);
          low[v] = std::min(low[v], low[w]);
        } else if (on_stack.count(w)) {
          // A visited module that has left the stack belongs to a finished component and has no
          // way back to v, so it must not lower low[v].
          low[v] = std::min(low[v], index[w]);
        }
      }
      // Only the first visited module of a component gets past here, and the component lies above
      // it on the stack. For a -> b -> a the indexes are 0 and 1; the edge back lowers low[b] to
      // 0, so b returns, and a then pops both.
      if (low[v] != index[v]) return;
      std::set<std::string> component;
      std::string w;
      do {
        w = stack.back();
        stack.pop_back();
        on_stack.erase(w);
        component.insert(w);
      } while (w != v);
      // One module alone is no circle, because edges from a module to itself are not recorded.
      // Starting at the smallest name keeps the message the same from run to run.
      if (component.size() > 1) out.push_back(Circle(*component.begin(), component, next));
    };
    // Loops over a copy, since visit adds entries to next. A module that appears only as a target
    // is reached from the modules pointing to it.
    for (const auto& [module, targets] : std::map(next)) {
      if (!index.count(module)) visit(module);
    }
    for (const Edge& edge : exempt) {
      // Asks the full graph, exempt edges included: the edge must exist and its target must lead
      // back to its source. With a -> b and b -> a present, the entry b -> a is still needed.
      if (!edges_.count(edge) || !Reaches(edge.second, edge.first)) {
        out.push_back(edge.first + " -> " + edge.second +
                      " no longer closes a circle: remove it from "
                      "kCircleEdgesBeingRemoved");
      }
    }
  }

  // The shortest way from start back to start inside component, edge by edge.
  std::string Circle(const std::string& start, const std::set<std::string>& component,
                     std::map<std::string, std::set<std::string>>& next) const {
    // A breadth-first search, so the first way back found is a shortest one. The start is
    // deliberately not entered here at the beginning; its appearance means that the circle is
    // closed.
    std::map<std::string, std::string> came_from;
    std::vector<std::string> frontier = {start};
    while (!frontier.empty() && !came_from.count(start)) {
      std::vector<std::string> following;
      for (const std::string& v : frontier) {
        for (const std::string& w : next[v]) {
          if (!component.count(w) || came_from.count(w)) continue;
          came_from[w] = v;
          following.push_back(w);
        }
      }
      frontier = following;
    }
    std::vector<std::string> path = {start};
    // The lookup succeeds because in a component of two or more modules the start can be reached
    // again. The walk goes backwards: for a -> b -> c -> a it collects a, c, b, a, and the
    // reversal puts it in the order of the edges.
    for (std::string v = came_from.at(start); v != start; v = came_from.at(v)) {
      path.push_back(v);
    }
    path.push_back(start);
    std::reverse(path.begin(), path.end());
    std::string text = "circle:";
    for (size_t k = 0; k + 1 < path.size(); ++k) {
      // The edges of next come from edges_, so at() finds each pair, and a recorded edge has at
      // least one reason.
      text += "\n  " + path[k] + " -> " + path[k + 1] + "  (" +
              edges_.at({path[k], path[k + 1]}).front() + ")";
    }
    return text;
  }

  // A module counts as reaching itself. Marking a module as seen when it is queued lets it in
  // once, so the search ends even on circles.
  bool Reaches(const std::string& from, const std::string& to) const {
    std::set<std::string> seen = {from};
    std::vector<std::string> todo = {from};
    while (!todo.empty()) {
      const std::string v = todo.back();
      todo.pop_back();
      if (v == to) return true;
      for (const auto& [edge, why] : edges_) {
        if (edge.first == v && seen.insert(edge.second).second) todo.push_back(edge.second);
      }
    }
    return false;
  }

  const Sources& sources_;
  std::map<std::string, std::vector<Declaration>> declarations_;
  std::map<std::string, std::string> module_;
  // Filled by Check; the key is the pair of modules, the value the places that cause the
  // dependency.
  std::map<Edge, std::vector<std::string>> edges_;
};

Sources ReadSourceTree() {
  Sources sources;
  // VORMAK_SOURCE_DIR has to come from the build as a string literal naming the folder above src/.
  const fs::path root = fs::path(VORMAK_SOURCE_DIR) / "src";
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The generic form uses forward slashes on every platform, so the keys match the paths written
    // in #include lines.
    sources[fs::relative(entry.path(), root).generic_string()] = text.str();
  }
  return sources;
}

std::string Lines(const std::vector<std::string>& findings) {
  std::string text;
  for (const std::string& f : findings) text += f + "\n";
  return text;
}

// The tree is read and checked once for the whole suite, and the tests only look at the result.
// The findings hold strings of their own, so they may outlive the temporary Layering that made
// them.
class SourceTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sources_ = new Sources(ReadSourceTree());
    findings_ = new Findings(Layering(*sources_).Check(kCircleEdgesBeingRemoved));
  }
  static void TearDownTestSuite() {
    delete findings_;
    delete sources_;
  }
  static Sources* sources_;
  static Findings* findings_;
};
Sources* SourceTree::sources_ = nullptr;
Findings* SourceTree::findings_ = nullptr;

TEST_F(SourceTree, IsReadWhole) {
  // A wrong source folder would find nothing and pass everything below.
  EXPECT_TRUE(sources_->count("main.cpp"));
  EXPECT_TRUE(sources_->count("platform/host.h"));
  // At least 41 files must be found, which also catches a tree that was read in part.
  EXPECT_GT(sources_->size(), 40u);
}

TEST_F(SourceTree, HasNoCircleBetweenModules) {
  EXPECT_TRUE(findings_->circles.empty()) << Lines(findings_->circles);
}

TEST_F(SourceTree, IncludesPointOnlyDownward) {
  EXPECT_TRUE(findings_->layering.empty()) << Lines(findings_->layering);
}

TEST_F(SourceTree, KeepsCursesAndAlsaInTheirFolders) {
  EXPECT_TRUE(findings_->libraries.empty()) << Lines(findings_->libraries);
}

// The check itself, on small trees with one fault planted in each.
struct PlantedCase {
  // Shown by SCOPED_TRACE, so that a failure inside the loop tells which case it belongs to.
  const char* name;
  Sources sources;
  std::set<Edge> exempt;
  // Substrings of the findings, in the order circles, layering, libraries;
  // an empty list expects no finding of that kind.
  std::vector<std::string> circles;
  std::vector<std::string> layering;
  std::vector<std::string> libraries;
};

TEST(LayeringCheck, FindsEachPlantedFaultAndNothingElse) {
  // Exactly one line long, so a case that puts it ahead of a declaration shifts the line numbers
  // by one.
  const std::string ns_open = "namespace vormak::console {\n";
  const std::string ns_close = "}  // namespace vormak::console\n";
  // The first case guards the scanners: braces in string and character literals, digit separators
  // in 1'000'000 and includes inside comments must yield nothing. Each line of a small file is
  // written out, because the expected findings name line numbers.
  const PlantedCase cases[] = {
      {"a clean tree, with decoys in comments and literals",
       {{"console/a.h", "#pragma once\n#include \"platform/host.h\"\n"},
        {"console/a.cpp",
         "#include \"console/a.h\"\n// #include \"toolkit/t.h\"\n"
         "/* #include <curses.h>\n#include \"lock/l.h\" */\n" +
             ns_open +
             "const char* k = \"{\";\nconst char kc = '{';\n"
             "const long n = 1'000'000;\nconst char32_t u = U'}';\n" +
             ns_close},
        {"platform/host.h", "#pragma once\n"},
        {"toolkit/t.h", "#pragma once\n#include \"console/a.h\"\n"},
        {"lock/l.h", "#pragma once\n#include \"toolkit/t.h\"\n"},
        {"main.cpp", "#include \"lock/l.h\"\n#include \"platform/real/real_host.h\"\n"},
        {"platform/real/real_host.h", "#pragma once\n#include \"platform/host.h\"\n"},
        {"platform/real/real_host.cpp",
         "#include \"platform/real/real_host.h\"\n#include "
         "\"platform/terminal/s.h\"\n"},
        {"platform/terminal/s.h", "#pragma once\n#include <curses.h>\n"},
        {"gate/gate.cpp", "#include \"gate/gate.h\"\n#include \"shared/list.h\"\n"},
        {"gate/gate.h", "#pragma once\n"},
        {"shared/list.h", "#pragma once\n#include <string>\n"},
        {"shared/list.cpp", "#include \"shared/list.h\"\n"},
        {"console/b.cpp", "#include \"shared/list.h\"\n"},
        {"platform/p.cpp", "#include \"shared/list.h\"\n"}},
       {},
       {},
       {},
       {}},
      {"two modules that include each other",
       {{"console/a.h", ""},
        {"console/a.cpp", "#include \"console/b.h\"\n"},
        {"console/b.h", ""},
        {"console/b.cpp", "#include \"console/a.h\"\n"}},
       {},
       {"console/a -> console/b  (src/console/a.cpp:1 includes console/b.h)"},
       {},
       {}},
      {"a circle through a .cpp that implements another file's header",
       {{"console/a.h", ns_open + "void Shown();\n" + ns_close},
        {"console/a_more.cpp", "#include \"console/b.h\"\n#include \"console/a.h\"\n" + ns_open +
                                   "void Shown() {}\n" + ns_close},
        {"console/b.h", ""},
        {"console/b.cpp", "#include \"console/a.h\"\n"}},
       {},
       {"console/a -> console/b  (src/console/a_more.cpp:1"},
       {},
       {}},
      {"a circle behind a function declared by hand",
       {{"console/a.h", ""},
        {"console/a.cpp",
         "#include \"console/b.h\"\n" + ns_open + "int Hidden(int x) { return x; }\n" + ns_close},
        {"console/b.h", ""},
        {"console/b.cpp", ns_open + "int Hidden(int x);\n" + ns_close}},
       {},
       {"declares vormak::console::Hidden of console/a"},
       {},
       {}},
      {"a known circle left out, and a known edge that closes none",
       {{"console/a.h", ""},
        {"console/a.cpp", "#include \"console/b.h\"\n"},
        {"console/b.h", ""},
        {"console/b.cpp", "#include \"console/a.h\"\n"},
        {"console/c.h", ""}},
       {{"console/b", "console/a"}, {"console/c", "console/a"}},
       {"console/c -> console/a no longer closes a circle"},
       {},
       {}},
      {"includes against the layers",
       {{"console/c.cpp", "#include \"toolkit/t.h\"\n#include \"platform/terminal/s.h\"\n"},
        {"toolkit/t.h", ""},
        {"platform/terminal/s.h", "#include \"platform/sound/p.h\"\n"},
        {"platform/sound/p.h", ""},
        {"platform/host.h", "#include \"platform/sound/p.h\"\n"},
        {"platform/real/real_host.h", ""},
        {"lock/l.cpp",
         "#include \"platform/real/real_host.h\"\n"
         "#include \"platform/fake/fake_host.h\"\n"},
        {"platform/fake/fake_host.h", ""},
        {"gate/g.cpp", "#include \"console/d.h\"\n"},
        {"console/d.h", ""},
        {"console/c.h", "#include \"gate/g.h\"\n"},
        {"gate/g.h", ""}},
       {},
       {},
       {"src/console/c.cpp:1 includes toolkit/t.h: points upward",
        "src/console/c.cpp:2 includes platform/terminal/s.h: above the "
        "platform only",
        "src/platform/terminal/s.h:1 includes platform/sound/p.h: a platform "
        "folder",
        "src/platform/host.h:1 includes platform/sound/p.h: the host interface",
        "src/lock/l.cpp:1 includes platform/real/real_host.h: only main",
        "src/lock/l.cpp:2 includes platform/fake/fake_host.h: only tests",
        "src/gate/g.cpp:1 includes console/d.h: a folder outside the layers",
        "src/console/c.h:1 includes gate/g.h: a folder outside the layers"},
       {}},
      {"the shared folder including anything but itself",
       {{"shared/list.cpp",
         "#include \"shared/list.h\"\n#include \"console/a.h\"\n#include \"gate/g.h\"\n"},
        {"shared/list.h", "#pragma once\n#include \"platform/host.h\"\n"},
        {"console/a.h", ""},
        {"gate/g.h", ""},
        {"platform/host.h", ""}},
       {},
       {},
       {"src/shared/list.cpp:2 includes console/a.h: the shared folder includes only itself",
        "src/shared/list.cpp:3 includes gate/g.h: the shared folder includes only itself",
        "src/shared/list.h:2 includes platform/host.h: the shared folder includes only itself"},
       {}},
      {"ncurses and ALSA outside their folders",
       {{"console/c.cpp", "#include <curses.h>\n#include <term.h>\n"},
        {"platform/sound/s.cpp", "#include <ncursesw/ncurses.h>\n"},
        {"platform/terminal/t.cpp", "#include <alsa/asoundlib.h>\n#include <termios.h>\n"}},
       {},
       {},
       {},
       {"src/console/c.cpp:1 includes <curses.h>", "src/console/c.cpp:2 includes <term.h>",
        "src/platform/sound/s.cpp:1 includes <ncursesw/ncurses.h>",
        "src/platform/terminal/t.cpp:1 includes <alsa/asoundlib.h>"}},
  };
  for (const PlantedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Findings found = Layering(c.sources).Check(c.exempt);
    // Pairs what is expected with what was found, by pointer so that the lists are not copied.
    const std::pair<const std::vector<std::string>*, const std::vector<std::string>*> kinds[] = {
        {&c.circles, &found.circles},
        {&c.layering, &found.layering},
        {&c.libraries, &found.libraries}};
    for (const auto& [expected, got] : kinds) {
      // Equal counts stand for "nothing else": a finding too many fails even if each expected one
      // is there.
      EXPECT_EQ(got->size(), expected->size()) << Lines(*got);
      // Looks for the substring in the whole list, so the expected findings need not follow the
      // path order in which Check reports them.
      for (const std::string& part : *expected) {
        EXPECT_TRUE(
            std::any_of(got->begin(), got->end(),
                        [&](const std::string& f) { return f.find(part) != std::string::npos; }))
            << "missing: " << part << "\nfound:\n"
            << Lines(*got);
      }
    }
  }
}

}  // namespace
}  // namespace vormak::architecture
