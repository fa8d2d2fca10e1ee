// The PC keyboard's key words for what a terminal sends: a character (alone
// or after ESC, the terminal's Alt), a control sequence, a key the terminal
// library named by its terminfo capability. The PC keyboard gave the program
// key words (character code | scan code << 8) with the scan codes of the US
// keyboard; nullopt stands for what the PC has no key for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/host.h"
#include "platform/terminal/sequence_parser.h"

namespace vormak::platform {

// The keys a terminal reports by name rather than as a character.
// clang-format off
enum class PcKey : uint8_t {
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kHome, kUp, kPgUp, kLeft, kCenter, kRight, kEnd, kDown, kPgDn, kIns, kDel,
  kBackTab, kBackspace, kEnter,
  // The numeric keypad in its application mode; the PC's keypad with Num
  // Lock on, so that a code can be typed there.
  kPad0, kPad1, kPad2, kPad3, kPad4, kPad5, kPad6, kPad7, kPad8, kPad9,
  kPadPoint, kPadPlus, kPadMinus, kPadStar, kPadSlash, kPadComma, kPadEqual,
};
// clang-format on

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

// The key word of a character or sequence the terminal sent: the cursor,
// editing and function keys in the forms of xterm, the VT220, rxvt, the
// Linux console and tmux, the keypad in application mode, characters with
// modifiers (CSI code ; modifiers u, CSI 27 ; modifiers ; code ~).
std::optional<KeyWord> SequenceKeyWord(const Sequence& sequence);

// The key a terminfo key capability stands for: "kcuu1", "kf13" (Shift+F1),
// "kUP5" (Ctrl+Up), ...; nullopt for other names. The keypad's names (ka1,
// kb2, ...) are its digits where the terminal sends them in application form
// (ESC O x), which it does for the digits, and otherwise the editing keys on
// the same keys (ESC [ G, the Linux console's keypad 5 without Num Lock).
std::optional<TermKey> KeyForCapability(std::string_view name, std::string_view sequence = {});

// Every capability name KeyForCapability knows, in order of preference when
// two of them send the same sequence.
std::span<const std::string_view> KeyCapabilityNames();

}  // namespace vormak::platform
