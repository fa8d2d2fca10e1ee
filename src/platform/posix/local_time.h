// The local civil time of a second of the system clock, from the C
// library, kept for the last few seconds asked for: a waiting lock asks
// for the same second over and over (the clock line, and when it will next
// read differently), and the library takes its lock and walks the time
// zone's rules on every call. What a second maps to never changes while
// the program runs: the library reads the time zone once. The library is
// asked about once a local minute: a zone's offset changes only where a
// minute of its local time begins (summer time at 02:00, a zone's own
// hour), so a second in the same local minute as one kept reads as that
// one with its seconds moved on.
#pragma once

#include <time.h>

#include <array>

namespace vormak::platform {

class LocalSeconds {
 public:
  const tm& Of(time_t seconds);

 private:
  struct Kept {
    time_t seconds = -1;
    tm civil{};
  };
  std::array<Kept, 4> kept_{};
  size_t next_ = 0;
};

}  // namespace vormak::platform
