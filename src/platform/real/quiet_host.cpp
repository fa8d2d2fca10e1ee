// The quiet host's facets: each does nothing or answers as a plain machine
// would, but for the files and the monotonic clock, which are the real ones.
#include "platform/real/quiet_host.h"

#include <unistd.h>

#include <cstdio>

#include "shared/bounded_lock.h"

namespace vormak::platform {

namespace {

class QuietScreen final : public Screen {
 public:
  void Present() override {}
  void Bell() override {}
  bool InputIsConsole() override { return false; }
  bool OutputIsConsole() override { return false; }
  void WriteOutput(std::string_view) override {}
  int ReadInputByte() override { return -1; }
  bool TakeKeyWord(KeyWord&) override { return false; }
  void FlushKeys() override {}
  bool WaitForKey(int64_t) override { return false; }
};

class QuietClock final : public Clock {
 public:
  int64_t MonotonicNs() override { return shared::MonotonicNs(); }
  CivilTime LocalTime() override { return CivilTime{}; }
  CivilTime LocalTimeAt(int64_t) override { return CivilTime{}; }
  void SleepUntil(int64_t) override {}
};

class QuietSpeaker final : public Speaker {
 public:
  void SpeakerTone(uint16_t, int64_t, int64_t) override {}
  void SpeakerOff() override {}
};

class QuietFacts final : public Facts {
 public:
  uint8_t ReadMemoryByte(uint16_t, uint16_t) override { return 0; }
  uint16_t MemorySizeKB() override { return 640; }
  uint16_t EquipmentWord() override { return 0; }
  DosVersionBytes DosVersion() override { return DosVersionBytes{5, 0}; }
  EmsAnswer Ems() override { return EmsAnswer{}; }
};

class QuietProcess final : public Process {
 public:
  ChildOutcome RunChild(const std::string&, const std::vector<std::string>&, ProgramFile) override {
    return ChildOutcome{};
  }
  [[noreturn]] void Exit(int code) override {
    std::fflush(nullptr);
    _exit(code);
  }
};

class QuietHost final : public Host {
 public:
  QuietHost(const std::string& directory, const Settings& settings)
      : Host(Facets{}, settings), files_(directory) {
    Use(Facets{.screen = &screen_,
               .clock = &clock_,
               .speaker = &speaker_,
               .facts = &facts_,
               .files = &files_,
               .process = &process_});
  }

 private:
  QuietScreen screen_;
  QuietClock clock_;
  QuietSpeaker speaker_;
  QuietFacts facts_;
  PosixFileSystem files_;
  QuietProcess process_;
};

}  // namespace

std::unique_ptr<Host> CreateQuietHost(const std::string& directory, const Settings& settings) {
  return std::make_unique<QuietHost>(directory, settings);
}

}  // namespace vormak::platform
