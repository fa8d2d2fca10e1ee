#include "platform/terminal/sequence_parser.h"

#include <charconv>

namespace vormak::platform {

namespace {

constexpr char32_t kEsc = 0x1B;
constexpr char32_t kCan = 0x18;
constexpr char32_t kSub = 0x1A;
// No key's parameter has more digits; a longer one counts as absent.
constexpr size_t kMaxParameterDigits = 6;

// Spans the parameter, intermediate and final bytes of a control sequence; controls, DEL and
// everything above break one off.
bool Printable(char32_t ch) { return ch >= 0x20 && ch <= 0x7E; }

}  // namespace

// from_chars stops at the first non-digit, so "12a" fails the end check; a number too large for
// int fails through ec.
std::optional<int> WholeNumber(std::string_view digits) {
  int value = 0;
  if (digits.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Drops index parameters from the front, then cuts at the next ';' and at ':'. With "1;5:2", index
// 1 leaves "5:2", then "5", and gives 5; index 2 finds no further ';' and gives fallback.
int Sequence::Parameter(size_t index, int fallback) const {
  std::string_view rest = parameters;
  for (size_t i = 0; i < index; ++i) {
    const size_t semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) return fallback;
    rest.remove_prefix(semicolon + 1);
  }
  rest = rest.substr(0, rest.find(';'));
  rest = rest.substr(0, rest.find(':'));
  if (rest.size() > kMaxParameterDigits) return fallback;
  return WholeNumber(rest).value_or(fallback);
}

// Unlike Parameter it neither cuts at ':' nor limits the digits: "27;5:1" gives fallback, since
// "5:1" is no whole number.
int Sequence::LastParameter(int fallback) const {
  const size_t semicolon = parameters.rfind(';');
  const std::string_view last =
      parameters.substr(semicolon == std::string_view::npos ? 0 : semicolon + 1);
  return WholeNumber(last).value_or(fallback);
}

void SequenceParser::Character(char32_t ch, int64_t now_ns, const Sink& sink) {
  // A character read long after what is pending (the lock was busy, or the
  // wake-up came late) never joins it.
  Expire(now_ns, sink);
  switch (state_) {
    case State::kGround: Ground(ch, now_ns, sink); return;
    case State::kEscape: Escape(ch, now_ns, sink); return;
    case State::kCsi:
      if (Csi(ch, now_ns, sink)) return;
      break;
    case State::kSs3:
      if (Ss3(ch, now_ns, sink)) return;
      break;
    case State::kLinuxFunction:
      if (LinuxFunction(ch, sink)) return;
      break;
  }
  // A control or other character in the middle of a sequence: what came
  // before it is dropped, and the character counts on its own (CAN and SUB
  // only cancel).
  ToGround();
  if (ch == kCan || ch == kSub) return;
  Ground(ch, now_ns, sink);
}

void SequenceParser::Ground(char32_t ch, int64_t now_ns, const Sink& sink) {
  ToGround();
  switch (ch) {
    case kEsc:
      state_ = State::kEscape;
      deadline_ns_ = now_ns + kEscDelayNs;
      return;
    // The 8-bit forms of the key sequences' introducers.
    case 0x9B: StartSequence(State::kCsi, 0, now_ns); return;
    case 0x8F: StartSequence(State::kSs3, 0, now_ns); return;
    default: break;
  }
  // The other C1 controls are no keys, and begin nothing a keyboard sends.
  if (ch >= 0x80 && ch <= 0x9F) return;
  Emit(Sequence::Kind::kCharacter, ch, sink);
}

void SequenceParser::Escape(char32_t ch, int64_t now_ns, const Sink& sink) {
  if (ch == kEsc) {
    // ESC ESC is Alt with Esc, or Alt in front of a sequence; a third ESC
    // settles it as Alt with Esc and starts again.
    if (escaped_) Emit(Sequence::Kind::kCharacter, kEsc, sink);
    escaped_ = !escaped_;
    deadline_ns_ = now_ns + kEscDelayNs;
    return;
  }
  switch (ch) {
    case '[': StartSequence(State::kCsi, '[', now_ns); return;
    case 'O': StartSequence(State::kSs3, 'O', now_ns); return;
    default: break;
  }
  if (escaped_) Emit(Sequence::Kind::kCharacter, kEsc, sink);
  state_ = State::kGround;
  escaped_ = true;
  Emit(Sequence::Kind::kCharacter, ch, sink);
  escaped_ = false;
}

bool SequenceParser::Csi(char32_t ch, int64_t now_ns, const Sink& sink) {
  if (!Printable(ch)) return false;
  deadline_ns_ = now_ns + kEscDelayNs;
  ++sequence_length_;
  if (ch >= 0x40) {
    const bool bare = !unusual_ && parameters_.empty();
    // ESC [ M is a whole sequence, no key: the old mouse report's three
    // bytes come only when reporting was asked for, and the lock never asks.
    if (ch == '[' && bare) {
      state_ = State::kLinuxFunction;
      escaped_ = false;
    } else {
      state_ = State::kGround;
      Emit(Sequence::Kind::kCsi, ch, sink);
      escaped_ = false;
    }
  } else if (ch >= 0x30) {
    if (ch >= 0x3C) unusual_ = true;
    // An endless sequence is still read to its end, but no key has
    // parameters that long.
    if (parameters_.size() < kMaxParameters)
      parameters_.push_back(static_cast<char>(ch));
    else
      unusual_ = true;
  } else {
    unusual_ = true;  // an intermediate byte
  }
  return true;
}

bool SequenceParser::Ss3(char32_t ch, int64_t now_ns, const Sink& sink) {
  if (!Printable(ch)) return false;
  deadline_ns_ = now_ns + kEscDelayNs;
  ++sequence_length_;
  if (ch >= 0x30 && ch <= 0x3F) {
    if (parameters_.size() < kMaxParameters) parameters_.push_back(static_cast<char>(ch));
  } else {
    state_ = State::kGround;
    Emit(Sequence::Kind::kSs3, ch, sink);
    escaped_ = false;
  }
  return true;
}

bool SequenceParser::LinuxFunction(char32_t ch, const Sink& sink) {
  if (!Printable(ch)) return false;
  state_ = State::kGround;
  Emit(Sequence::Kind::kLinuxFunction, ch, sink);
  escaped_ = false;
  return true;
}

bool SequenceParser::CutShort(const Sink& sink) {
  const bool after_esc = state_ == State::kEscape;
  // Must come before ToGround, which clears the escaped_ that makes this Alt+Esc. A single ESC is
  // not emitted; the return value leaves it to the caller.
  if (after_esc && escaped_) Emit(Sequence::Kind::kCharacter, kEsc, sink);
  ToGround();
  return after_esc;
}

std::optional<int64_t> SequenceParser::Deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  return deadline_ns_;
}

void SequenceParser::Expire(int64_t now_ns, const Sink& sink) {
  if (state_ == State::kGround || now_ns < deadline_ns_) return;
  const State state = state_;
  state_ = State::kGround;
  switch (state) {
    case State::kEscape: Emit(Sequence::Kind::kCharacter, kEsc, sink); break;
    case State::kCsi:
    case State::kSs3:
      // Nothing came after the introducer: it was Alt with that key.
      if (sequence_length_ == 0 && introducer_ != 0) {
        escaped_ = true;
        Emit(Sequence::Kind::kCharacter, static_cast<char32_t>(introducer_), sink);
      }
      break;
    default: break;  // a broken sequence is dropped
  }
  escaped_ = false;
}

void SequenceParser::StartSequence(State state, char introducer, int64_t now_ns) {
  state_ = state;
  introducer_ = introducer;
  sequence_length_ = 0;
  unusual_ = false;
  parameters_.clear();
  deadline_ns_ = now_ns + kEscDelayNs;
}

void SequenceParser::ToGround() {
  state_ = State::kGround;
  escaped_ = false;
}

void SequenceParser::Emit(Sequence::Kind kind, char32_t final, const Sink& sink) {
  Sequence sequence;
  sequence.kind = kind;
  sequence.escaped = escaped_;
  sequence.final = final;
  if (kind == Sequence::Kind::kCsi || kind == Sequence::Kind::kSs3) {
    sequence.unusual = unusual_;
    // A view into parameters_, which the next StartSequence clears: a sink that keeps the Sequence
    // must copy the text.
    sequence.parameters = parameters_;
  }
  sink(sequence);
}

}  // namespace vormak::platform
