// vormak: the access lock. Without arguments it is the lock, and ends with
// exit code 0 only after a listed name and its access code were typed. The
// few options are for the administrator and are all settled before the
// terminal is touched: help, the version, and the check of an access list.
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/context.h"
#include "console/frame.h"
#include "lock/check.h"
#include "lock/lock.h"
#include "lock/state.h"
#include "platform/posix/gate_link.h"
#include "platform/posix/path_names.h"
#include "platform/posix/stack_pages.h"
#include "platform/real/quiet_host.h"
#include "platform/real/real_host.h"
#include "platform/settings.h"
#include "platform/terminal/cp437.h"
#include "platform/utf8.h"
#include "shared/account_texts.h"
#include "shared/lock_files.h"
#include "shared/protocol.h"

extern char** environ;

namespace {

// The console and the lock made once for the host they run on, and run.
// The host has opened the terminal, the deepest the stack goes: its pages
// are given back first, as the lock's passes never reach them again.
[[noreturn]] void RunLockOn(vormak::platform::Host& host) {
  vormak::platform::GiveBackStackBelowCaller();
  vormak::Console console(host);
  vormak::lock::Lock lock(console);
  vormak::StartProgram(console, [&lock] { vormak::ResetLock(lock); });
  vormak::RunLock(lock);
}

constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: vormak                 run the lock (NMS.DEF in the current folder)\n"
    "       vormak --check [--gate[=RULES]] [PATH]\n"
    "                              check the access list: PATH is a list or a folder\n"
    "                              holding NMS.DEF (default: NMS.DEF here);\n"
    "                              --gate judges the folder as the gate does too,\n"
    "                              RULES being account=USER,group=GROUP (default: the\n"
    "                              account running the check, group vormak-lock)\n"
    "       vormak --gate          the lock as the gate starts it (on descriptor 3)\n"
    "       vormak -h | --help     show this help\n"
    "       vormak -V | --version  show the version\n"
    "exit codes:   0  access granted; for --check, nothing found\n"
    "              1  the lock ended without a grant; for --check, errors found\n"
    "              2  a usage error (nothing was run)\n"
    "              3  for --check, warnings found and no error\n"
    "            255  a fault the kernel found (the terminal is given back first)\n";

// A standard stream that is closed would be taken by the next descriptor
// opened -- a wake-up pipe read as the keyboard, a log written as the
// output. Each closed one is opened on /dev/null before anything else opens
// a descriptor; an input on /dev/null ends at once, as an ended input does.
void MakeSureOfStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // The lowest free descriptor is this one; anything else is no stream.
    if (null >= 0 && null != fd) close(null);
    if (null != fd) _exit(vormak::kExitFault);
  }
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "vormak: %s\n%s", message.c_str(), kUsage);
  return kExitUsage;
}

// Everything the environment tells the program, read here once: the
// locale's character set and the environment strings.
vormak::platform::Settings ReadStartSettings() {
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    environment.emplace_back(*entry);
  return vormak::platform::ReadSettings(environment, utf8);
}

// The accounts and groups as the gate reads them: /etc/passwd and
// /etc/group as text, so that the check and the gate never disagree on
// who an account is or which groups it is in.
std::string PasswdText() { return vormak::shared::ReadTextFile("/etc/passwd").value_or(""); }
std::string GroupText() { return vormak::shared::ReadTextFile("/etc/group").value_or(""); }

// The account the gate's rules are judged for (a name or a number), with
// its groups.
bool JudgeFor(vormak::GateRules& rules, const std::string& account) {
  const std::string passwd = PasswdText();
  const std::optional<uid_t> uid = vormak::shared::LookUpUser(passwd, account);
  const std::optional<vormak::shared::PasswdEntry> entry =
      uid ? vormak::shared::FindPasswdEntry(passwd, *uid) : std::nullopt;
  if (!entry) return false;
  rules.account = entry->uid;
  rules.account_group = entry->gid;
  const std::vector<gid_t> groups = vormak::shared::GroupsListing(GroupText(), entry->name);
  rules.groups.assign(groups.begin(), groups.end());
  return true;
}

