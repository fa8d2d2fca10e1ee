// A gate for the fake machine: it reads the list from the test's folder
// with the shared reading rules, decides as the gate does, and keeps the
// guess budget's rule on the virtual clock, T = max(next, now), next = T +
// interval. A test stands for other sessions of the account by booking
// turns itself, makes the budget fail, or makes the gate refuse.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/host.h"
#include "shared/access_list.h"
#include "shared/clock_texts.h"
#include "shared/lock_files.h"

namespace vormak::platform {

class FakeGate final : public GateLink {
 public:
  FakeGate(Clock& clock, std::string folder, int64_t interval_ns)
      : clock_(clock), folder_(std::move(folder)), interval_ns_(interval_ns) {}

  std::optional<shared::ServedList> List() override {
    ++lists;
    if (refuse_list) return std::nullopt;
    std::string bytes;
    const int fd =
        open((folder_ + "/" + std::string(shared::kListFile)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return shared::ServedList{};  // missing
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<size_t>(n));
    close(fd);
    list_ = shared::ReadList(bytes);
    if (list_.stop == shared::ListStop::kNone) return shared::ServedListOf(list_);
    shared::ServedList unsafe;
    unsafe.outcome = shared::ListOutcome::kUnsafe;
    return unsafe;
  }

  std::optional<bool> EnterCodePhase(int slot) override {
    matched_ = slot;
    return list_.entries[slot].code.empty();
  }

  std::optional<int64_t> ReserveTurn() override {
    if (failed) return std::nullopt;
    const int64_t slot = std::max(next_ns, clock_.MonotonicNs());
    next_ns = slot + interval_ns_;
    ++reservations;
    return slot;
  }

  std::optional<bool> Judge(std::string_view keys) override {
    ++judged;
    return keys.ends_with(list_.entries[matched_].code);
  }

  // The line as the lock builds it, from the virtual clock.
  std::optional<shared::GrantAnswer> Grant(std::string_view percentage) override {
    const CivilTime t = clock_.LocalTime();
    int hour = t.hour, minute = t.minute, second = t.second + (t.hundredths >= 50 ? 1 : 0);
    if (second >= 60) second -= 60, ++minute;
    if (minute >= 60) minute -= 60, ++hour;
    auto two = [](int n) { return std::string{char('0' + n / 10 % 10), char('0' + n % 10)}; };
    shared::GrantAnswer answer;
    answer.line = "\xFE Access granted to " + list_.entries[matched_].name + " at " + two(hour) +
                  ":" + two(minute) + ":" + two(second) + " on " + two(t.month) + "-" + two(t.day) +
                  "-" + two(t.year / 100) + two(t.year % 100) + " ~" + std::string(percentage) +
                  "% timeout.";
    answer.append_error = append_error;
    granted_line = answer.line;
    return answer;
  }

  // The next free turn; a test moves it on for other sessions' keys.
  int64_t next_ns = 0;
  bool failed = false;
  bool refuse_list = false;
  int append_error = 0;
  int reservations = 0;
  int judged = 0;
  int lists = 0;
  std::string granted_line;

 private:
  Clock& clock_;
  std::string folder_;
  int64_t interval_ns_;
  shared::ListReading list_;
  int matched_ = 0;
};

}  // namespace vormak::platform
