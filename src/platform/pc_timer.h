// The PC's programmable interval timer: its input clock, which the speaker's
// divisors and the tone clock both count down from.
#pragma once

#include <cstdint>

namespace vormak::platform {

inline constexpr int64_t kPitTimerHz = 1'193'180;

}  // namespace vormak::platform
