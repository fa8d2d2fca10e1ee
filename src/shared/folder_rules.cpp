/*
 * Turns a file's kind, owner, group and mode into an empty string or a sentence naming the first
 * rule broken. Nothing here touches the file system: the caller supplies the FileFacts and a
 * MayDo, for which MayRead and MayWrite give the mode bits' part, and LockFileFor picks the rule
 * that JudgeLockFile applies. The kind is tested before owner and mode, because chown and chmod
 * cannot mend a wrong kind; those reasons carry no command.
 */
#include "shared/folder_rules.h"

#include <algorithm>
#include <cstdio>

#include "shared/lock_files.h"

namespace vormak::shared {

namespace {

constexpr uint32_t kOthersWrite = 02;
constexpr uint32_t kOthersRead = 04;
constexpr uint32_t kOthersAll = 07;

// The mask leaves at most four octal digits, so the text and its end fit the eight bytes; 0751
// comes out as "0751", ready for chmod.
std::string Octal(uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string Lower(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The bits of the class that applies to the account: owner, group, others.
uint32_t BitsFor(const FileFacts& file, const Judged& who) {
  // The first class that matches decides alone, even when a later one grants more: the owner of a
  // 0060 file gets 0, though its group could read and write.
  if (file.uid == who.uid) return (file.mode >> 6) & 07;
  if (who.InGroup(file.gid)) return (file.mode >> 3) & 07;
  return file.mode & 07;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The command that gives a file the layout's owner, group and mode.
std::string Fix(const std::string& path, const LockGroup& group, uint32_t mode) {
  return "; put it right with: chown root:" + group.name + " " + path + " && chmod " + Octal(mode) +
         " " + path;
}

}  // namespace

bool Judged::InGroup(uint32_t group) const {
  return group == gid || std::find(groups.begin(), groups.end(), group) != groups.end();
}

bool MayRead(const FileFacts& file, const Judged& who) {
  if (who.uid == 0) return false;
  return (BitsFor(file, who) & 04) != 0;
}

bool MayWrite(const FileFacts& file, const Judged& who) {
  if (who.uid == 0) return file.uid != 0 || (file.mode & kOthersWrite) != 0;
  // An owner may change the mode bits at will.
  return file.uid == who.uid || (BitsFor(file, who) & 02) != 0;
}

LockFile LockFileFor(std::string_view name) {
  const std::string lower = Lower(name);
  // Both sides are lowered, so the constants may be spelt in either case. A name that matches none
  // gets kNone, which JudgeLockFile lets pass unjudged.
  if (lower == Lower(kListFile)) return LockFile::kList;
  if (lower == Lower(kLogFile)) return LockFile::kLog;
  for (std::string_view saver : kSaverFiles)
    if (lower == Lower(saver)) return LockFile::kSaver;
  return LockFile::kNone;
}

std::string JudgeLockFolder(const std::string& path, const FileFacts& folder, MayDo may,
                            const LockGroup& group) {
  const std::string fix = Fix(path, group, 0751);
  if (folder.kind != FileFacts::Kind::kFolder)
    return "the lock's folder " + Quoted(path) + " is not a folder";
  if (may.write) return "the lock's folder " + Quoted(path) + " is writable by the account" + fix;
  // Both bits of the mask must be set, as the group has to list and to enter: 0711 fails here
  // (0711 & 050 is 010).
  if (folder.uid != 0 || folder.gid != group.gid || (folder.mode & 050) != 050)
    return "the lock's folder " + Quoted(path) + " is not root's and the group " + group.name +
           "'s" + fix;
  // The mode is tested besides may.read, since MayRead is false for root whatever the bits. 0755
  // fails here; 0751 passes, as entering alone is allowed.
  if (may.read || (folder.mode & kOthersRead) != 0)
    return "the lock's folder " + Quoted(path) + " can be listed by the account" + fix;
  return {};
}

std::string JudgeLockFile(LockFile rule, const std::string& path, const FileFacts& file, MayDo may,
                          const LockGroup& group) {
  const std::string quoted = Quoted(path);
  if (rule == LockFile::kNone) return {};
  if (file.kind != FileFacts::Kind::kRegular) return quoted + " is not a plain file";
  switch (rule) {
    case LockFile::kList: {
      const std::string fix = Fix(path, group, 0640);
      if (may.write) return quoted + " is writable by the account" + fix;
      // It holds every name and code: one account that may read it may
      // read them all.
      if ((file.mode & kOthersRead) != 0) return quoted + " can be read by every account" + fix;
      if (may.read) return quoted + " can be read by the account" + fix;
      // The account is already known neither to read nor to write; what remains is that the gate's
      // group can read. 0600 fails here, for 0600 & 040 is 0.
      if (file.uid != 0 || file.gid != group.gid || (file.mode & 040) == 0)
        return quoted + " is not root's and readable by the group " + group.name + fix;
      return {};
    }
    case LockFile::kLog: {
      const std::string fix = Fix(path, group, 0660);
      // Reading is not judged for the log: 0664 passes when owner and group are right and
      // may.write is false, while 0662 is refused for any account.
      if (may.write || (file.mode & kOthersWrite) != 0)
        return quoted + " is writable by the account" + fix;
      if (file.uid != 0 || file.gid != group.gid || (file.mode & 060) != 060)
        return quoted + " is not root's and writable by the group " + group.name + fix;
      return {};
    }
    case LockFile::kSaver:
      // The mask covers group and others, so 0775 is refused (0775 & 022 is 020). The file's group
      // is not compared, hence a chown that names none.
      if (may.write || file.uid != 0 || (file.mode & 022) != 0)
        return quoted + " can be changed by others than root; put it right with: chown root " +
               path + " && chmod 0755 " + path;
      return {};
    case LockFile::kNone: break;
  }
  return {};
}

// The command sets the same owner, group and mode that JudgeLockFile asks of the log, so the two
// must change together.
std::string MissingLogReason(const std::string& folder, const LockGroup& group) {
  const std::string path = folder + "/" + std::string(kLogFile);
  return "the log " + Quoted(path) +
         " is missing (the gate makes no file in the lock's folder); make it with: install -m "
         "0660 -o root -g " +
         group.name + " /dev/null " + path;
}

std::string JudgeRecordsFolder(const std::string& path, const FileFacts& folder, MayDo may,
                               const LockGroup& group) {
  const std::string fix = Fix(path, group, 0770);
  if (folder.kind != FileFacts::Kind::kFolder)
    return "the guess records' folder " + Quoted(path) + " is not a folder";
  // Stricter than the lock's folder: even the bit to enter counts, so 0771 is refused (0771 & 07
  // is 1).
  if (may.write || may.read || (folder.mode & kOthersAll) != 0)
    return "the guess records' folder " + Quoted(path) + " is open to the account" + fix;
  if (folder.uid != 0 || folder.gid != group.gid || (folder.mode & 070) != 070)
    return "the guess records' folder " + Quoted(path) + " is not root's and the group " +
           group.name + "'s" + fix;
  return {};
}

std::string JudgeRecord(const std::string& path, const FileFacts& record, const Judged& who) {
  if (record.kind != FileFacts::Kind::kRegular)
    return "the guess record " + Quoted(path) + " is not a plain file";
  if (record.uid != who.uid && record.uid != 0)
    return "the guess record " + Quoted(path) + " belongs to uid " + std::to_string(record.uid) +
           ", neither the account nor root; remove it with: rm " + path;
  // Only the owner's bits may be set: 0640 is refused, as 0640 & 077 is 040.
  if ((record.mode & 077) != 0)
    return "the guess record " + Quoted(path) +
           " is open to others; put it right with: chmod 0600 " + path;
  return {};
}

}  // namespace vormak::shared
