// The check of an access list. The list is read by the lock's own reading
// code (ReadAccessList) with an error handler that records where the lock
// would stop instead of ending the program, and its bytes beside it; the
// findings on the list itself are the ones the gate reports too, judged on
// those bytes and that reading. What is the lock's own to judge stays here:
// where it finds the list, what its account may do in its folder, the
// gate's rules on that folder and the guess budget.
#include "lock/check.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "console/dos_names.h"
#include "console/errors.h"
#include "console/files.h"
#include "console/frame.h"
#include "console/keyboard.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "shared/access_list.h"
#include "shared/folder_rules.h"
#include "toolkit/probes.h"

namespace vormak {

namespace {

using lock::LockState;
using platform::FileStatus;
using platform::FileSystem;

constexpr int kFileLevel = 0;
// The scan reads this much at most; a list is a few hundred bytes.
constexpr size_t kScanLimit = 1 << 20;

struct Finding {
  int line;
  bool error;
  std::string text;
};

struct Stopped {
  int code;
  Where where;
};

class Checker {
 public:
  Checker(lock::Lock& lock, const CheckRequest& request) : lock_(lock), request_(request) {}
  int Run(std::string& out);

 private:
  void Add(int line, bool error, std::string text) {
    findings_.push_back({line, error, std::move(text)});
  }
  bool Locate();
  void ReadBytes();
  shared::ListReading ReadAsTheLock();
  void CheckList(const shared::ListReading& reading);
  void CheckAccess();
  void CheckGateRules();
  void CheckGuessBudget();
  std::string Report(const Stopped& stopped) const {
    return std::string(ErrorMessage(stopped.code)) + " in module " + kModuleName + " at address " +
           ErrorLocation(stopped.where);
  }