// "--gate" or "--gate=RULES" into rules; false when arg is neither.
bool GateOption(std::string_view arg, std::optional<vormak::GateRules>& rules, std::string& error) {
  if (arg != "--gate" && !arg.starts_with("--gate=")) return false;
  vormak::GateRules judged;
  std::string account = std::to_string(geteuid());
  std::string group = judged.lock_group_name;
  std::string_view text = arg == "--gate" ? std::string_view() : arg.substr(7);
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t equals = part.find('=');
    const std::string_view key = part.substr(0, equals);
    const std::string value(equals == std::string_view::npos ? std::string_view()
                                                             : part.substr(equals + 1));
    if (key != "account" && key != "group") {
      error = "unknown gate setting '" + std::string(key) + "'";
      return true;
    }
    if (value.empty()) {
      // Appended: a literal before a temporary string is an overlapping
      // copy to GCC 12's -Wrestrict at -O2.
      error = std::string("'").append(part).append("' names nothing");
      return true;
    }
    (key == "account" ? account : group) = value;
  }
  if (!JudgeFor(judged, account)) {
    error = "no account '" + account + "'";
    return true;
  }
  // A number stands for itself, as in the gate's settings.
  const std::optional<gid_t> gid = vormak::shared::LookUpGroup(GroupText(), group);
  if (!gid) {
    error = "no group '" + group + "'";
    return true;
  }
  judged.lock_group = *gid;
  judged.lock_group_name = group;
  rules = judged;
  return true;
}

vormak::CheckRequest Request(const std::optional<vormak::GateRules>& gate) {
  vormak::CheckRequest request;
  request.shown = vormak::shared::kListFile;
  request.account = vormak::platform::EffectiveAccountName();
  request.account_id = geteuid();
  request.gate = gate;
  if (gate && gate->account != geteuid()) {
    const std::optional<vormak::shared::PasswdEntry> entry =
        vormak::shared::FindPasswdEntry(PasswdText(), gate->account);
    request.account = entry ? entry->name : std::to_string(gate->account);
  }
  return request;
}

int Check(const std::string& target, const std::optional<vormak::GateRules>& gate,
          const vormak::platform::Settings& settings) {
  namespace paths = vormak::platform;
  vormak::CheckRequest request = Request(gate);
  std::string folder;
  if (!target.empty() && paths::IsFolder(target)) {
    folder = target;
    request.shown = paths::NormalPathIn(target, vormak::shared::kListFile);
  } else if (!target.empty()) {
    folder = paths::FolderOf(target);
    request.shown = target;
    request.test_name = request.list_name = paths::NameOf(target);
  }
  request.glyph = [](uint8_t code) {
    std::string glyph;
    vormak::platform::AppendUtf8(glyph, vormak::platform::Cp437Glyph(code));
    return glyph;
  };
  // The folder by its real path, links resolved, as the gate judges it.
  if (!folder.empty()) folder = paths::RealPathOf(folder).value_or(folder);
  auto host = vormak::platform::CreateQuietHost(folder, settings);
  vormak::Console console(*host);
  vormak::lock::Lock lock(console);
  vormak::StartProgram(console, [&lock] { vormak::ResetLock(lock); });
  std::string report;
  const int code = vormak::CheckAccessList(lock, request, report);
  std::fputs(report.c_str(), stdout);
  std::fflush(stdout);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  MakeSureOfStandardStreams();
  const vormak::platform::Settings settings = ReadStartSettings();
  if (argc > 1) {
    // Help asked for anywhere is help, before any other argument is judged:
    // "vormak --check --help" is a question, not a folder named --help.
    for (int i = 1; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg == "-h" || arg == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
      }
    }
    const std::string_view option = argv[1];
    if ((option == "-V" || option == "--version") && argc == 2) {
      std::puts("vormak " VORMAK_VERSION);
      return 0;
    }
    std::optional<vormak::GateRules> gate;
    std::string error;
    if (option == "--check") {
      std::string target;
      int targets = 0;
      for (int i = 2; i < argc; ++i) {
        if (!GateOption(argv[i], gate, error)) {
          target = argv[i];
          ++targets;
        } else if (!error.empty()) {
          return UsageError("--gate: " + error);
        }
      }
      if (targets > 1) return UsageError("--check takes one list or folder");
      return Check(target, gate, settings);
    }
    if (option == "--gate" && argc == 2) {
      // Started by the gate: it holds the list and decides; without its
      // socket there is nothing to ask, and the lock does not go on alone.
      if (!vormak::platform::SocketGateLink::IsGateSocket(vormak::shared::kGateDescriptor)) {
        std::fputs("vormak: --gate: not started by the gate (no socket on descriptor 3)\n", stderr);
        return vormak::kExitRefused;
      }
      auto host = vormak::platform::CreateRealHost(settings, vormak::shared::kGateDescriptor);
      RunLockOn(*host);
    }
    const bool known = option == "-V" || option == "--version" || option == "--gate";
    return UsageError(known ? "'" + std::string(option) + "' takes no argument"
                            : "unknown argument '" + std::string(option) + "'");
  }
  auto host = vormak::platform::CreateRealHost(settings);
  RunLockOn(*host);
}
