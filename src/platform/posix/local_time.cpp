/*
 * Answers repeated seconds from a small ring, converting only on a miss.
 */
#include "platform/posix/local_time.h"

namespace vormak::platform {

const tm& LocalSeconds::Of(time_t seconds) {
  for (const Kept& kept : kept_)
    if (kept.seconds == seconds) return kept.civil;
  // Reuses the oldest slot, so a returned reference changes at the fourth later miss.
  Kept& slot = kept_[next_];
  next_ = (next_ + 1) % kept_.size();
  slot.seconds = seconds;
  localtime_r(&seconds, &slot.civil);
  return slot.civil;
}

}  // namespace vormak::platform
