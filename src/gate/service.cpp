/*
 * Runs a lock's requests as a small state machine over one socket, holding its place in a few
 * local variables. A list request sets the run back to its start, a loaded list opens the code
 * phase, which fixes one slot, and a true verdict on that slot opens the grant. Each key buffer in
 * between uses up one reserved turn. A request out of order is refused and ends the loop, and the
 * caller learns how the run ended from the ServiceEnd.
 */
#include "gate/service.h"

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "shared/bounded_lock.h"
#include "shared/clock_texts.h"
#include "shared/guess_record.h"
#include "shared/log_append.h"
#include "shared/protocol.h"

namespace vormak::gate {

namespace {

using shared::Message;

// The texts of the gate's own local clock, as the lock's clock texts read.
void ClockTexts(std::string* time_text, std::string* date_text) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // tm_mon counts from 0 and tm_year from 1900, hence the additions below. The nanoseconds are
  // reduced to hundredths: 987654321 ns gives 98.
  tm local{};
  localtime_r(&now.tv_sec, &local);
  *time_text = shared::TimeText(shared::RoundToSecond(local.tm_hour, local.tm_min, local.tm_sec,
                                                      static_cast<int>(now.tv_nsec / 10'000'000)));
  *date_text = shared::DateText(local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
}

bool Send(int fd, const std::string& packet) {
  for (;;) {
    // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE, which by default
    // would end the gate. A short count is a failure too; the rest is not sent after it.
    const ssize_t n = send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(packet.size())) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

shared::ServedList ListView(const HeldFiles& held, const std::string& reason) {
  shared::ServedList refused;
  refused.outcome = held.missing() ? shared::ListOutcome::kMissing : shared::ListOutcome::kUnsafe;
  return held.missing() || !reason.empty() ? refused : shared::ServedListOf(held.list());
}

}  // namespace

std::string GrantLine(const std::string& name, const std::string& percentage) {
  std::string time_text, date_text;
  ClockTexts(&time_text, &date_text);
  return shared::GrantLineOf(name, time_text, date_text, percentage);
}

ServiceEnd Serve(int fd, HeldFiles& held, int64_t guess_ns) {
  ServiceEnd end;
  const std::string boot_id = shared::ReadBootId();
  bool loaded = false;  // the lock has a sound list
  int matched = 0;      // the slot of the code phase, 0 before it
  bool verdict = false;
  // The turn reserved for the key the lock waits with, when it asked.
  bool has_turn = false;
  int64_t turn_ns = 0;
  std::string buffer(shared::kMostPacketBytes, '\0');
  // Returns a copy of end, so that a case can send the refusal and leave Serve in one statement.
  auto refuse = [&](const std::string& reason) {
    Send(fd, shared::EncodeRefused(reason));
    end.refusal = reason;
    return end;
  };
  // An empty text means success; otherwise it is the reason for the refusal and no turn is held.
  auto reserve = [&]() -> std::string {
    const shared::Turn t = shared::ReserveTurn(held.record_fd(), boot_id, guess_ns);
    if (!t.monotonic_ns) return t.failure;
    has_turn = true;
    turn_ns = *t.monotonic_ns;
    return {};
  };
  bool first_list = true;
  for (;;) {
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return end;  // the lock closed its end (or is gone)
    const std::string_view packet(buffer.data(), static_cast<size_t>(n));
    switch (shared::TypeOf(packet)) {
      case Message::kList: {
        if (packet.size() != 1) return refuse("the lock sent a malformed request");
        // The first is the list the gate judged before it started the lock;
        // every later one is read and judged again.
        const std::string reason = first_list ? std::string() : held.Reload();
        first_list = false;
        const shared::ServedList view = ListView(held, reason);
        loaded = view.outcome == shared::ListOutcome::kLoaded;
        // A slot or verdict from the old list must not outlive it, as the new one may hold other
        // entries there.
        matched = 0;
        verdict = false;
        end.granted = false;
        if (!Send(fd, shared::EncodeListAnswer(view))) return end;
        // An unusable list does not end the service: the lock may ask again, but a code phase is
        // refused until a list loads.
        if (!loaded) end.refusal = reason;
        break;
      }
      case Message::kCodePhase: {
        const std::optional<int> slot = shared::DecodeCodePhase(packet);
        // Once a slot is set, another can be chosen only after a new list request.
        if (!loaded || matched != 0 || !slot || *slot > held.list().entry_count ||
            !held.list().entries[*slot].Holds())
          return refuse("the lock asked for a code phase it cannot be in");
        matched = *slot;
        // An empty code is typed by typing nothing.
        verdict = held.list().entries[matched].code.empty();
        if (!Send(fd, shared::EncodeFlag(Message::kCodePhaseAnswer, verdict))) return end;
        break;
      }
      case Message::kTurn: {
        if (matched == 0 || packet.size() != 1 || has_turn)
          return refuse("the lock asked for a turn out of order");
        if (std::string failure = reserve(); !failure.empty()) return refuse(failure);
        if (!Send(fd, shared::EncodeTurn(turn_ns))) return end;
        break;
      }
      case Message::kKeys: {
        const std::string_view keys = shared::BodyOf(packet);
        if (matched == 0 || keys.size() > static_cast<size_t>(shared::kKeyLimit))
          return refuse("the lock sent a key buffer it cannot hold");
        // Every buffer judged costs a turn, asked for or not.
        if (!has_turn)
          if (std::string failure = reserve(); !failure.empty()) return refuse(failure);
        has_turn = false;
        // The wait comes before the comparison, so that no verdict leaves ahead of its turn.
        if (shared::MonotonicNs() < turn_ns) shared::SleepUntilMonotonic(turn_ns);
        const std::string& code = held.list().entries[matched].code;
        // Only the tail counts: for the code ABC, the keys XXABC pass and ABCX do not. Each buffer
        // overwrites the verdict, so a wrong one after a right one closes the grant again.
        verdict = keys.ends_with(code);
        if (!Send(fd, shared::EncodeFlag(Message::kVerdict, verdict))) return end;
        break;
      }
      case Message::kGrant: {
        const std::string percentage(shared::BodyOf(packet));
        if (matched == 0 || !verdict || !shared::IsPercentageText(percentage))
          return refuse("the lock asked for a grant it was not given");
        shared::GrantAnswer answer;
        answer.line = GrantLine(held.list().entries[matched].name, percentage);
        // The log is written before the answer goes out, so that the answer can carry a failed
        // append. The refusal further down then follows as a second packet.
        if (held.list().log_switch == 1.0f)
          answer.append_error = shared::AppendLogLine(held.log_fd(), answer.line);
        if (!Send(fd, shared::EncodeGrantAnswer(answer))) return end;
        end.granted = answer.append_error == 0;
        if (answer.append_error != 0)
          return refuse("the grant could not be logged: " +
                        std::string(std::strerror(answer.append_error)));
        // Nothing more is asked of a granted run.
        matched = 0;
        // With loaded cleared as well, another code phase needs a new list request, which goes
        // through Reload.
        verdict = false;
        loaded = false;
        break;
      }
      default: return refuse("the lock sent an unknown request");
    }
  }
}

}  // namespace vormak::gate
