// The host layer: the one narrow interface through which the program reaches
// the machine. Everything the lock, the toolkit and the console need from the
// outside world -- the screen, keys, speaker, clock, memory bytes, machine
// facts, files, child programs, the standard streams and the end of the
// process -- goes through a Host, made of one facet for each of these jobs,
// with the settings the program was started with. There are two: the real
// one (a terminal drawn with its terminfo description and read from its
// descriptor, the Linux kernel) and the fake machine for tests (virtual
// clock, scripted keys, readable grid, a record of the tones).
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/grid.h"
#include "platform/settings.h"
#include "shared/protocol.h"

namespace vormak::platform {

// A key as the PC keyboard services deliver it: character code in the low
// byte, scan code in the high byte. 0x0000 is what Ctrl+Break leaves behind.
using KeyWord = uint16_t;
constexpr KeyWord MakeKeyWord(uint8_t ch, uint8_t scan) {
  return static_cast<KeyWord>(scan << 8 | ch);
}

// Local civil time with hundredths, as the DOS date and time services give it.
struct CivilTime {
  int year = 1992, month = 6, day = 10;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

// The raw answer of the DOS version service: AL (major) and AH (minor).
struct DosVersionBytes {
  uint8_t major = 5;
  uint8_t minor = 0;
};

// The expanded-memory manager as seen through interrupt 67h.
struct EmsAnswer {
  // The 8 bytes at offset 0Ah of the interrupt 67h vector's segment.
  std::array<uint8_t, 8> device_name{};
  // Result of the get-page-counts call: status (AH), unallocated pages (BX),
  // total pages (DX). Asked only when the device name matched.
  uint8_t status = 0;
  uint16_t unallocated_pages = 0;
  uint16_t total_pages = 0;
};

// What happened to a child program.
struct ChildOutcome {
  bool started = false;  // false: it could not be run at all
  int error = 0;         // errno when it could not be started
  int exit_status = 0;   // its exit code, or 128 + signal; informational
};

// How a child's program file is taken: as the host finds it (links
// followed), or as a file of the lock's folder, run only if it is still a
// regular file that is not a link when it is started.
enum class ProgramFile { kAsFound, kPlainFileOnly };

// --- The facets ---------------------------------------------------------
// The machine in the parts a caller uses: a host is made of one of each, and
// a fake implements only the ones its test needs.

// The screen, the keys and the standard streams.
class Screen {
 public:
  virtual ~Screen() = default;

  // The cells the program writes. Shown by Present() and, implicitly, before
  // every wait, so nothing written is ever shown late.
  Grid& grid() { return grid_; }
  const Grid& grid() const { return grid_; }
  // The hardware cursor, row 1..25 and column 1..80: hidden while the
  // program draws, shown here when the terminal is handed to a child
  // program, which prints on from it.
  struct Cursor {
    int row = kRows;
    int col = 1;
  };
  Cursor& cursor() { return cursor_; }
  virtual void Present() = 0;
  virtual void Bell() = 0;

  virtual bool InputIsConsole() = 0;
  virtual bool OutputIsConsole() = 0;
  // Bytes for a redirected standard output (no escape sequences, no grid).
  virtual void WriteOutput(std::string_view bytes) = 0;
  // Next byte of a redirected standard input, waiting for it; -1 at its end.
  virtual int ReadInputByte() = 0;

  // Takes the oldest waiting key word; false when none is waiting. Never
  // waits.
  virtual bool TakeKeyWord(KeyWord& key) = 0;
  // Empties the type-ahead buffer.
  virtual void FlushKeys() = 0;
  // Presents, then sleeps until a key word is waiting or the monotonic clock
  // reaches deadline_ns. True when a key is waiting. kForever waits for a key.
  // A local time set meanwhile does not end the wait: the clock line turns
  // every second, so the next wake shows it.
  static constexpr int64_t kForever = INT64_MAX;
  virtual bool WaitForKey(int64_t deadline_ns) = 0;

 private:
  Grid grid_{};
  Cursor cursor_{};
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t MonotonicNs() = 0;
  virtual CivilTime LocalTime() = 0;
  // The local time at a coming moment of the monotonic clock, as the clock
  // runs now (a change of the system time in between is not foreseen).
  virtual CivilTime LocalTimeAt(int64_t monotonic_ns) = 0;
  // Presents, then sleeps until the monotonic clock reaches deadline_ns.
  virtual void SleepUntil(int64_t deadline_ns) = 0;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Sounds the PC timer divisor (1,193,180 / divisor Hz) from start_ns to
  // end_ns on the monotonic clock. Calls come in time order, back to back.
  virtual void SpeakerTone(uint16_t divisor, int64_t start_ns, int64_t end_ns) = 0;
  // Silence now; everything scheduled is dropped.
  virtual void SpeakerOff() = 0;
};

// Memory bytes and what the DOS and BIOS services tell of the machine.
class Facts {
 public:
  virtual ~Facts() = default;
  virtual uint8_t ReadMemoryByte(uint16_t segment, uint16_t offset) = 0;
  virtual uint16_t MemorySizeKB() = 0;
  virtual uint16_t EquipmentWord() = 0;
  virtual DosVersionBytes DosVersion() = 0;
  virtual EmsAnswer Ems() = 0;
};

// Child programs and the end of the process.
class Process {
 public:
  virtual ~Process() = default;

