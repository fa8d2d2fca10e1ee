/*
 * Packs and unpacks the packets: one type byte, then a body of single bytes, 32-bit numbers and
 * texts that carry their length in front. Encoders and decoders must name the fields in the same
 * order, since nothing in a packet labels them. Decoders check the type first, then either the
 * exact size or, through Reader, that the body is used up to its last byte. IsPercentageText
 * stands apart and judges the text of a percentage by shape and then by value.
 */
#include "shared/protocol.h"

#include <cstdlib>

namespace vormak::shared {

namespace {

// Low byte first on any machine: 0x01020304 goes out as 04 03 02 01.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutText(std::string& out, std::string_view text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out.append(text);
}

// Reads fields off the front of a body; any read past its end spoils it.
class Reader {
 public:
  explicit Reader(std::string_view body) : rest_(body) {}
  bool ok() const { return ok_; }
  // Bytes left over count as malformed too, so decoders end on this and not on ok().
  bool done() const { return ok_ && rest_.empty(); }
  // Past the end this gives 0 and clears ok_, which nothing sets again; a decoder can therefore
  // read several fields and test once at the end.
  uint8_t Byte() {
    if (rest_.empty()) return Fail(), 0;
    const auto b = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  uint32_t U32() {
    uint32_t v = 0;
    // Widened before the shift, so that a top byte of 0x80 or more never lands in the sign bit of
    // an int.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  std::string Text(size_t most) {
    const uint32_t n = U32();
    // The length is checked against the limit and the bytes really present before anything is
    // copied, so a huge claimed length costs no memory.
    if (!ok_ || n > most || n > rest_.size()) return Fail(), std::string();
    std::string text(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return text;
  }

 private:
  void Fail() { ok_ = false; }
  std::string_view rest_;
  bool ok_ = true;
};

}  // namespace

// Only for a list that was read: the outcome is set to kLoaded whatever the list holds. Slots run
// from 1, as in the reading.
ServedList ServedListOf(const ListReading& list) {
  ServedList view;
  view.outcome = ListOutcome::kLoaded;
  view.site_line = list.site_line;
  view.log_on = list.log_switch == 1.0f;
  view.entry_count = list.entry_count;
  for (int i = 1; i <= list.entry_count; ++i) {
    view.holds[i] = list.entries[i].Holds();
    view.names[i] = list.entries[i].name;
  }
  return view;
}

std::string EncodeRequest(Message type, std::string_view body) {
  std::string out(1, static_cast<char>(type));
  out.append(body);
  return out;
}

std::string EncodeCodePhase(int slot) {
  return EncodeRequest(Message::kCodePhase, std::string(1, static_cast<char>(slot)));
}

std::string EncodeListAnswer(const ServedList& list) {
  std::string out(1, static_cast<char>(Message::kListAnswer));
  out.push_back(static_cast<char>(list.outcome));
  PutText(out, list.site_line);
  out.push_back(list.log_on ? 1 : 0);
  out.push_back(static_cast<char>(list.entry_count));
  for (int i = 1; i <= list.entry_count; ++i) {
    out.push_back(list.holds[i] ? 1 : 0);
    PutText(out, list.names[i]);
  }
  return out;
}

std::string EncodeFlag(Message type, bool flag) {
  return EncodeRequest(type, std::string(1, flag ? 1 : 0));
}

// The moment travels as two halves, low first: 5,000,000,000 goes as 0x2A05F200 and then 1.
std::string EncodeTurn(int64_t monotonic_ns) {
  std::string out(1, static_cast<char>(Message::kTurnAnswer));
  const auto v = static_cast<uint64_t>(monotonic_ns);
  PutU32(out, static_cast<uint32_t>(v));
  PutU32(out, static_cast<uint32_t>(v >> 32));
  return out;
}

std::string EncodeGrantAnswer(const GrantAnswer& answer) {
  std::string out(1, static_cast<char>(Message::kGrantAnswer));
  PutU32(out, static_cast<uint32_t>(answer.append_error));
  PutText(out, answer.line);
  return out;
}

std::string EncodeRefused(std::string_view reason) {
  return EncodeRequest(Message::kRefused, reason);
}

// An empty packet gives 0, which is no Message value, so the decoders' type tests turn it away.
Message TypeOf(std::string_view packet) {
  return packet.empty() ? Message{0} : static_cast<Message>(packet.front());
}

std::string_view BodyOf(std::string_view packet) {
  // substr(1) on an empty view would throw.
  return packet.empty() ? packet : packet.substr(1);
}

std::optional<int> DecodeCodePhase(std::string_view packet) {
  if (TypeOf(packet) != Message::kCodePhase || packet.size() != 2) return std::nullopt;
  // Read unsigned, so a byte of 0x80 or more becomes 128 to 255 and not a negative slot.
  const int slot = static_cast<uint8_t>(packet[1]);
  if (slot < 1 || slot > kEntryLimit) return std::nullopt;
  return slot;
}

std::optional<ServedList> DecodeListAnswer(std::string_view packet) {
  if (TypeOf(packet) != Message::kListAnswer) return std::nullopt;
  Reader r(BodyOf(packet));
  ServedList list;
  const uint8_t outcome = r.Byte();
  // Checked before the cast; an empty body reads as 0 and ends here as well.
  if (outcome < 1 || outcome > 3) return std::nullopt;
  list.outcome = static_cast<ListOutcome>(outcome);
  list.site_line = r.Text(kSiteLimit);
  list.log_on = r.Byte() != 0;
  list.entry_count = r.Byte();
  // One byte can claim 255 slots, so the count is bounded before it indexes the arrays.
  if (list.entry_count > kEntryLimit) return std::nullopt;
  for (int i = 1; r.ok() && i <= list.entry_count; ++i) {
    list.holds[i] = r.Byte() != 0;
    list.names[i] = r.Text(kMaxLineLength);
  }
  if (!r.done()) return std::nullopt;
  return list;
}

std::optional<bool> DecodeFlag(Message type, std::string_view packet) {
  if (TypeOf(packet) != type || packet.size() != 2) return std::nullopt;
  return packet[1] != 0;
}

std::optional<int64_t> DecodeTurn(std::string_view packet) {
  if (TypeOf(packet) != Message::kTurnAnswer) return std::nullopt;
  Reader r(BodyOf(packet));
  const uint64_t low = r.U32();
  const uint64_t high = r.U32();
  if (!r.done()) return std::nullopt;
  return static_cast<int64_t>(low | (high << 32));
}

std::optional<GrantAnswer> DecodeGrantAnswer(std::string_view packet) {
  if (TypeOf(packet) != Message::kGrantAnswer) return std::nullopt;
  Reader r(BodyOf(packet));
  GrantAnswer answer;
  answer.append_error = static_cast<int>(r.U32());
  answer.line = r.Text(kMaxLineLength);
  if (!r.done()) return std::nullopt;
  return answer;
}

bool IsPercentageText(std::string_view text) {
  if (text.empty() || text.size() > 16) return false;
  // Only one blank is dropped; a second one fails in the loop below.
  if (text.front() == ' ') text.remove_prefix(1);
  // Digits and at most one point, then an exponent as the gauge writes a
  // small value ("3.333333E-03").
  size_t at = 0;
  int digits = 0;
  int points = 0;
  // Signs and letters other than E are refused here, so strtod never meets "-1", "nan" or "0x10".
  for (; at < text.size() && text[at] != 'E'; ++at) {
    if (text[at] == '.') {
      ++points;
    } else if (text[at] >= '0' && text[at] <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  // "5." and ".5" pass, a lone point does not.
  if (digits == 0 || points > 1) return false;
  if (at < text.size()) {
    const std::string_view exponent = text.substr(at + 1);
    // Exactly a sign and two digits: "1E" and "1E5" are refused.
    if (exponent.size() != 3 || (exponent[0] != '-' && exponent[0] != '+') || exponent[1] < '0' ||
        exponent[1] > '9' || exponent[2] < '0' || exponent[2] > '9')
      return false;
  }
  // strtod needs a closing zero byte, which a view does not promise.
  const std::string copy(text);
  const double value = std::strtod(copy.c_str(), nullptr);
  // The shape alone lets "1.5E+02" through; its value, 150, is refused here.
  return value >= 0.0 && value <= 100.0;
}

}  // namespace vormak::shared
