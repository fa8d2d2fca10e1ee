#include "platform/posix/local_time.h"

namespace vormak::platform {

const tm& LocalSeconds::Of(time_t seconds) {
  for (const Kept& kept : kept_)
    if (kept.seconds == seconds) return kept.civil;
  Kept& slot = kept_[next_];
  next_ = (next_ + 1) % kept_.size();
  for (const Kept& kept : kept_) {
    // An entry never filled has no day; a leap second ends its minute.
    if (kept.civil.tm_mday == 0 || kept.civil.tm_sec > 59) continue;
    const time_t second = kept.civil.tm_sec + (seconds - kept.seconds);
    if (second < 0 || second > 59) continue;
    slot.civil = kept.civil;
    slot.civil.tm_sec = static_cast<int>(second);
    slot.seconds = seconds;
    return slot.civil;
  }
  slot.seconds = seconds;
  localtime_r(&seconds, &slot.civil);
  return slot.civil;
}

}  // namespace vormak::platform
