// What the gate and the lock it started say to each other over the socket
// pair the gate hands the lock (descriptor 3, SOCK_SEQPACKET: one message a
// packet, never merged or split). The gate holds the list, the guess budget
// and the log and makes every decision; the lock draws the screen and reads
// the keys, and asks. Each request has exactly one answer, or the gate ends
// the service (a bad request, a record that fails, the gate ending), which
// the lock takes as the end of its run.
//
//   lock -> gate                          gate -> lock
//   kList                                 kListAnswer: outcome, site line, log
//                                           switch, for each slot whether it
//                                           holds an entry and its name
//   kCodePhase slot                       kCodePhaseAnswer: whether the entry's
//                                           code is empty (granted at once)
//   kTurn                                 kTurnAnswer: the monotonic moment
//                                           from which the waiting key may go
//   kKeys buffer                          kVerdict: whether the buffer's tail
//                                           is the code
//   kGrant percentage                     kGrantAnswer: the grant line, and the
//                                           errno of a failed append (0: logged)
//                                         kRefused: reason (any request)
//
// The names of a list never leave the gate but as kListAnswer carries them
// (the lock recognises names itself); no code ever does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/access_list.h"

namespace vormak::shared {

// The descriptor the gate hands the lock its end of the socket pair on.
inline constexpr int kGateDescriptor = 3;
// The largest packet either side sends: a list answer at its fullest is
// well under this (50 names of at most 32,767 bytes are refused by the
// gate's judging long before).
inline constexpr size_t kMostPacketBytes = 64 * 1024;

enum class Message : uint8_t {
  kList = 'L',
  kCodePhase = 'C',
  kTurn = 'T',
  kKeys = 'K',
  kGrant = 'G',
  kListAnswer = 'l',
  kCodePhaseAnswer = 'c',
  kTurnAnswer = 't',
  kVerdict = 'k',
  kGrantAnswer = 'g',
  kRefused = 'R',
};

enum class ListOutcome : uint8_t {
  kLoaded = 1,   // the list is read and judged sound
  kMissing = 2,  // there is no NMS.DEF: the lock shows its notice and ends
  kUnsafe = 3,   // the list or the folder holds an error: notice, end
};

struct ServedList {
  ListOutcome outcome = ListOutcome::kMissing;
  std::string site_line;
  bool log_on = false;
  int entry_count = 0;
  std::array<bool, kListLimit + 1> holds{};  // index 0 unused
  std::array<std::string, kListLimit + 1> names;
};

struct GrantAnswer {
  std::string line;
  int append_error = 0;  // errno of the failed append; 0 when logged or not asked
};

// A list read whole, as the lock is to show it: its site line, its log
// switch and, for each slot, whether it holds an entry and its name.
ServedList ServedListOf(const ListReading& list);

// A packet's contents. Encode* build a packet; Decode* read one, nullopt
// for anything malformed (a wrong type, a short or long packet, a field out
// of range): the reader ends the service on it.
std::string EncodeRequest(Message type, std::string_view body = {});
std::string EncodeCodePhase(int slot);
std::string EncodeListAnswer(const ServedList& list);
std::string EncodeFlag(Message type, bool flag);
std::string EncodeTurn(int64_t monotonic_ns);
std::string EncodeGrantAnswer(const GrantAnswer& answer);
std::string EncodeRefused(std::string_view reason);

Message TypeOf(std::string_view packet);
std::string_view BodyOf(std::string_view packet);
std::optional<int> DecodeCodePhase(std::string_view packet);
std::optional<ServedList> DecodeListAnswer(std::string_view packet);
std::optional<bool> DecodeFlag(Message type, std::string_view packet);
std::optional<int64_t> DecodeTurn(std::string_view packet);
std::optional<GrantAnswer> DecodeGrantAnswer(std::string_view packet);

// The percentage the lock sends with a grant, as its gauge prints it: a
// number from 0 to 100 of at most 8 characters, digits with an optional
// leading blank and one point. False for anything else.
bool IsPercentageText(std::string_view text);

}  // namespace vormak::shared
