// The fake machine: a Host for tests that runs the whole program headless and
// deterministically. Its clock is virtual (a wait advances it at once), keys
// arrive from a script at given virtual times, the grid can be read at any
// moment, tones and bells are recorded, and ending the program throws
// ProgramExit so that a test can catch it.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.h"

namespace vormak::platform {

// Thrown by FakeHost::Exit in place of ending the process.
struct ProgramExit {
  int code;
};
// Thrown when the program would wait past the test's time limit, or wait for
// a key that the script will never deliver.
struct FakeTimeLimit {
  int64_t at_ns;
};

struct ToneRecord {
  uint16_t divisor;
  int64_t start_ns;
  int64_t end_ns;
  bool operator==(const ToneRecord&) const = default;
};

struct ChildCall {
  std::string program;
  std::vector<std::string> args;
  int64_t at_ns;
  ProgramFile file = ProgramFile::kAsFound;
};

// The whole machine in one object, every facet and the host that joins
// them, so that a test reads back what any facet was asked.
class FakeHost : public Host,
                 public Screen,
                 public Clock,
                 public Speaker,
                 public Facts,
                 public Process {
 public:
  // files_root: the folder the fake's relative file names start from.
  explicit FakeHost(std::string files_root = {});

  // --- What the test sets up ----------------------------------------------
  bool input_is_console = true;
  bool output_is_console = true;
  std::string input_bytes;  // a redirected standard input
  CivilTime start_time;     // the local time at virtual time 0
  uint16_t memory_kb = 640;
  uint16_t equipment_word = 0;
  DosVersionBytes dos_version{5, 0};
  EmsAnswer ems;  // no manager: device name all zero
  // Every setting the program takes, as main would have read it.
  Settings& settings() { return settings_to_set(); }
  using Host::settings;
  // Ends every wait that would go past this virtual time with FakeTimeLimit.
  int64_t time_limit_ns = INT64_MAX;
  // Called after every wait, once the virtual clock has moved.
  std::function<void(FakeHost&)> on_wait;
  // Called whenever the grid is shown (before every wait, at a child, at the
  // end).
  std::function<void(FakeHost&)> on_present;
  // Runs in place of a child program; the default reports it started.
  std::function<ChildOutcome(const std::string&, const std::vector<std::string>&)> on_child;

  void SetMemoryByte(uint16_t segment, uint16_t offset, uint8_t value);
  // A key word (or, for text, one key per byte with scan code 0) waiting
  // from virtual time at_ns on.
  void PressKey(KeyWord key, int64_t at_ns = 0);
  void Type(std::string_view text, int64_t at_ns = 0);
  // Moves the local time without moving the monotonic clock (a change of
  // the system time).
  void SetLocalTime(const CivilTime& time);
  void Advance(int64_t ns) { now_ns_ += ns; }
  // The process is frozen from virtual time at_ns for ns (a stopped
  // terminal, a stopped job): a wait that would end in that time ends when
  // it is over.
  void Stall(int64_t at_ns, int64_t ns) { stall_ = {at_ns, ns}; }
  // The terminal changes size at at_ns: the wait that is running then
  // redraws the whole grid, as a wait does on SIGWINCH, and waits on.
  void Resize(int64_t at_ns);

  // --- What the test reads back -------------------------------------------
  std::vector<ToneRecord> tones;
  std::vector<ChildCall> child_calls;
  std::string output;  // what went to a redirected standard output
  int bells = 0;
  int presents = 0;
  int key_waits = 0;  // calls of WaitForKey so far
  // The grid as each resize redrew it, with the virtual time.
  std::vector<std::pair<int64_t, Grid>> redraws;
  std::optional<int> exit_code;
  size_t keys_waiting() const;

  // --- The facets ---------------------------------------------------------
  using Process::SetEndRequestHandler;
  using Screen::cursor;
  using Screen::grid;
  using Screen::kForever;
  void Present() override {
    ++presents;
    if (on_present) on_present(*this);
  }
  void Bell() override { ++bells; }
  bool InputIsConsole() override { return input_is_console; }
  bool OutputIsConsole() override { return output_is_console; }
  void WriteOutput(std::string_view bytes) override { output += bytes; }
  int ReadInputByte() override;
  bool TakeKeyWord(KeyWord& key) override;
  void FlushKeys() override;
  bool WaitForKey(int64_t deadline_ns) override;
  int64_t MonotonicNs() override { return now_ns_; }
  CivilTime LocalTime() override { return LocalTimeAt(now_ns_); }
  CivilTime LocalTimeAt(int64_t monotonic_ns) override;
  void SleepUntil(int64_t deadline_ns) override;
  void SpeakerTone(uint16_t divisor, int64_t start_ns, int64_t end_ns) override;
  void SpeakerOff() override;
  uint8_t ReadMemoryByte(uint16_t segment, uint16_t offset) override;
  uint16_t MemorySizeKB() override { return memory_kb; }
  uint16_t EquipmentWord() override { return equipment_word; }
  DosVersionBytes DosVersion() override { return dos_version; }
  EmsAnswer Ems() override { return ems; }
  void UseFiles(std::unique_ptr<FileSystem> files);
  // The lock then asks this gate for its list, its verdicts and its turns.
  void UseGate(GateLink& gate) { Use(Facets{.gate = &gate}); }
  ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& args,
                        ProgramFile file = ProgramFile::kAsFound) override;
  [[noreturn]] void Exit(int code) override;

  // Lets a test play the part of SIGTERM or a closed terminal.
  void RequestEndNow() { RequestEnd(); }

 private:
  struct ScriptedKey {
    int64_t at_ns;
    KeyWord key;
  };
  void AdvanceTo(int64_t target_ns);

  int64_t now_ns_ = 0;
  int64_t civil_base_ns_ = 0;  // virtual time at which start_time holds
  std::deque<ScriptedKey> keys_;
  std::deque<int64_t> resizes_;
  std::optional<std::pair<int64_t, int64_t>> stall_;
  std::map<uint32_t, uint8_t> memory_;
  std::unique_ptr<FileSystem> files_;
  size_t input_pos_ = 0;
};

}  // namespace vormak::platform
