// One speaker device: the tone player's schedule turned into sound on the
// device's own clock. A device never blocks, slows or prints.
#pragma once

#include <cstdint>

namespace vormak::platform {

class SpeakerDevice {
 public:
  virtual ~SpeakerDevice() = default;
  // The PC timer divisor (1,193,180 / divisor Hz) from start_ns to end_ns on
  // the monotonic clock (CLOCK_MONOTONIC). Calls come in time order.
  virtual void Tone(uint16_t divisor, int64_t start_ns, int64_t end_ns) = 0;
  // Silence at once; everything scheduled is dropped.
  virtual void Off() = 0;
};

}  // namespace vormak::platform
