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
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/frame.h"
#include "lock/check.h"
#include "lock/lock.h"
#include "platform/real/real_host.h"
#include "platform/settings.h"
#include "platform/terminal/cp437.h"
#include "platform/utf8.h"

extern char** environ;

namespace {

constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: vormak                 run the lock (NMS.DEF in the current folder)\n"
    "       vormak --check [--gate[=RULES]] [PATH]\n"
    "                              check the access list: PATH is a list or a folder\n"
    "                              holding NMS.DEF (default: NMS.DEF here);\n"
    "                              --gate judges the folder as the gate does too,\n"
    "                              RULES being owner=UID,group=GID (default: owner=0)\n"
    "       vormak --gate=RULES    run the lock as the gate does: an error in the list\n"
    "                              or the folder at any reading of it ends it\n"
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

// "--gate" or "--gate=RULES" into rules; false when arg is neither.
bool GateOption(std::string_view arg, std::optional<vormak::GateRules>& rules, std::string& error) {
  if (arg == "--gate") {
    rules = vormak::GateRules{};
    return true;
  }
  if (!arg.starts_with("--gate=")) return false;
  rules = vormak::ParseGateRules(arg.substr(7), &error);
  return true;
}

vormak::CheckRequest Request(const std::optional<vormak::GateRules>& gate) {
  vormak::CheckRequest request;
  request.shown = "NMS.DEF";
  request.account = vormak::platform::EffectiveAccountName();
  request.account_id = geteuid();
  request.gate = gate;
  return request;
}

int Check(const std::string& target, const std::optional<vormak::GateRules>& gate,
          const vormak::platform::Settings& settings) {
  namespace fs = std::filesystem;
  vormak::CheckRequest request = Request(gate);
  std::string folder;
  std::error_code ignored;
  if (!target.empty() && fs::is_directory(target, ignored)) {
    folder = target;
    request.shown = (fs::path(target) / "NMS.DEF").lexically_normal().string();
  } else if (!target.empty()) {
    const fs::path path(target);
    folder = path.parent_path().string();
    request.shown = target;
    request.test_name = request.list_name = path.filename().string();
  }
  request.glyph = [](uint8_t code) {
    std::string glyph;
    vormak::platform::AppendUtf8(glyph, vormak::platform::Cp437Glyph(code));
    return glyph;
  };
  // The folder by its real path, links resolved, as the gate judges it.
  if (!folder.empty()) {
    const fs::path real = fs::canonical(folder, ignored);
    if (!ignored) folder = real.string();
  }
  auto host = vormak::platform::CreateQuietHost(folder, settings);
  vormak::StartProgram(*host, vormak::ResetLock);
  std::string report;
  const int code = vormak::CheckAccessList(request, report);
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
        } else if (!gate) {
          return UsageError("--gate: " + error);
        }
      }
      if (targets > 1) return UsageError("--check takes one list or folder");
      return Check(target, gate, settings);
    }
    if (GateOption(option, gate, error) && argc == 2) {
      if (!gate) return UsageError("--gate: " + error);
      const vormak::CheckRequest request = Request(gate);
      auto host = vormak::platform::CreateRealHost(settings);
      vormak::StartProgram(*host, vormak::ResetLock);
      vormak::RunLock(&request);
    }
    const bool known = option == "-V" || option == "--version" || gate;
    return UsageError(known ? "'" + std::string(option) + "' takes no argument"
                            : "unknown argument '" + std::string(option) + "'");
  }
  auto host = vormak::platform::CreateRealHost(settings);
  vormak::StartProgram(*host, vormak::ResetLock);
  vormak::RunLock();
}
