// Keys from a terminal turned into the key words of the PC keyboard.
//
// A terminal sends characters and escape sequences; the PC keyboard gave the
// program key words (character code | scan code << 8). Two sources feed the
// decoder: characters (Unicode, or bytes taken as Latin-1 where the locale is
// not UTF-8) and keys that the terminal library already recognised from the
// terminal's description, named by their terminfo capability. What the
// library did not recognise reaches the decoder as plain characters, and the
// decoder then reads the standard forms of the sequences itself (ESC [ ...,
// ESC O ..., strings ended by ST or BEL), so that every sequence gives either
// the PC's key word or nothing: an unknown sequence, a mouse or focus report
// or a broken one is swallowed whole, never left behind as stray characters.
//
// Decoded words wait in a bounded first-in first-out buffer, like the BIOS
// type-ahead buffer; words beyond its size are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace vormak::platform {

// The keys a terminal reports by name rather than as a character.
enum class PcKey : uint8_t {
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kHome, kUp, kPgUp, kLeft, kCenter, kRight, kEnd, kDown, kPgDn, kIns, kDel,
  kBackTab, kBackspace, kEnter,
  // The numeric keypad in its application mode; the PC's keypad with Num
  // Lock on, so that a code can be typed there.
  kPad0, kPad1, kPad2, kPad3, kPad4, kPad5, kPad6, kPad7, kPad8, kPad9,
  kPadPoint, kPadPlus, kPadMinus, kPadStar, kPadSlash, kPadComma, kPadEqual,
};

// Modifier bits as terminals number them (their parameter minus one).
enum KeyModifier : uint8_t { kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8 };

struct TermKey {
  PcKey key;
  uint8_t modifiers = 0;
  bool operator==(const TermKey&) const = default;
};

// The PC's key word for a named key; Alt goes before Ctrl before Shift, as
// in the BIOS. nullopt where the PC has no such key (Alt with keypad 5).
std::optional<KeyWord> PcKeyWord(TermKey key);

// A character typed on its own: ASCII and the control codes with the scan
// codes of the US keyboard (DEL, the terminal's Backspace, as Backspace), the
// other characters of code page 437 with scan code 0.
std::optional<KeyWord> CharKeyWord(char32_t ch);

// A character typed with Alt (the terminal's Esc prefix): Alt with a letter,
// a digit, - or = as the PC's Alt keys; nullopt for what the PC has none of.
std::optional<KeyWord> AltCharKeyWord(char32_t ch);

// The key a terminfo key capability stands for: "kcuu1", "kf13" (Shift+F1),
// "kUP5" (Ctrl+Up), ...; nullopt for other names. The keypad's names (ka1,
// kb2, ...) are its digits where the terminal sends them in application form
// (ESC O x), which it does for the digits, and otherwise the editing keys on
// the same keys (ESC [ G, the Linux console's keypad 5 without Num Lock).
std::optional<TermKey> KeyForCapability(std::string_view name,
                                        std::string_view sequence = {});

// Every capability name KeyForCapability knows, in order of preference when
// two of them send the same sequence.
std::span<const std::string_view> KeyCapabilityNames();

// Assembles UTF-8 bytes into characters; a malformed sequence gives nothing.
class Utf8Assembler {
 public:
  std::optional<char32_t> Byte(uint8_t byte);

 private:
  char32_t partial_ = 0;
  int needed_ = 0;
  char32_t minimum_ = 0;
};

class KeyDecoder {
 public:
  static constexpr size_t kTypeAheadLimit = 4096;
  // A lone Esc is the Esc key once this long has passed without a follower.
  static constexpr int64_t kEscDelayNs = 25'000'000;
  // A sequence that stops for this long is broken and is dropped.
  static constexpr int64_t kSequenceGapNs = 50'000'000;

  // A character from the terminal, read at now_ns.
  void Character(char32_t ch, int64_t now_ns);
  // A key the terminal library recognised; nullopt for one it knows but
  // that is no PC key.
  void Key(std::optional<TermKey> key, int64_t now_ns);
  // When Expire must be called to finish a pending Esc or sequence.
  std::optional<int64_t> Deadline() const;
  // Finishes what is pending if its deadline has passed: a lone Esc becomes
  // the Esc key, a broken sequence is dropped.
  void Expire(int64_t now_ns);
  bool Pending() const { return state_ != State::kGround; }

  bool Take(KeyWord& key);
  void Flush() { words_.clear(); }
  size_t waiting() const { return words_.size(); }

 private:
  enum class State {
    kGround,
    kEscape,      // after ESC
    kCsi,         // after ESC [
    kSs3,         // after ESC O
    kString,      // after ESC ] / P / _ / ^ / X, until BEL or ST
    kStringEscape,
    kLinuxFunction,  // after ESC [ [ (the Linux console's F1-F5)
    kMouse,       // the three raw bytes of an old-style mouse report
  };

  void Push(std::optional<KeyWord> word);
  void Ground(char32_t ch, int64_t now_ns);
  void StartSequence(State state, char introducer, int64_t now_ns);
  void DispatchCsi(char32_t final_char);
  void DispatchSs3(char32_t final_char);
  void PushNamed(PcKey key, unsigned modifiers);
  int Parameter(size_t index, int fallback) const;

  State state_ = State::kGround;
  bool alt_ = false;          // an ESC before the sequence: the Alt key
  char introducer_ = 0;       // what followed ESC
  size_t sequence_length_ = 0;
  bool private_ = false;      // parameters with < = > ? or intermediates
  std::string parameters_;
  int mouse_bytes_left_ = 0;
  int64_t deadline_ns_ = 0;
  std::deque<KeyWord> words_;
};

}  // namespace vormak::platform
