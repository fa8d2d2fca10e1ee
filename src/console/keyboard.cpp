// The key poll. Keys arrive as PC keyboard words: the character code in the
// low byte, the scan code in the high byte. A character code of 0 marks an
// extended key. On a 101-key keyboard so do E0h and F0h, which it puts in
// front of its grey cursor and editing keys; elsewhere they are the typed
// characters alpha and the identity sign. Only the extended keys in the
// table below are reported, as code 0 followed by the scan code; the rest
// are taken and dropped, so that a stray combination never reaches the key
// buffer as a pair of odd characters.
//
// Which keyboard it is the BIOS tells once, at program start: bit 4 of the
// keyboard flags at 0040:0096, believed only on the models whose BIOS keeps
// that byte (model byte FEh, or FCh and below).
#include "console/keyboard.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "console/context.h"

namespace vormak {

namespace {

struct ScanRange {
  uint8_t first, last;
};

// Ctrl+2; Shift+Tab; Alt with a letter (three keyboard rows); F1-F10; the
// cursor and editing block; F1-F10 with Shift, Ctrl and Alt; Ctrl+PrtSc;
// Ctrl with Left, Right, End, PgDn, Home; Alt with the digit row, - and =;
// Ctrl+PgUp; F11 and F12, alone and with Shift, Ctrl and Alt. Left out on
// purpose: Alt+Esc 01, Alt+Backspace 0E, Alt+Enter 1C, keypad 5 4C, Alt with
// keypad - and + 4A/4E, and everything from 8D on (Ctrl+Up and the like).
constexpr ScanRange kReportedScanRanges[] = {
    {0x03, 0x03}, {0x0F, 0x0F}, {0x10, 0x19}, {0x1E, 0x26}, {0x2C, 0x32},
    {0x3B, 0x44}, {0x47, 0x49}, {0x4B, 0x4B}, {0x4D, 0x4D}, {0x4F, 0x53},
    {0x54, 0x71}, {0x72, 0x77}, {0x78, 0x83}, {0x84, 0x84}, {0x85, 0x8C},
};

constexpr std::array<bool, 256> MakeReportedTable() {
  std::array<bool, 256> table{};
  for (const ScanRange& range : kReportedScanRanges)
    for (int s = range.first; s <= range.last; ++s) table[s] = true;
  return table;
}

constexpr std::array<bool, 256> kReported = MakeReportedTable();

constexpr platform::KeyWord kCtrlBreakWord = 0x0000;
constexpr uint8_t kDroppedChar = 0xFD;

constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kKeyboardFlagsOffset = 0x0096;
constexpr uint8_t kEnhancedKeyboardBit = 0x10;
constexpr uint16_t kRomSegment = 0xF000;
constexpr uint16_t kModelByteOffset = 0xFFFE;

bool KeyboardIs101Key(platform::Facts& facts) {
  const uint8_t flags = facts.ReadMemoryByte(kBiosDataSegment, kKeyboardFlagsOffset);
  const uint8_t model = facts.ReadMemoryByte(kRomSegment, kModelByteOffset);
  return (flags & kEnhancedKeyboardBit) != 0 && (model == 0xFE || model <= 0xFC);
}

bool MarksExtendedKey(const Console& console, uint8_t ch) {
  return ch == 0 || (console.keyboard.has_101_keys && (ch == 0xE0 || ch == 0xF0));
}

// A redirected standard input stands in for the keyboard byte by byte; its
// end ends the program as a refusal, never as a grant.
Text ReadRedirectedKey(Console& console) {
  const int byte = console.host.screen().ReadInputByte();
  if (byte < 0) {
    if (console.keyboard.on_input_end) console.keyboard.on_input_end();
    std::fputs("vormak: the redirected input ended with no end to go to\n", stderr);
    std::abort();
  }
  return Text(1, static_cast<char>(byte));
}

}  // namespace

Text GetPendingKey(Console& console) {
  if (!console.host.screen().InputIsConsole()) return ReadRedirectedKey(console);
  platform::KeyWord word = 0;
  // Ctrl+Break leaves an empty word behind; it is no key, so look again.
  do {
    if (!console.host.screen().TakeKeyWord(word)) return {};
  } while (word == kCtrlBreakWord);
  const auto ch = static_cast<uint8_t>(word & 0xFF);
  const auto scan = static_cast<uint8_t>(word >> 8);
  if (!MarksExtendedKey(console, ch)) {
    if (ch == kDroppedChar) return {};
    return Text(1, static_cast<char>(ch));
  }
  if (!kReported[scan]) return {};
  return Text{'\0', static_cast<char>(scan)};
}

bool CharacterNeverTyped(const Console& console, uint8_t code) {
  return code == kDroppedChar || MarksExtendedKey(console, code);
}

void ResetKeyboard(Console& console, std::function<void()> on_input_end) {
  console.keyboard = KeyboardState{std::move(on_input_end), KeyboardIs101Key(console.host.facts())};
}

}  // namespace vormak