  lock::Lock& lock_;
  const CheckRequest& request_;
  std::string path_;   // the host path the lookup found
  std::string bytes_;  // the list's first kScanLimit bytes
  std::optional<Stopped> stopped_;
  std::vector<Finding> findings_;
  bool read_whole_ = false;
  std::string saver_note_;
  std::string budget_note_;
};

std::string Reason(int err) { return std::strerror(err); }

// Opens a plain file for reading the way the lock opens its files: in its
// folder, never through a link, without waiting on a FIFO or a device.
int OpenPlain(FileSystem& files, const std::string& path, int& err) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const int folder = files.OpenFolder(dir, err);
  if (folder < 0) return -1;
  FileStatus opened;
  const int handle = files.OpenInFolder(folder, name, FileSystem::Access::kRead,
                                        FileSystem::Creation::kExisting, opened, err);
  int ignored = 0;
  files.Close(folder, ignored);
  return handle;
}

// Finds the list as the lock does; false when the lock would not read it.
bool Checker::Locate() {
  FileSystem& files = lock_.host.files();
  path_ = HostPathForDosName(lock_.console, request_.list_name);
  if (!lock::LockFileExists(lock_, request_.test_name)) {
    const std::string said =
        " (the lock shows \"NMS.DEF not defined! Run VMKSETUP.EXE!\" and ends)";
    FileStatus status;
    int err = 0;
    if (path_.empty() && files.Stat(request_.list_name, status, err)) {
      Add(kFileLevel, true,
          "error: the lock's file names cannot name this file; it reads NMS.DEF" + said);
    } else if (path_.empty()) {
      // The administrator meets this first, on a fresh folder: what the
      // list is made of, and where a list to start from lies.
      Add(kFileLevel, true,
          "error: not found" + said +
              "; create it with CR LF line ends: line 1 the site line, line 2 the log switch "
              "(1 logs each grant to system.use, 0 does not), then one NAME;CODE entry a line; "
              "an example is /usr/share/doc/vormak/examples/NMS.DEF (after cmake --install, "
              "PREFIX/share/doc/vormak/examples/NMS.DEF)");
    } else if (files.LinkStatus(path_, status, err) && status.is_link) {
      Add(kFileLevel, true, "error: is a symbolic link; the lock takes only a plain file" + said);
    } else if (files.Stat(path_, status, err) && status.is_directory) {
      Add(kFileLevel, true, "error: is a folder, not a list" + said);
    } else if (files.Stat(path_, status, err) && !status.is_regular) {
      Add(kFileLevel, true,
          "error: is not a plain file (a FIFO or a device); the lock takes only a plain file" +
              said);
    } else {
      const int handle = OpenPlain(files, path_, err);
      if (handle >= 0) files.Close(handle, err);
      Add(kFileLevel, true, "error: cannot be read: " + Reason(err) + said);
    }
    return false;
  }
  return true;
}

void Checker::ReadBytes() {
  FileSystem& files = lock_.host.files();
  int err = 0;
  const int handle = OpenPlain(files, path_, err);
  if (handle < 0) return;
  char buffer[4096];
  for (;;) {
    const long n = files.Read(handle, buffer, sizeof buffer, err);
    if (n <= 0) break;
    bytes_.append(buffer, static_cast<size_t>(n));
    if (bytes_.size() >= kScanLimit) break;
  }
  files.Close(handle, err);
}

// The lock's own reading of the list: what its state holds after
// ReadAccessList, and where it stopped.
shared::ListReading Checker::ReadAsTheLock() {
  lock_.state = LockState{};
  {
    ScopedErrorHandler take([](int code, const Where& where) { throw Stopped{code, where}; });
    try {
      lock::ReadAccessList(lock_, request_.list_name);
    } catch (const Stopped& s) {
      stopped_ = s;
    }
    try {
      CloseAllFiles(lock_.console);
    } catch (const Stopped&) {
    }
  }
  const LockState& st = lock_.state;
  shared::ListReading reading;
  reading.site_line = st.site_line;
  reading.log_switch = st.log_switch;
  reading.entry_count = st.entry_count;
  for (int i = 1; i <= st.entry_count; ++i)
    reading.entries[i] = {st.raw_lines[i], st.names[i], st.codes[i]};
  if (!stopped_) return reading;

  using shared::ListStop;
  switch (stopped_->code) {
    case kInputPastEnd: reading.stop = ListStop::kInputPastEnd; break;
    case kTypeMismatch: reading.stop = ListStop::kTypeMismatch; break;
    case kOverflow: reading.stop = ListStop::kOverflow; break;
    // A line too long and a read the host refuses stop the lock at no line
    // the administrator could mend: both are reported at the file, in the
    // lock's own words.
    default: reading.stop = ListStop::kOutOfStringSpace; break;
  }
  if (st.entry_count > 0) {
    // The lock stopped counting the slot it was reading, whose line never
    // came, and split none of the lines before it.
    reading.stop_line = st.entry_count + 2;
    reading.entry_count = st.entry_count - 1;
    reading.entries[st.entry_count] = {};
    for (int i = 1; i <= reading.entry_count; ++i)
      shared::SplitEntry(reading.entries[i].raw, reading.entries[i].name, reading.entries[i].code);
  } else if (reading.stop == ListStop::kTypeMismatch || reading.stop == ListStop::kOverflow) {
    reading.stop_line = 2;
  } else {
    // The site line or the log switch: the state holds nothing that tells
    // them apart, the bytes do.
    reading.stop_line = shared::ReadList(bytes_).stop_line == 1 ? 1 : 2;
  }
  return reading;
}

// The findings on the list itself, the gate's own, in the lock's words.
void Checker::CheckList(const shared::ListReading& reading) {
  shared::FindingWords words;
  words.shown = request_.shown;
  words.glyph = request_.glyph;
  words.never_typed = [this](uint8_t code) { return CharacterNeverTyped(lock_.console, code); };
  words.stop_report = [this](shared::ListStop) {
    return stopped_ ? Report(*stopped_) : std::string();
  };
  for (shared::ListFinding& f : shared::FindingsOnList(bytes_, reading, words))
    Add(f.line, f.error, std::move(f.text));
}

void Checker::CheckAccess() {
  FileSystem& files = lock_.host.files();
  const std::string as = " as " + request_.account;
  int err = 0;
  // Behind the gate the log is the gate's to append to, not the account's.
  if (lock_.state.log_switch == 1.0f && !request_.gate) {
    const std::string log = HostPathForDosName(lock_.console, Text(shared::kLogFile));
    FileStatus status;
    if (!log.empty() && files.LinkStatus(log, status, err) && !status.is_regular) {
      Add(kFileLevel, true,
          std::string("error: the log system.use is ") +
              (status.is_directory ? "a folder"
               : status.is_link    ? "a symbolic link"
                                   : "no file") +
              ", not a plain file; every grant would end in an error report");
    } else if (!log.empty()) {
      if (!files.MayAccess(log, FileSystem::kMayRead | FileSystem::kMayWrite, err))
        Add(kFileLevel, true,
            "error: the log system.use cannot be appended to" + as + ": " + Reason(err) +
                "; every grant would end in an error report");
    } else {
      const std::string folder = files.CurrentDirectory();
      if (!files.MayAccess(folder, FileSystem::kMayWrite | FileSystem::kMayRun, err))
        Add(kFileLevel, true,
            "error: the log system.use cannot be created in " + folder + as + ": " + Reason(err) +
                "; every grant would end in an error report");
    }
  }
  const bool saver = lock::LockFileExists(lock_, Text(shared::kSaverFile));
  const std::string saver_path = HostPathForDosName(lock_.console, Text(shared::kSaverFile));
  if (saver) {
    if (!files.MayAccess(saver_path, FileSystem::kMayRun, err))
      Add(kFileLevel, false,
          "warning: the screen saver idle.exe cannot be run" + as + ": " + Reason(err));
  } else if (!saver_path.empty()) {
    Add(kFileLevel, false,
        "warning: the screen saver idle.exe cannot be read" + as +
            "; the lock takes it for missing");
  } else {
    saver_note_ = "; no screen saver (idle.exe not found)";
  }
}

// The guess budget is the gate's: a lock run by hand has none.
void Checker::CheckGuessBudget() {
  budget_note_ = "; no guess budget (a lock run by hand takes code keys at its own pace)";
}

// The folder and its files judged by the gate's rules, for the account the
// request names, by its ids and the mode bits: the same table the gate
// refuses a login on.
void Checker::CheckGateRules() {
  FileSystem& files = lock_.host.files();
  const GateRules& rules = *request_.gate;
  shared::Judged who;
  who.uid = rules.account;
  who.gid = rules.account_group;
  who.groups = rules.groups;
  shared::LockGroup group;
  group.gid = rules.lock_group;
  group.name = rules.lock_group_name;
  const std::string folder = files.CurrentDirectory();
  int err = 0;
  const auto facts = [](const FileStatus& status) {
    shared::FileFacts f;
    f.kind = status.is_link        ? shared::FileFacts::Kind::kLink
             : status.is_directory ? shared::FileFacts::Kind::kFolder
             : status.is_regular   ? shared::FileFacts::Kind::kRegular
                                   : shared::FileFacts::Kind::kOther;
    f.mode = status.mode & 07777;
    f.uid = status.owner;
    f.gid = status.group;
    return f;
  };
  const auto may = [&](const shared::FileFacts& f) {
    return shared::MayDo{shared::MayRead(f, who), shared::MayWrite(f, who)};
  };
  const auto refused = [&](const std::string& reason) {
    Add(kFileLevel, true, "error: " + reason + " (the gate refuses it)");
  };
  // Every folder above the lock's may not be changed by the account.
  for (size_t end = 0;;) {
    const std::string prefix = end == 0 ? "/" : folder.substr(0, end);
    FileStatus status;
    if (!files.Stat(prefix, status, err) || !status.is_directory) {
      Add(kFileLevel, true, "error: the folder '" + prefix + "' cannot be judged: " + Reason(err));
      return;
    }
    if (end >= folder.size()) break;
    if (shared::MayWrite(facts(status), who))
      refused("the folder '" + prefix + "' is writable by the account");
    end = folder.find('/', end + 1);
    if (end == std::string::npos) end = folder.size();
  }
  FileStatus folder_status;
  if (files.Stat(folder, folder_status, err)) {
    const shared::FileFacts f = facts(folder_status);
    if (std::string reason = shared::JudgeLockFolder(folder, f, may(f), group); !reason.empty())
      refused(reason);
  }
  HeldFolder held(files, files.OpenFolder(folder, err));
  std::vector<std::string> names;
  if (!held || !files.ListFolder(held.handle(), names, err)) {
    Add(kFileLevel, true, "error: the folder " + folder + " cannot be listed: " + Reason(err));
    return;
  }
  std::sort(names.begin(), names.end());
  bool has_log = false;
  for (const std::string& name : names) {
    const shared::LockFile rule = shared::LockFileFor(name);
    if (rule == shared::LockFile::kNone) continue;
    has_log = has_log || rule == shared::LockFile::kLog;
    FileStatus status;
    if (!files.StatInFolder(held.handle(), name, status, err)) {
      Add(kFileLevel, true, "error: '" + name + "' cannot be judged: " + Reason(err));
      continue;
    }
    const shared::FileFacts f = facts(status);
    if (std::string reason = shared::JudgeLockFile(rule, folder + "/" + name, f, may(f), group);
        !reason.empty())
      refused(reason);
  }
  if (!has_log && read_whole_ && lock_.state.log_switch == 1.0f)
    refused(shared::MissingLogReason(folder, group));
}

int Checker::Run(std::string& out) {
  if (Locate()) {
    ReadBytes();
    const shared::ListReading reading = ReadAsTheLock();
    read_whole_ = reading.stop == shared::ListStop::kNone;
    CheckList(reading);
    CheckAccess();
  }
  if (request_.gate) CheckGateRules();
  CheckGuessBudget();
  std::stable_sort(findings_.begin(), findings_.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  int errors = 0;
  for (const Finding& f : findings_) {
    out += request_.shown;
    if (f.line != kFileLevel) out.append(":").append(std::to_string(f.line));
    out += ": " + f.text + "\n";
    errors += f.error ? 1 : 0;
  }
  const int warnings = static_cast<int>(findings_.size()) - errors;
  int entries = 0;
  for (int i = 1; read_whole_ && i <= lock_.state.entry_count; ++i)
    entries += lock::SlotHoldsEntry(lock_.state, i) ? 1 : 0;
  out += request_.shown + ": ";
  if (findings_.empty()) {
    out += "no findings";
  } else {
    out += std::to_string(errors) + (errors == 1 ? " error" : " errors");
    out += ", " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
  }
  if (read_whole_) out += "; " + std::to_string(entries) + (entries == 1 ? " entry" : " entries");
  out += "; checked as " + request_.account;
  if (request_.gate) out += " with the gate's rules";
  out += saver_note_ + budget_note_ + "\n";
  return errors > 0 ? kCheckErrors : findings_.empty() ? kCheckClean : kCheckWarningsOnly;
}

}  // namespace

int CheckAccessList(lock::Lock& lock, const CheckRequest& request, std::string& out) {
  Checker checker(lock, request);
  return checker.Run(out);
}

}  // namespace vormak