  // Runs program with args (args[0] is the program's own name), handing the
  // terminal over in the state it was found in, with the cursor visible and
  // default signal handling in the child, and taking it back afterwards; the
  // next Present() then redraws the whole grid. Waits for the child's end (a
  // child stopped by a signal is continued).
  virtual ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& args,
                                ProgramFile file = ProgramFile::kAsFound) = 0;

  // Called (from inside a wait or a key read, never from a signal handler)
  // when the process must end in order: SIGTERM, SIGHUP, or the terminal
  // gone. The handler is expected not to return.
  void SetEndRequestHandler(std::function<void()> handler) { end_request_ = std::move(handler); }
  // Gives the terminal back as it was found, cursor visible, and ends the
  // process with the exit code. The fake machine throws ProgramExit instead.
  [[noreturn]] virtual void Exit(int code) = 0;

 protected:
  void RequestEnd() {
    if (end_request_) end_request_();
  }

 private:
  std::function<void()> end_request_;
};

// The gate that started the lock, which holds the list, the guess budget and
// the log and decides: the lock draws and reads keys, and asks. Only a lock
// started by the gate has one; a lock run by hand reads its folder itself
// and has no budget. Each call is the gate's answer, or none when the gate
// ended the service (a refused request, a record that failed, the gate
// gone): the lock must then end, never go on on its own.
class GateLink {
 public:
  virtual ~GateLink() = default;
  // The list as the lock shows it, read and judged anew by the gate.
  virtual std::optional<shared::ServedList> List() = 0;
  // The code phase of a slot begins: true when its code is empty, so that
  // the phase grants at its first pass.
  virtual std::optional<bool> EnterCodePhase(int slot) = 0;
  // The moment, on the monotonic clock, from which the code key waiting
  // may be taken: the account's logins together take one a turn.
  virtual std::optional<int64_t> ReserveTurn() = 0;
  // Whether the key buffer, after a code key, ends in the entry's code.
  virtual std::optional<bool> Judge(std::string_view keys) = 0;
  // The grant line for the lock's percentage text, logged by the gate.
  virtual std::optional<shared::GrantAnswer> Grant(std::string_view percentage) = 0;
};

// --- The host -----------------------------------------------------------
// The facets together, and the settings the program was started with. A
// caller asks the facet for what it needs (host.clock().MonotonicNs()),
// whichever object keeps it. A facet left out stops the program at its
// first use, with its name.
class Host {
 public:
  static constexpr int64_t kForever = Screen::kForever;

  struct Facets {
    Screen* screen = nullptr;
    Clock* clock = nullptr;
    Speaker* speaker = nullptr;
    Facts* facts = nullptr;
    FileSystem* files = nullptr;
    Process* process = nullptr;
    GateLink* gate = nullptr;  // none: a lock run by hand
  };

  Host() = default;
  explicit Host(const Facets& facets, Settings settings = {})
      : facets_(facets), settings_(std::move(settings)) {}
  virtual ~Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  Screen& screen() const { return Need(facets_.screen, "screen"); }
  Clock& clock() const { return Need(facets_.clock, "clock"); }
  Speaker& speaker() const { return Need(facets_.speaker, "speaker"); }
  Facts& facts() const { return Need(facets_.facts, "machine facts"); }
  FileSystem& files() const { return Need(facets_.files, "files"); }
  Process& process() const { return Need(facets_.process, "process"); }
  GateLink* gate() const { return facets_.gate; }
  const Settings& settings() const { return settings_; }

 protected:
  // For a host that makes its facets after itself, or swaps one: the facets
  // given replace those held; a null leaves its facet as it is.
  void Use(const Facets& facets);
  Settings& settings_to_set() { return settings_; }

 private:
  template <typename Facet>
  static Facet& Need(Facet* facet, const char* name) {
    if (facet == nullptr) [[unlikely]]
      MissingFacet(name);
    return *facet;
  }
  [[noreturn]] static void MissingFacet(const char* name);

  Facets facets_;
  Settings settings_;
};

}  // namespace vormak::platform
