// The clock's texts and the grant line built from them, as the lock shows
// them and the gate logs them: one definition, so that the line the gate
// writes to the log reads as the lock's own would.
#pragma once

#include <string>
#include <string_view>

namespace vormak::shared {

// A time of day rounded to the nearest second. The hour is not wrapped, so
// the last half second of the day reads 24:00:00 rather than the next day's
// midnight under today's date.
struct RoundedTime {
  int hour = 0, minute = 0, second = 0;
  bool operator==(const RoundedTime&) const = default;
};
RoundedTime RoundToSecond(int hour, int minute, int second, int hundredths);

// "HH:MM:SS" and "MM-DD-YYYY".
std::string TimeText(const RoundedTime& time);
std::string DateText(int month, int day, int year);

// "■ Access granted to NAME at TIME on DATE ~PERCENT% timeout."
std::string GrantLineOf(std::string_view name, std::string_view time, std::string_view date,
                        std::string_view percentage);

}  // namespace vormak::shared
