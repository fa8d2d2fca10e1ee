// Sequential text files. The program's open files live in one table indexed
// by file number (1 to 255). Each entry holds the host handle, the identity
// of the file it opened (a second open of that file for writing, under any
// name, is refused), and a 512-byte buffer: read-ahead for input,
// write-behind for output, so the host sees one call per 512 bytes
// whatever the line lengths.
//
// Only regular files are opened, never through a link, in the folder the
// lookup held open and only if the file is still the one the lookup saw.
//
// An input file is read through the buffer byte by byte with the DOS line
// rules; "at end" is sticky once the physical end or a Ctrl-Z is met, and
// the Ctrl-Z itself is never taken.
//
// An append file takes whole lines or nothing. It is locked against other
// appenders from the moment its start is sought until it is closed; what is
// written to it is kept and goes to the file at the close in one write,
// then synced. A write that is short or refused, or a sync that fails,
// puts the file back as it was before (cut back, and an end mark the line
// was to replace written back), so a log never keeps half a line for the
// next grant to be glued onto. The line starts a line of its own: after a
// torn or hand-edited end without a line feed it is put after a CR LF. An
// end mark (Ctrl-Z) in the last 128 bytes is written over only when
// nothing but end marks and zero bytes follow it; lines after a mark are
// somebody's log and stay.
//
// A lock that another program keeps is waited for a few seconds, then
// refused as a lock violation. A file system that keeps no locks at all
// (a network file system without its lock service, some user-space ones)
// gets the line as one write at the file's end, which the kernel appends
// whole with respect to other such writes: the end-mark and fresh-line
// rules are skipped there, since the end may be another lock's line still
// being written, and nothing is ever cut, since the file may have grown
// since.
#include "console/files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>

#include "console/context.h"
#include "console/dos_names.h"
#include "console/errors.h"
#include "shared/bounded_lock.h"
#include "shared/control_chars.h"

