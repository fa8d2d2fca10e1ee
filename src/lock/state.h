// Everything the lock knows, in one place, and the lock's context: the
// console it runs on (and through it the host) and its state, made once by
// whoever runs the lock and handed to the driver and every step. The state
// is set back to its initial values at program start and after every run of
// the screen saver, so a restart keeps nothing from the interrupted phase.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "console/context.h"
#include "console/texts.h"
#include "lock/layout.h"
#include "platform/host.h"
#include "shared/lock_files.h"

namespace vormak::lock {

struct WindowValues {
  int16_t left = 0, top = 0, right = 0, bottom = 0;
  Text title;
  int16_t borderStyle = 0, effects = 0, foreground = 0, background = 0, page = 0;
};

struct LockState {
  // The access list.
  Text site_line;
  float log_switch = 0;
  int entry_count = 0;
  std::array<Text, kListLimit + 1> raw_lines;  // index 0 unused
  std::array<Text, kListLimit + 1> names;
  std::array<Text, kListLimit + 1> codes;
  // Whether a slot holds an entry. Behind the gate the codes stay with the
  // gate: the lock knows only the names and which slots hold an entry.
  std::array<bool, kListLimit + 1> holds{};

  // Recognition.
  Text key_buffer;
  // Behind the gate: the gate's verdict on the key buffer as it stands.
  bool code_matches = false;
  int matched_entry = 0;
  float idle_counter = 0;
  float percentage = 0;
  // The local time the clock line was last drawn from.
  platform::CivilTime clock_shown;
  // The end of the slot whose pass first reads the clock line otherwise
  // than it is shown, once looked for: between two turns of the line the
  // pacer asks at every wake-up, and the answer stays the same. Forgotten
  // whenever the line turns (nullopt: not looked for since).
  std::optional<int64_t> clock_turn_ns;

  // The statistics window.
  int16_t memoryKB = 0, parallelPorts = 0, serialPorts = 0, gamePorts = 0;
  int16_t major = 0, minor = 0;
  int16_t totalPages = 0, freePages = 0;
  Text bios_date;

  WindowValues window;
};

// What the lock's driver and steps work with.
struct Lock {
  // The console learns the spellings of the lock's own files here.
  explicit Lock(Console& on) : console(on), host(on.host) {
    console.spellings = shared::kDocumentedSpellings;
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  Console& console;
  platform::Host& host;  // the console's
  LockState state;
};

// A slot holds an entry unless both its name and its code are empty.
inline bool SlotHoldsEntry(const LockState& s, int i) { return s.holds[i]; }

}  // namespace vormak::lock
