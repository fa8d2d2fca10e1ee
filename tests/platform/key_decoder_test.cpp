// Keys as terminals send them, turned into PC key words: once through the
// terminal exactly as the host reads it (the screen opened with the
// terminal's description, its keys from a pipe), once through the decoder alone
// as when the output is redirected and the keyboard is read raw.
#include "platform/terminal/key_decoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/terminal/key_words.h"
#include "platform/terminal/terminal_screen.h"
#include "platform/utf8.h"

namespace vormak::platform {
namespace {

const bool kUtf8Locale = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kMuchLater = 1'000'000 * kMs;

// Key words as hexadecimal, so that a failure reads like the key table.
std::string Hex(const std::vector<KeyWord>& words) {
  std::string text;
  for (KeyWord word : words) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%s%04X", text.empty() ? "" : " ", word);
    text += buffer;
  }
  return text;
}

std::string Taken(KeyDecoder& decoder) {
  std::vector<KeyWord> words;
  KeyWord word = 0;
  while (decoder.Take(word)) words.push_back(word);
  return Hex(words);
}

std::string ThroughTerminalLibrary(const std::string& term, std::string_view bytes) {
  int keys[2];
  if (pipe(keys) != 0) return "(no pipe)";
  const int screen_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::string result = "(no screen)";
  Settings settings;
  settings.term = term;
  settings.utf8 = true;
  if (auto screen = TerminalScreen::Open(screen_out, keys[0], settings)) {
    EXPECT_EQ(screen->terminal_name(), term);
    if (write(keys[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
      KeyDecoder decoder;
      // Read as they come, then again at a wake-up much later, which lets
      // go of the start of a key string whose rest never came.
      screen->ReadKeys(decoder, [] { return int64_t{0}; });
      screen->ReadKeys(decoder, [] { return kMuchLater; });
      decoder.Expire(kMuchLater);
      result = Taken(decoder);
    }
  }
  close(keys[0]);
  close(keys[1]);
  close(screen_out);
  return result;
}

std::string Raw(std::string_view bytes) {
  KeyDecoder decoder;
  Utf8Assembler assembler;
  for (char byte : bytes)
    if (const std::optional<char32_t> ch = assembler.Byte(static_cast<uint8_t>(byte)))
      decoder.Character(*ch, 0);
  decoder.Expire(kMuchLater);
  return Taken(decoder);
}

struct SequenceCase {
  const char* term;
  std::string bytes;
  std::string words;
};

const std::string kEndless = "\x1b[" + std::string(1000, '1') + "xq";

const SequenceCase kSequences[] = {
    // Characters with the US keyboard's scan codes.
    {"xterm-256color", "aZ7& ", "1E61 2C5A 0837 0826 3920"},
    {"xterm-256color", "\r\t\x7f\x08", "1C0D 0F09 0E08 0E08"},
    {"xterm-256color", "\x03\x1c\x1a\x13\x11", "2E03 2B1C 2C1A 1F13 1011"},
    {"xterm-256color", "\xc3\xa9\xc2\xa3\xe2\x82\xac", "0082 009C"},  // é £, no €
    {"xterm-256color", "\x1b", "011B"},
    {"xterm-256color", "\x1b\x1b", "0100"},
    // Function, cursor and editing keys, alone and with modifiers.
    {"xterm-256color", "\x1bOP\x1b[15~\x1b[24~", "3B00 3F00 8600"},
    {"xterm-256color", "\x1b[1;2P\x1b[15;5~\x1b[17;3~\x1b[23;2~", "5400 6200 6D00 8700"},
    {"xterm-256color", "\x1bOA\x1b[A\x1bOH\x1b[5~\x1b[2~\x1b[3~", "4800 4800 4700 4900 5200 5300"},
    {"xterm-256color", "\x1b[1;5A\x1b[1;5D\x1b[1;3A\x1b[1;2B\x1b[6;5~", "8D00 7300 9800 5000 7600"},
    {"xterm-256color", "\x1b[Z\x1bOq\x1bOM", "0F00 4F31 1C0D"},
    {"xterm-256color",
     "\x1b"
     "a\x1b"
     "1\x1b-\x1b=",
     "1E00 7800 8200 8300"},
    // An Esc before a sequence is Alt with its key; two before a character
    // are Alt+Esc and Alt with the character.
    {"xterm-256color", "\x1b\x1b[A\x1b\x1bOA\x1b\x1bx", "9800 9800 0100 2D00"},
    // Characters with modifiers as keys without a sequence of their own.
    {"xterm-256color", "\x1b[97;5u\x1b[27;5;9~\x1b[97;3u\x1b[97;2u\x1b[9;2u",
     "1E01 9400 1E00 1E41 0F00"},
    // rxvt's Shift and Ctrl arrows, modifiers after ESC O, the keypad.
    {"xterm-256color", "\x1b[a\x1bOa\x1bO5A\x1bO1;5B", "4800 8D00 8D00 9100"},
    {"xterm-256color", "\x1bO \x1bOI\x1bOX\x1bOj\x1bOp\x1bOy", "3920 0F09 0D3D 372A 5230 4939"},
    // The 8-bit introducers; other C1 controls are no keys and begin
    // nothing.
    {"xterm-256color",
     "\xc2\x9b"
     "A\xc2\x8fP\xc2\x9d"
     "0;t\xc2\x9c\xc2\x85"
     "b",
     "4800 3B00 0B30 273B 1474 3062"},
    {"xterm-256color", "\x1bO", "1800"},
    // What is no key vanishes whole, between two that are.
    {"xterm-256color", "a\x1b[<0;12;5Mb", "1E61 3062"},
    {"xterm-256color", "a\x1b[Mb", "1E61 3062"},
    // The finals that name a key after one introducer only are none after
    // the other.
    {"xterm-256color", "a\x1bOG\x1bOZ\x1b[j\x1b[p\x1b[yb", "1E61 3062"},
    {"xterm-256color", "a\x1b[I\x1b[O\x1b[99~b", "1E61 3062"},
    {"xterm-256color", "a\x1b[?1;2cb", "1E61 3062"},
    {"xterm-256color", "\x1b[200~a\x1b[201~", "1E61"},
    {"xterm-256color", "a\x1b[1;5", "1E61"},
    {"xterm-256color", "\x1b[1;5\x1b[A", "4800"},
    // A control character cuts a sequence short and counts on its own;
    // CAN and SUB only cancel.
    {"xterm-256color",
     "\x1b[1\ra\x1b[2\x18"
     "b\x1b[3\x1a"
     "c",
     "1C0D 1E61 3062 2E63"},
    {"xterm-256color", kEndless, "1071"},
    // Other terminals' own forms.
    {"vt220", "\x1b[A\x1b[1~\x1b[4~\x1b[17~\x1b[3~\x1bOP\x1b[23~",
     "4800 4700 4F00 4000 5300 3B00 8500"},
    {"linux", "\x1b[[A\x1b[[E\x1b[1~\x1b[4~\x1b[25~\x1b[G\x7f",
     "3B00 3F00 4700 4F00 5400 4C00 0E08"},
    {"tmux-256color", "\x1b[1;5D\x1b[1;3C\x1b[3;5~\x1bOA", "7300 9D00 9300 4800"},
};

TEST(KeySequences, GiveThePcKeyWordsThroughTheTerminalLibrary) {
  ASSERT_TRUE(kUtf8Locale);
  for (const SequenceCase& c : kSequences)
    EXPECT_EQ(ThroughTerminalLibrary(c.term, c.bytes), c.words)
        << c.term << " " << testing::PrintToString(c.bytes);
}

TEST(KeySequences, GiveThePcKeyWordsReadRaw) {
  for (const SequenceCase& c : kSequences)
    EXPECT_EQ(Raw(c.bytes), c.words) << c.term << " " << testing::PrintToString(c.bytes);
}

// A name and code typed straight after a key that a terminal sends with an
// ESC or C1 byte in front, all in one read: the key is Alt with its
// character (a key of the PC's table, or none), a C1 control or a byte that
// breaks UTF-8 is dropped alone, a whole sequence is dropped whole, and
// what follows is typed as it came.
TEST(KeySequences, LeaveTheKeysTypedAfterThemWhole) {
  const std::string kTyped = "GUEST1234";
  const std::string kTypedWords = "2247 1655 1245 1F53 1454 0231 0332 0433 0534";
  struct Case {
    std::string before;
    std::string words;  // of before, then the typed ones
  };
  const Case cases[] = {
      {"\x1bP", "1900 "},    // Alt+P
      {"\x1bX", "2D00 "},    // Alt+X
      {"\x1b]", "1B00 "},    // Alt+]
      {"\x1b_", "8200 "},    // Alt with the key of - and _
      {"\x1b^", "7D00 "},    // Alt with the key of 6 and ^
      {"\xc2\x90", ""},      // DCS
      {"\xc2\x98", ""},      // SOS
      {"\xc2\x9d", ""},      // OSC
      {"\xc2\x9f", ""},      // APC
      {"\x90", ""},          // a byte that is no UTF-8
      {"\xff\xfe\xc3", ""},  // three such, the last cut short by G
      {"\x1b[M", ""},        // a sequence of no key
      {"\x1b[?1;2c", ""},   {"\x1b\x1b]", "0100 1B00 "},
  };
  for (const Case& c : cases) {
    const std::string bytes = c.before + kTyped;
    const std::string words = c.words + kTypedWords;
    EXPECT_EQ(Raw(bytes), words) << testing::PrintToString(c.before);
    EXPECT_EQ(ThroughTerminalLibrary("xterm-256color", bytes), words)
        << testing::PrintToString(c.before);
  }
  // The terminal's own sequences take what belongs to them: ESC [ 1 2 ; G
  // is one sequence (keypad 5), so the G goes with it.
  EXPECT_EQ(Raw("\x1b[12;" + kTyped), "4C00" + kTypedWords.substr(4));
}

TEST(KeyDecoder, ALoneEscIsTheEscKeyOnceItsDelayHasPassed) {
  KeyDecoder decoder;
  decoder.Character(0x1B, 0);
  ASSERT_EQ(decoder.Deadline(), KeyDecoder::kEscDelayNs);
  decoder.Expire(KeyDecoder::kEscDelayNs - 1);
  EXPECT_EQ(Taken(decoder), "");
  decoder.Expire(KeyDecoder::kEscDelayNs);
  EXPECT_EQ(Taken(decoder), "011B");
  EXPECT_FALSE(decoder.Deadline());

  // Within the delay the next character makes it Alt with that key; an
  // introducer left alone is Alt with it as well.
  decoder.Character(0x1B, 0);
  decoder.Character('x', 10 * kMs);
  decoder.Character(0x1B, 100 * kMs);
  decoder.Character('[', 110 * kMs);
  decoder.Expire(110 * kMs + KeyDecoder::kEscDelayNs);
  EXPECT_EQ(Taken(decoder), "2D00 1A00");
}

// The deadline after each character: an Esc and a sequence wait the Esc
// delay from their last character; at the deadline a lone Esc is the Esc
// key, an introducer alone Alt with it, and anything else is dropped, also
// when the next character is read late, after the deadline.
TEST(KeyDecoder, PendingInputKeepsItsDeadline) {
  constexpr char32_t kExpire = 0xFFFFFFFF;
  constexpr int64_t kNone = -1;
  struct Step {
    int64_t at_ms;
    char32_t ch;  // kExpire: time passes to at_ms
    int64_t deadline_ms;
    const char* words;
  };
  constexpr int64_t kEsc = KeyDecoder::kEscDelayNs / kMs;
  const Step steps[] = {
      {0, 0x1B, kEsc, ""},  // ESC ESC waits again, as Alt
      {20, 0x1B, 20 + kEsc, ""},
      {20 + kEsc - 1, kExpire, 20 + kEsc, ""},
      {20 + kEsc, kExpire, kNone, "0100"},
      {100, 0x1B, 100 + kEsc, ""},  // each character of a sequence
      {110, '[', 110 + kEsc, ""},
      {130, '1', 130 + kEsc, ""},
      {154, ';', 154 + kEsc, ""},
      {170, '5', 170 + kEsc, ""},
      {194, 'A', kNone, "8D00"},
      {300, 0x1B, 300 + kEsc, ""},  // a broken one
      {310, '[', 310 + kEsc, ""},
      {320, '2', 320 + kEsc, ""},
      {320 + kEsc, kExpire, kNone, ""},
      {400, 0x1B, 400 + kEsc, ""},  // one whose rest is read too late
      {401, '[', 401 + kEsc, ""},
      {420, '1', 420 + kEsc, ""},
      {460, 'A', kNone, "1E41"},
      {500, 0x1B, 500 + kEsc, ""},  // ESC with a string's introducer: Alt
      {510, 'P', kNone, "1900"},
      {520, 0x1B, 520 + kEsc, ""},
      {521, ']', kNone, "1B00"},
      {600, 0x1B, 600 + kEsc, ""},  // ESC [ M is whole, no mouse report
      {601, '[', 601 + kEsc, ""},
      {602, 'M', kNone, ""},
      {603, ' ', kNone, "3920"},
      {700, 0x1B, 700 + kEsc, ""},  // ESC O alone
      {701, 'O', 701 + kEsc, ""},
      {701 + kEsc, kExpire, kNone, "1800"},
      {800, 0x90, kNone, ""},  // C1 controls begin nothing
      {801, 'q', kNone, "1071"},
  };
  KeyDecoder decoder;
  for (const Step& step : steps) {
    if (step.ch == kExpire)
      decoder.Expire(step.at_ms * kMs);
    else
      decoder.Character(step.ch, step.at_ms * kMs);
    const std::optional<int64_t> deadline = decoder.Deadline();
    EXPECT_EQ(deadline ? *deadline / kMs : kNone, step.deadline_ms) << "at " << step.at_ms;
    EXPECT_EQ(decoder.Pending(), step.deadline_ms != kNone) << "at " << step.at_ms;
    EXPECT_EQ(Taken(decoder), step.words) << "at " << step.at_ms;
  }
}

TEST(KeyDecoder, KeepsNoMoreThanTheTypeAheadLimit) {
  KeyDecoder decoder;
  for (size_t i = 0; i < KeyDecoder::kTypeAheadLimit + 10; ++i) decoder.Character('k', 0);
  EXPECT_EQ(decoder.waiting(), KeyDecoder::kTypeAheadLimit);
  decoder.Flush();
  EXPECT_EQ(decoder.waiting(), 0u);
}

TEST(KeyCapabilities, NameThePcKeys) {
  struct Case {
    std::string_view name;
    std::string_view sequence;
    std::optional<TermKey> key;
  };
  const Case cases[] = {
      {"kcuu1", "", TermKey{PcKey::kUp}},
      {"kf12", "", TermKey{PcKey::kF12}},
      {"kf13", "", TermKey{PcKey::kF1, kShift}},
      {"kf36", "", TermKey{PcKey::kF12, kCtrl}},
      {"kf49", "", TermKey{PcKey::kF1, kAlt}},
      {"kf63", "", TermKey{PcKey::kF3, kAlt | kShift}},
      {"kf64", "", std::nullopt},
      {"kUP5", "", TermKey{PcKey::kUp, kCtrl}},
      {"kLFT3", "", TermKey{PcKey::kLeft, kAlt}},
      {"kDC6", "", TermKey{PcKey::kDel, kCtrl | kShift}},
      {"kUP9", "", std::nullopt},
      {"kxIN", "", std::nullopt},
      {"ka1", "\x1bOw", TermKey{PcKey::kPad7}},
      {"ka1", "\x1b[1~", TermKey{PcKey::kHome}},
      {"kb2", "\x1b[G", TermKey{PcKey::kCenter}},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyForCapability(c.name, c.sequence), c.key) << c.name;
}

// The names the description's keys are looked up by: each one a key, none
// twice, the fixed names before the numbered ones, every number spelled.
TEST(KeyCapabilities, AreListedOnceEachInOrderOfPreference) {
  const std::span<const std::string_view> names = KeyCapabilityNames();
  std::set<std::string_view> seen;
  for (std::string_view name : names) {
    EXPECT_TRUE(KeyForCapability(name).has_value()) << name;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
  const auto at = [&names](std::string_view name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "kcuu1");
  EXPECT_EQ(names.back(), "kBEG8");
  EXPECT_LT(at("kUP"), at("kf1"));
  EXPECT_LT(at("kf9"), at("kf10"));
  EXPECT_LT(at("kf63"), at("kUP2"));
  for (std::string_view name : {"kc3", "kf10", "kf63", "kLFT3", "kDC8"})
    EXPECT_LT(at(name), std::ssize(names)) << name;
}

TEST(PcKeyWords, FollowTheBiosOrderOfModifiers) {
  struct Case {
    TermKey key;
    std::optional<KeyWord> word;
  };
  const Case cases[] = {
      {{PcKey::kF1, kCtrl | kShift}, 0x5E00}, {{PcKey::kUp, kAlt | kCtrl}, 0x9800},
      {{PcKey::kHome, kShift}, 0x4700},       {{PcKey::kCenter, kAlt}, std::nullopt},
      {{PcKey::kBackspace, kAlt}, 0x0E00},    {{PcKey::kPad3, kCtrl}, 0x5133},
  };
  for (const Case& c : cases) EXPECT_EQ(PcKeyWord(c.key), c.word) << static_cast<int>(c.key.key);
}

}  // namespace
}  // namespace vormak::platform