namespace vormak {

namespace {

using platform::FileSystem;

enum class Mode { kInput, kOutput, kAppend, kRandom, kBinary };

constexpr int kLastFileNumber = 255;
constexpr size_t kBufferSize = 512;
// An appended line replaces a Ctrl-Z only this close to the end: an old
// end-of-file mark further in is data someone meant to keep.
constexpr int64_t kAppendMarkWindow = 128;
using shared::kCr;
using shared::kCtrlZ;
using shared::kLf;
// What an append file keeps for its one write at the close.
constexpr size_t kMaxAppended = 1 << 20;

}  // namespace

struct OpenEntry {
  Mode mode = Mode::kInput;
  FileSystem* files = nullptr;  // the file system the handle belongs to
  int handle = -1;
  platform::FileIdentity identity;  // the file the handle is open on
  std::array<unsigned char, kBufferSize> buffer{};
  size_t pos = 0;             // next byte to take (input)
  size_t fill = 0;            // bytes present (input) or waiting to be written
  bool physical_end = false;  // a read returned nothing
  bool at_end = false;        // the end or a Ctrl-Z was met by a read
  bool truncate_first = false;
  int64_t position = 0;  // file offset the buffer starts at (writing)
  // Append: everything written, for the one write at the close; where it
  // goes; the file's size and the bytes from there to the end when the
  // start was sought (what a failed append puts back); whether the old
  // end needs a line end first; and whether the file is locked at all.
  std::string appended;
  int64_t old_size = 0;
  std::string replaced;
  bool fresh_line = false;
  bool locked = true;
};

namespace {

bool Writes(Mode mode) { return mode != Mode::kInput; }

// What the host was doing when it refused: DOS reports the same refusal
// differently on an open for reading, an open for writing, a creation, a
// read and a write (which includes the sync and close that end a write).
enum class Step { kOpenInput, kOpenWrite, kCreate, kRead, kWrite };

struct RefusalRow {
  int err;
  int open_input, open_write, create, read, write;
};

constexpr RefusalRow SameAtEveryStep(int err, int code) {
  return {err, code, code, code, code, code};
}

int DosErrorFor(Step step, int err) {
  // A lock or sharing refusal is "Permission denied"; a read-only or
  // write-protected target is that on a write-protected medium (EROFS) and
  // "Path/File access error" for a protected file; a creation that finds no
  // room makes no directory entry ("Too many files").
  // clang-format off
  static constexpr RefusalRow kRows[] = {
      // errno   open for input  open for writing  create  read  write
      {ENOENT, kFileNotFound, kFileNotFound, kFileNotFound, kPathFileAccess,
       kPathFileAccess},
      {ENOTDIR, kPathNotFound, kPathNotFound, kPathNotFound, kPathFileAccess,
       kPathFileAccess},
      SameAtEveryStep(EACCES, kPathFileAccess),
      SameAtEveryStep(EPERM, kPathFileAccess),
      SameAtEveryStep(EISDIR, kPathFileAccess),
      // A link where a file belongs: the name is taken, not by a file.
      SameAtEveryStep(ELOOP, kPathFileAccess),
      SameAtEveryStep(EAGAIN, kPermissionDenied),
#if EWOULDBLOCK != EAGAIN
      SameAtEveryStep(EWOULDBLOCK, kPermissionDenied),
#endif
      SameAtEveryStep(ETXTBSY, kPermissionDenied),
      {EROFS, kFileNotFound, kPermissionDenied, kPermissionDenied, kPathFileAccess,
       kPermissionDenied},
      {ENOSPC, kFileNotFound, kPathFileAccess, kTooManyFiles, kPathFileAccess, kDiskFull},
      {EDQUOT, kFileNotFound, kPathFileAccess, kTooManyFiles, kPathFileAccess, kDiskFull},
      {EFBIG, kFileNotFound, kPathFileAccess, kPathFileAccess, kPathFileAccess, kDiskFull},
      SameAtEveryStep(EMFILE, kTooManyFiles),
      SameAtEveryStep(ENFILE, kTooManyFiles),
      SameAtEveryStep(EIO, kDeviceIoError),
      // The folder itself is gone (removed while held, or a stale handle).
      SameAtEveryStep(ESTALE, kPathNotFound),
  };
  // clang-format on
  for (const RefusalRow& row : kRows) {
    if (row.err != err) continue;
    switch (step) {
      case Step::kOpenInput: return row.open_input;
      case Step::kOpenWrite: return row.open_write;
      case Step::kCreate: return row.create;
      case Step::kRead: return row.read;
      case Step::kWrite: return row.write;
    }
  }
  // Any other refusal to read a file open counts as not found; anything
  // else is a refused access.
  return step == Step::kOpenInput ? kFileNotFound : kPathFileAccess;
}

bool IsSharingViolation(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == ETXTBSY; }

OpenEntry& EntryFor(Console& console, int number, const Where& where) {
  if (number < 1 || number > kLastFileNumber || !console.files.open[number])
    RaiseError(kBadFileNameOrNumber, where);
  return *console.files.open[number];
}

// Closes a handle taken during an open that then fails.
void Abandon(FileSystem& files, int handle) {
  int ignored = 0;
  files.Close(handle, ignored);
}

// --- Reading -----------------------------------------------------------------

// The next byte without taking it; -1 at the physical end.
int PeekByte(OpenEntry& f, const Where& where) {
  if (f.pos == f.fill) {
    if (f.physical_end) return -1;
    int err = 0;
    const long n = f.files->Read(f.handle, f.buffer.data(), kBufferSize, err);
    if (n < 0) RaiseError(DosErrorFor(Step::kRead, err), where);
    f.pos = 0;
    f.fill = static_cast<size_t>(n);
    if (n == 0) {
      f.physical_end = true;
      return -1;
    }
  }
  return f.buffer[f.pos];
}

// --- Writing -----------------------------------------------------------------

// Writes out the buffer; 0 or the error code. After a failure the buffer is
// dropped so that no later close writes the same bytes again.
int WriteBuffer(OpenEntry& f) {
  FileSystem& files = *f.files;
  int err = 0;
  int code = 0;
  if (f.truncate_first) {
    f.truncate_first = false;
    if (!files.Truncate(f.handle, f.position, err)) code = DosErrorFor(Step::kWrite, err);
  }
  if (code == 0 && f.fill > 0) {
    const long n = files.Write(f.handle, f.buffer.data(), f.fill, err);
    if (n < 0)
      code = DosErrorFor(Step::kWrite, err);
    else if (static_cast<size_t>(n) < f.fill)
      code = kDiskFull;
    else
      f.position += n;
  }
  f.fill = 0;
  return code;
}

void PutBytes(OpenEntry& f, const unsigned char* bytes, size_t count, const Where& where) {
  while (count > 0) {
    const size_t room = kBufferSize - f.fill;
    const size_t n = std::min(room, count);
    std::copy_n(bytes, n, f.buffer.data() + f.fill);
    f.fill += n;
    bytes += n;
    count -= n;
    if (f.fill == kBufferSize) {
      if (const int code = WriteBuffer(f); code != 0) RaiseError(code, where);
    }
  }
}

// A refused sync of a device or pipe: there is nothing to sync.
bool NothingToSync(int err) { return err == EINVAL || err == EROFS; }

// Puts an append file back as it was when its start was sought: the bytes
// the line went over written back where they were (inside the old end, so
// a full disk has room for them), then the file cut at its old end.
void PutBack(OpenEntry& f) {
  FileSystem& files = *f.files;
  int err = 0;
  size_t done = 0;
  if (!f.replaced.empty() && files.Seek(f.handle, f.position, err)) {
    while (done < f.replaced.size()) {
      const long n = files.Write(f.handle, f.replaced.data() + done, f.replaced.size() - done, err);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  files.Truncate(f.handle, f.old_size, err);
  files.Sync(f.handle, err);
}

// The one write of an append; 0 or the error code.
int WriteAppended(OpenEntry& f) {
  if (f.appended.empty()) return 0;
  FileSystem& files = *f.files;
  int err = 0;
  if (!f.locked) {
    // Unserialised: the end is wherever the file ends at the write. Its
    // last byte says nothing there -- another lock's line may be half-way
    // into the file at that moment -- so no line end is put first.
    const int64_t size = files.Size(f.handle, err);
    f.position = std::max<int64_t>(size, 0);
  } else if (f.fresh_line) {
    f.appended.insert(0, "\r\n");
  }
  if (!files.Seek(f.handle, f.position, err)) return DosErrorFor(Step::kWrite, err);
  const long n = files.Write(f.handle, f.appended.data(), f.appended.size(), err);
  int code = 0;
  if (n < 0)
    code = DosErrorFor(Step::kWrite, err);
  else if (static_cast<size_t>(n) < f.appended.size())
    code = kDiskFull;
  else if (f.locked && f.old_size > f.position + n &&
           !files.Truncate(f.handle, f.position + n, err))
    code = DosErrorFor(Step::kWrite, err);  // the marks after the line stay
  if (code == 0 && !files.Sync(f.handle, err) && !NothingToSync(err))
    code = DosErrorFor(Step::kWrite, err);
  // Without the lock the file may have grown past the line since: nothing
  // may be cut.
  if (code != 0 && f.locked) PutBack(f);
  return code;
}

// Writes out, syncs and closes; 0 or the first error code. The handle is
// closed whatever happens.
int FinishFile(OpenEntry& f) {
  FileSystem& files = *f.files;
  int code = 0;
  int err = 0;
  if (f.mode == Mode::kAppend) {
    code = WriteAppended(f);
  } else if (Writes(f.mode)) {
    code = WriteBuffer(f);
    // Devices and pipes have nothing to sync and say so with EINVAL/EROFS.
    if (code == 0 && !files.Sync(f.handle, err) && !NothingToSync(err))
      code = DosErrorFor(Step::kWrite, err);
  }
  if (!files.Close(f.handle, err) && code == 0 && Writes(f.mode) && err != EINTR)
    code = DosErrorFor(Step::kWrite, err);
  return code;
}

// --- Opening -----------------------------------------------------------------

std::optional<Mode> ModeFromText(const Text& mode) {
  if (mode.empty()) return std::nullopt;
  switch (mode[0]) {
    case 'I':
    case 'i': return Mode::kInput;
    case 'O':
    case 'o': return Mode::kOutput;
    case 'A':
    case 'a': return Mode::kAppend;
    case 'R':
    case 'r': return Mode::kRandom;
    case 'B':
    case 'b': return Mode::kBinary;
    default: return std::nullopt;
  }
}

// Opens the entry the lookup found, refusing anything but the regular file
// it saw: a link, FIFO, device or directory put under the name, or a file
// swapped in since, is a refused access.
int OpenFound(FileSystem& files, const HostLookup& found, FileSystem::Access access,
              platform::FileIdentity& identity, int& err) {
  if (!found.folder || !found.status.is_regular) {
    err = found.status.is_directory ? EISDIR : ELOOP;
    return -1;
  }
  platform::FileStatus opened;
  const int handle = files.OpenInFolder(found.folder.handle(), found.name, access,
                                        FileSystem::Creation::kExisting, opened, err);
  if (handle < 0) return -1;
  if (opened.identity != found.status.identity) {
    Abandon(files, handle);
    err = EACCES;
    return -1;
  }
  identity = opened.identity;
  return handle;
}

int OpenForInput(FileSystem& files, const HostLookup& found, platform::FileIdentity& identity,
                 const Where& where) {
  using Outcome = HostLookup::Outcome;
  if (found.outcome == Outcome::kMissingDirectory) RaiseError(kPathNotFound, where);
  if (found.outcome == Outcome::kMissingFile) RaiseError(kFileNotFound, where);
  if (found.outcome == Outcome::kFailed)
    RaiseError(DosErrorFor(Step::kOpenInput, found.err), where);
  int err = 0;
  const int handle = OpenFound(files, found, FileSystem::Access::kRead, identity, err);
  if (handle < 0) RaiseError(DosErrorFor(Step::kOpenInput, err), where);
  return handle;
}

// Opens for reading and writing, creating a missing file as a new regular
// file under the name NameForNewFile gave.
int OpenForWriting(FileSystem& files, const HostLookup& found, platform::FileIdentity& identity,
                   const Where& where) {
  using Outcome = HostLookup::Outcome;
  if (found.outcome == Outcome::kMissingDirectory) RaiseError(kPathNotFound, where);
  if (found.outcome == Outcome::kFailed)
    RaiseError(DosErrorFor(Step::kOpenWrite, found.err), where);
  int err = ENOENT;
  int handle = -1;
  if (found.outcome == Outcome::kFound) {
    handle = OpenFound(files, found, FileSystem::Access::kReadWrite, identity, err);
    if (handle < 0 && (err == EACCES || err == EPERM) && found.status.is_regular) {
      // Write access alone tells a file that may only be written from one
      // that is locked by another program.
      int write_err = 0;
      platform::FileIdentity ignored;
      const int write_only =
          OpenFound(files, found, FileSystem::Access::kWrite, ignored, write_err);
      if (write_only >= 0) {
        Abandon(files, write_only);
        RaiseError(kPathFileAccess, where);
      }
      RaiseError(IsSharingViolation(write_err) ? kPermissionDenied : kPathFileAccess, where);
    }
    if (handle < 0 && err != ENOENT) RaiseError(DosErrorFor(Step::kOpenWrite, err), where);
  }
  if (handle < 0 && found.folder) {
    platform::FileStatus opened;
    handle = files.OpenInFolder(found.folder.handle(), found.name, FileSystem::Access::kReadWrite,
                                FileSystem::Creation::kNewOnly, opened, err);
    Step step = Step::kCreate;
    // Another program made it first (two grants at once): open that one,
    // still only as a regular file.
    if (handle < 0 && err == EEXIST) {
      step = Step::kOpenWrite;
      handle = files.OpenInFolder(found.folder.handle(), found.name, FileSystem::Access::kReadWrite,
                                  FileSystem::Creation::kExisting, opened, err);
    }
    if (handle < 0) RaiseError(DosErrorFor(step, err), where);
    identity = opened.identity;
    // The new name on the disk as well as what will be written to it; a
    // folder that cannot be opened for reading keeps only the file synced.
    if (step == Step::kCreate) files.SyncFolder(found.folder.handle(), err);
  }
  if (handle < 0) RaiseError(DosErrorFor(Step::kCreate, err), where);
  return handle;
}

// Takes the append lock, waiting for another program's through the host's
// sleep (so the wait ends on an end request like any other); 0 or the error
// code. A file system that keeps no locks leaves the file unlocked: the
// line then goes to the end of the file in one write.
int LockForAppend(platform::Clock& clock, OpenEntry& f) {
  FileSystem& files = *f.files;
  bool sharing = false;
  const int locked = shared::WaitForLock(
      [&](bool* held_by_another) {
        int err = 0;
        if (files.TryLockExclusive(f.handle, err)) return true;
        *held_by_another = IsSharingViolation(err);
        return false;
      },
      [&] { return clock.MonotonicNs(); }, [&](int64_t ns) { clock.SleepUntil(ns); }, &sharing);
  if (locked == 0) return 0;
  if (sharing) return kPermissionDenied;
  f.locked = false;
  // Should even that be refused, the write goes where the end is found just
  // before it.
  int err = 0;
  files.AppendOnly(f.handle, err);
  return 0;
}

bool IsEndMarkOrZero(unsigned char c) { return c == kCtrlZ || c == 0; }

// Where an append starts, under the lock: at the first Ctrl-Z of the last
// 128 bytes that only end marks and zero bytes follow, else at the end; and
// whether the byte before that start ends a line. Returns 0 or the error
// code.
int SeekAppendStart(OpenEntry& f) {
  FileSystem& files = *f.files;
  int err = 0;
  const int64_t size = files.Size(f.handle, err);
  if (size < 0) return DosErrorFor(Step::kRead, err);
  f.old_size = size;
  f.position = size;
  if (size == 0 || !f.locked) return 0;
  // The window and the byte before it, which tells whether a start at the
  // window's first byte begins a line.
  const int64_t from = std::max<int64_t>(size - kAppendMarkWindow - 1, 0);
  if (!files.Seek(f.handle, from, err)) return DosErrorFor(Step::kRead, err);
  std::array<unsigned char, kAppendMarkWindow + 1> tail{};
  const auto want = static_cast<size_t>(size - from);
  size_t got = 0;
  while (got < want) {
    const long n = files.Read(f.handle, tail.data() + got, want - got, err);
    if (n < 0) return DosErrorFor(Step::kRead, err);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  const auto window_start =
      static_cast<size_t>(std::max<int64_t>(size - kAppendMarkWindow, 0) - from);
  size_t start = got;
  while (start > window_start && IsEndMarkOrZero(tail[start - 1])) --start;
  while (start < got && tail[start] != kCtrlZ) ++start;  // zero bytes before the mark stay
  f.position = from + static_cast<int64_t>(start);
  f.replaced.assign(reinterpret_cast<const char*>(tail.data()) + start, got - start);
  f.fresh_line = start > 0 && tail[start - 1] != kLf;
  return 0;
}

}  // namespace

int AppendErrorFor(int err) {
  // A log lock held past the bound is the lock violation an append of our
  // own reports for it.
  if (IsSharingViolation(err)) return kPermissionDenied;
  return DosErrorFor(Step::kWrite, err);
}

void OpenFile(Console& console, const Text& mode_text, int number, const Text& name, Where where) {
  const std::optional<Mode> mode = ModeFromText(mode_text);
  if (!mode) RaiseError(kBadFileMode, where);
  if (name.empty()) RaiseError(kBadFileNameOrNumber, where);
  const std::optional<DosName> dos_name = ParseDosName(name);
  if (!dos_name) RaiseError(kBadFileName, where);
  if (number < 1 || number > kLastFileNumber) RaiseError(kBadFileNameOrNumber, where);
  if (console.files.open[number]) RaiseError(kFileAlreadyOpen, where);

  FileSystem& files = console.host.files();
  const HostLookup found = FindOnHost(files, console.spellings, *dos_name);

  auto entry = std::make_unique<OpenEntry>();
  entry->mode = *mode;
  entry->files = &files;
  entry->handle = *mode == Mode::kInput ? OpenForInput(files, found, entry->identity, where)
                                        : OpenForWriting(files, found, entry->identity, where);
  entry->truncate_first = *mode == Mode::kOutput;

  if (*mode == Mode::kOutput || *mode == Mode::kAppend) {
    // The same file open already, under this name or another: a second
    // writer would be refused its own lock and wait for itself.
    for (const auto& other : console.files.open) {
      if (other && other->files == &files && other->identity == entry->identity) {
        Abandon(files, entry->handle);
        RaiseError(kFileAlreadyOpen, where);
      }
    }
  }

  if (*mode == Mode::kAppend) {
    int code = LockForAppend(console.host.clock(), *entry);
    if (code == 0) code = SeekAppendStart(*entry);
    if (code != 0) {
      Abandon(files, entry->handle);
      RaiseError(code, where);
    }
  }
  console.files.open[number] = std::move(entry);
}

Text ReadLine(Console& console, int number, Where where) {
  OpenEntry& f = EntryFor(console, number, where);
  if (f.mode == Mode::kOutput || f.mode == Mode::kAppend) RaiseError(kInputPastEnd, where);
  if (f.mode != Mode::kInput) RaiseError(kBadFileMode, where);

  int c = f.at_end ? -1 : PeekByte(f, where);
  if (c < 0 || c == kCtrlZ) {
    f.at_end = true;
    RaiseError(kInputPastEnd, where);
  }
  Text line;
  bool after_lone_lf = false;  // a CR right after it belongs to the line
  // Every byte taken counts against the line's limit, the dropped ones too:
  // a file of nothing but zero bytes must end the read as a long line does.
  size_t taken = 0;
  for (;;) {
    c = PeekByte(f, where);
    if (c < 0 || c == kCtrlZ) {
      f.at_end = true;
      break;
    }
    ++f.pos;
    if (c == kCr && !after_lone_lf) {
      if (PeekByte(f, where) == kLf) ++f.pos;
      break;
    }
    if (++taken > kMaxTextLength) RaiseError(kOutOfStringSpace, where);
    if (c == 0) continue;
    after_lone_lf = c == kLf;
    line.push_back(static_cast<char>(c));
  }
  return line;
}

int16_t AtEndOfFile(Console& console, int number, Where where) {
  OpenEntry& f = EntryFor(console, number, where);
  if (f.mode == Mode::kOutput || f.mode == Mode::kAppend) RaiseError(kBadFileMode, where);
  if (f.mode != Mode::kInput) {
    // Random and binary files: at the end when nothing lies past what has
    // been written.
    int err = 0;
    const int64_t size = f.files->Size(f.handle, err);
    if (size < 0) RaiseError(DosErrorFor(Step::kRead, err), where);
    return f.position + static_cast<int64_t>(f.fill) >= size ? -1 : 0;
  }
  if (f.at_end) return -1;
  const int c = PeekByte(f, where);
  return c < 0 || c == kCtrlZ ? -1 : 0;
}

void WriteLine(Console& console, int number, const Text& text, Where where) {
  OpenEntry& f = EntryFor(console, number, where);
  if (f.mode == Mode::kInput) RaiseError(kBadFileMode, where);
  static constexpr unsigned char kLineEnd[] = {kCr, kLf};
  if (f.mode == Mode::kAppend) {
    if (f.appended.size() + text.size() + 2 > kMaxAppended) RaiseError(kOutOfStringSpace, where);
    f.appended.append(text).append(reinterpret_cast<const char*>(kLineEnd), sizeof kLineEnd);
    return;
  }
  PutBytes(f, reinterpret_cast<const unsigned char*>(text.data()), text.size(), where);
  PutBytes(f, kLineEnd, sizeof kLineEnd, where);
}

void CloseFile(Console& console, std::initializer_list<int> numbers, Where where) {
  for (const int number : numbers) {
    if (number < 1 || number > kLastFileNumber || !console.files.open[number]) continue;
    // Out of the table first: a failure reported below must not leave the
    // file to be written out again when the program ends.
    const std::unique_ptr<OpenEntry> f = std::move(console.files.open[number]);
    if (const int code = FinishFile(*f); code != 0) RaiseError(code, where);
  }
}

void CloseAllFiles(Console& console) {
  for (int number = 1; number <= kLastFileNumber; ++number) CloseFile(console, number);
}

bool CanOpenForReading(Console& console, const Text& name) {
  FileSystem& files = console.host.files();
  const std::optional<DosName> dos_name = ParseDosName(name);
  if (name.empty() || !dos_name) return false;
  const HostLookup found = FindOnHost(files, console.spellings, *dos_name);
  // A folder that is gone, or no descriptor left to look with, says
  // nothing of the file: taking it for missing would report the wrong
  // fault, or go on as if the folder were empty.
  const auto raise_unanswerable = [](int err) {
    if (err == EMFILE || err == ENFILE) RaiseError(kTooManyFiles);
    if (err == ESTALE) RaiseError(kPathNotFound);
  };
  if (found.outcome == HostLookup::Outcome::kFailed) raise_unanswerable(found.err);
  // A link, FIFO, device or directory under the name is no file of ours.
  if (found.outcome != HostLookup::Outcome::kFound) return false;
  int err = 0;
  platform::FileIdentity identity;
  const int handle = OpenFound(files, found, FileSystem::Access::kRead, identity, err);
  if (handle < 0) {
    raise_unanswerable(err);
    return false;
  }
  Abandon(files, handle);
  return true;
}

std::string HostPathForDosName(Console& console, const Text& name) {
  FileSystem& files = console.host.files();
  const std::optional<DosName> dos_name = ParseDosName(name);
  if (name.empty() || !dos_name) return {};
  const HostLookup found = FindOnHost(files, console.spellings, *dos_name);
  return found.outcome == HostLookup::Outcome::kFound ? found.path : std::string();
}

namespace {

// Every file still open closed and forgotten, nothing written. A handle
// of a file system the host has since put aside (a test's swap) is only
// forgotten: that file system may be gone.
void AbandonAll(FilesState& state) {
  for (auto& entry : state.open) {
    if (!entry) continue;
    if (entry->files == &state.host.files()) Abandon(*entry->files, entry->handle);
    entry.reset();
  }
}

}  // namespace

FilesState::FilesState(platform::Host& on) : host(on) {}

FilesState::~FilesState() { AbandonAll(*this); }

void ResetFiles(Console& console) { AbandonAll(console.files); }

}  // namespace vormak
