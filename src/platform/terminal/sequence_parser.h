// Characters from a terminal split into what they are, before any of them
// means a key: characters on their own (or after an ESC) and the standard
// forms of the control sequences (ESC [ ..., ESC O ..., and their 8-bit
// introducers), with their parameters and final character. Only what a
// keyboard sends is read: the lock asks the terminal for no reply, so
// nothing that arrives is a string (ESC ] / P / _ / ^ / X) or an old-style
// mouse report, and reading one as such would swallow the keys typed after
// an Alt+P or Alt+X. ESC with a character is that character with Alt; the
// other C1 controls are dropped alone. The parser knows the time: an ESC on
// its own waits the Esc delay for a follower, and a sequence still open the
// Esc delay after its last character is broken and is dropped, settled
// before the next character is read, however late that one is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vormak::platform {

// A parameter or a capability's number written in decimal digits alone;
// nothing for an empty, signed or overlong one.
std::optional<int> WholeNumber(std::string_view digits);

// One finished piece of the terminal's input.
struct Sequence {
  enum class Kind : uint8_t {
    kCharacter,      // final is the character
    kCsi,            // ESC [ parameters final
    kSs3,            // ESC O parameters final
    kLinuxFunction,  // ESC [ [ final: the Linux console's F1-F5
  };
  Kind kind = Kind::kCharacter;
  // An ESC came before it: ESC x for a character, ESC ESC [ ... for a
  // sequence. Terminals send the Alt key so.
  bool escaped = false;
  // A control sequence with private markers (< = > ?), intermediate bytes or
  // more parameters than kept: mouse reports in SGR form, answers to
  // queries, never a key.
  bool unusual = false;
  char32_t final = 0;
  std::string_view parameters;  // the parameter bytes as sent

  // The index-th of the parameters separated by ';', without its
  // sub-parameters (after ':'); fallback where it is absent, empty or too
  // long for a key's.
  int Parameter(size_t index, int fallback) const;
  // The parameter after the last ';', read whole; fallback where it is no
  // number.
  int LastParameter(int fallback) const;
};

class SequenceParser {
 public:
  // A lone ESC is the Esc key once this long has passed without a follower;
  // a sequence that stops for as long is broken and is dropped.
  static constexpr int64_t kEscDelayNs = 25'000'000;
  // No key has parameters longer than this.
  static constexpr size_t kMaxParameters = 64;

  using Sink = std::function<void(const Sequence&)>;

  // A character read at now_ns; what it finishes goes to sink. What was
  // pending and is due by now_ns is settled first, as Expire would.
  void Character(char32_t ch, int64_t now_ns, const Sink& sink);
  // Something else arrived (a key recognised from the description): what is
  // open ends here. True where it came right after a lone ESC, which makes
  // it Alt with that key; an ESC before that one is Alt+Esc, to sink.
  bool CutShort(const Sink& sink);
  // When Expire must be called to finish what is pending.
  std::optional<int64_t> Deadline() const;
  // Finishes what is pending if its deadline has passed: a lone ESC is the
  // Esc character, an introducer alone is that character after ESC, a
  // broken sequence is dropped.
  void Expire(int64_t now_ns, const Sink& sink);
  bool Pending() const { return state_ != State::kGround; }

 private:
  enum class State {
    kGround,
    kEscape,         // after ESC
    kCsi,            // after ESC [
    kSs3,            // after ESC O
    kLinuxFunction,  // after ESC [ [
  };

  // One method a state; false where the character does not belong to the
  // sequence, which then ends without it.
  void Ground(char32_t ch, int64_t now_ns, const Sink& sink);
  void Escape(char32_t ch, int64_t now_ns, const Sink& sink);
  bool Csi(char32_t ch, int64_t now_ns, const Sink& sink);
  bool Ss3(char32_t ch, int64_t now_ns, const Sink& sink);
  bool LinuxFunction(char32_t ch, const Sink& sink);

  void StartSequence(State state, char introducer, int64_t now_ns);
  void ToGround();
  void Emit(Sequence::Kind kind, char32_t final, const Sink& sink);

  State state_ = State::kGround;
  bool escaped_ = false;  // an ESC before the sequence
  char introducer_ = 0;   // what followed ESC; 0 for the 8-bit forms
  size_t sequence_length_ = 0;
  bool unusual_ = false;
  std::string parameters_;
  int64_t deadline_ns_ = 0;
};

}  // namespace vormak::platform
