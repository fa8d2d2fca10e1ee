#include "platform/terminal/key_decoder.h"

#include <array>
#include <charconv>
#include <vector>

#include "platform/terminal/cp437.h"

namespace vormak::platform {

namespace {

constexpr char32_t kEsc = 0x1B;
constexpr size_t kMaxParameters = 64;

// Scan codes of the US keyboard for the printable ASCII characters 20h-7Eh;
// a shifted character has the scan code of its key.
constexpr std::array<uint8_t, 95> kPrintableScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

uint8_t LetterScan(char32_t letter) {
  return kPrintableScan[static_cast<size_t>(letter - 0x20)];
}

bool IsLetter(char32_t ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// The cursor and editing block in PcKey order from kHome to kDel, with the
// scan codes the BIOS gives alone (and with Shift), with Ctrl and with Alt.
struct EditingScans {
  uint8_t plain, ctrl, alt;
};
constexpr std::array<EditingScans, 11> kEditingScans = {{
    {0x47, 0x77, 0x97},  // Home
    {0x48, 0x8D, 0x98},  // Up
    {0x49, 0x84, 0x99},  // PgUp
    {0x4B, 0x73, 0x9B},  // Left
    {0x4C, 0x8F, 0x00},  // keypad 5: nothing with Alt
    {0x4D, 0x74, 0x9D},  // Right
    {0x4F, 0x75, 0x9F},  // End
    {0x50, 0x91, 0xA0},  // Down
    {0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x93, 0xA3},  // Del
}};

// The keypad with Num Lock on, in PcKey order from kPad0 to kPadEqual.
constexpr std::array<KeyWord, 17> kPadWords = {
    0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36, 0x4737, 0x4838,
    0x4939, 0x532E, 0x4E2B, 0x4A2D, 0x372A, 0x352F, 0x332C, 0x0D3D,
};

struct NamedCapability {
  std::string_view name;
  TermKey key;
};

constexpr NamedCapability kFixedCapabilities[] = {
    {"kcuu1", {PcKey::kUp}},       {"kcud1", {PcKey::kDown}},
    {"kcub1", {PcKey::kLeft}},     {"kcuf1", {PcKey::kRight}},
    {"khome", {PcKey::kHome}},     {"kend", {PcKey::kEnd}},
    {"kpp", {PcKey::kPgUp}},       {"knp", {PcKey::kPgDn}},
    {"kich1", {PcKey::kIns}},      {"kdch1", {PcKey::kDel}},
    {"kbs", {PcKey::kBackspace}},  {"kcbt", {PcKey::kBackTab}},
    {"kent", {PcKey::kEnter}},
    // The VT220's Find and Select sit where the PC has Home and End.
    {"kfnd", {PcKey::kHome}},      {"kslt", {PcKey::kEnd}},
    {"kbeg", {PcKey::kCenter}},    {"kll", {PcKey::kEnd}},
    {"kp5", {PcKey::kPad5}},
    {"kpZRO", {PcKey::kPad0}},     {"kpDOT", {PcKey::kPadPoint}},
    {"kpADD", {PcKey::kPadPlus}},  {"kpSUB", {PcKey::kPadMinus}},
    {"kpMUL", {PcKey::kPadStar}},  {"kpDIV", {PcKey::kPadSlash}},
    {"kpCMA", {PcKey::kPadComma}},
    {"kri", {PcKey::kUp, kShift}}, {"kind", {PcKey::kDown, kShift}},
    {"kUP", {PcKey::kUp, kShift}}, {"kDN", {PcKey::kDown, kShift}},
    {"kLFT", {PcKey::kLeft, kShift}}, {"kRIT", {PcKey::kRight, kShift}},
    {"kHOM", {PcKey::kHome, kShift}}, {"kEND", {PcKey::kEnd, kShift}},
    {"kPRV", {PcKey::kPgUp, kShift}}, {"kNXT", {PcKey::kPgDn, kShift}},
    {"kIC", {PcKey::kIns, kShift}},   {"kDC", {PcKey::kDel, kShift}},
    {"kBEG", {PcKey::kCenter, kShift}},
};

// The keypad's keys by position, as digits and as editing keys.
struct KeypadCapability {
  std::string_view name;
  PcKey digit;
  PcKey editing;
};
constexpr KeypadCapability kKeypadCapabilities[] = {
    {"ka1", PcKey::kPad7, PcKey::kHome},  {"ka2", PcKey::kPad8, PcKey::kUp},
    {"ka3", PcKey::kPad9, PcKey::kPgUp},  {"kb1", PcKey::kPad4, PcKey::kLeft},
    {"kb2", PcKey::kPad5, PcKey::kCenter}, {"kb3", PcKey::kPad6, PcKey::kRight},
    {"kc1", PcKey::kPad1, PcKey::kEnd},   {"kc2", PcKey::kPad2, PcKey::kDown},
    {"kc3", PcKey::kPad3, PcKey::kPgDn},
};

// The extended names of modified cursor and editing keys end in the
// terminal's modifier parameter 2-8: kUP5 is Ctrl+Up, kLFT3 Alt+Left.
struct ModifiedFamily {
  std::string_view stem;
  PcKey key;
};
constexpr ModifiedFamily kModifiedFamilies[] = {
    {"kUP", PcKey::kUp},     {"kDN", PcKey::kDown},  {"kLFT", PcKey::kLeft},
    {"kRIT", PcKey::kRight}, {"kHOM", PcKey::kHome}, {"kEND", PcKey::kEnd},
    {"kPRV", PcKey::kPgUp},  {"kNXT", PcKey::kPgDn}, {"kIC", PcKey::kIns},
    {"kDC", PcKey::kDel},    {"kBEG", PcKey::kCenter},
};

constexpr int kFunctionCapabilities = 63;

std::optional<int> WholeNumber(std::string_view digits) {
  int value = 0;
  if (digits.empty()) return std::nullopt;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return value;
}

std::vector<std::string> MakeCapabilityNames() {
  std::vector<std::string> names;
  for (const NamedCapability& fixed : kFixedCapabilities)
    names.emplace_back(fixed.name);
  for (const KeypadCapability& pad : kKeypadCapabilities)
    names.emplace_back(pad.name);
  for (int n = 1; n <= kFunctionCapabilities; ++n)
    names.push_back("kf" + std::to_string(n));
  for (const ModifiedFamily& family : kModifiedFamilies)
    for (int parameter = 2; parameter <= 8; ++parameter)
      names.push_back(std::string(family.stem) + std::to_string(parameter));
  return names;
}

}  // namespace

std::optional<KeyWord> PcKeyWord(TermKey key) {
  const bool alt = (key.modifiers & (kAlt | kMeta)) != 0;
  const bool ctrl = (key.modifiers & kCtrl) != 0;
  const bool shift = (key.modifiers & kShift) != 0;
  const auto index = static_cast<int>(key.key);
  if (key.key <= PcKey::kF10) {
    const int base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
    return MakeKeyWord(0, static_cast<uint8_t>(base + index));
  }
  if (key.key == PcKey::kF11 || key.key == PcKey::kF12) {
    const int base = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85;
    return MakeKeyWord(0, static_cast<uint8_t>(base + (key.key == PcKey::kF12)));
  }
  if (key.key >= PcKey::kHome && key.key <= PcKey::kDel) {
    const EditingScans& scans =
        kEditingScans[static_cast<size_t>(index - static_cast<int>(PcKey::kHome))];
    const uint8_t scan = alt ? scans.alt : ctrl ? scans.ctrl : scans.plain;
    if (scan == 0) return std::nullopt;
    return MakeKeyWord(0, scan);
  }
  switch (key.key) {
    case PcKey::kBackTab:
      return KeyWord{0x0F00};
    case PcKey::kBackspace:
      return KeyWord(alt ? 0x0E00 : ctrl ? 0x0E7F : 0x0E08);
    case PcKey::kEnter:
      return KeyWord(alt ? 0x1C00 : ctrl ? 0x1C0A : 0x1C0D);
    default:
      break;
  }
  // The keypad digits and signs; a modifier changes nothing there.
  return kPadWords[static_cast<size_t>(index - static_cast<int>(PcKey::kPad0))];
}

std::optional<KeyWord> CharKeyWord(char32_t ch) {
  switch (ch) {
    case 0x00: return KeyWord{0x0300};  // Ctrl+2
    case 0x08: return KeyWord{0x0E08};
    case 0x09: return KeyWord{0x0F09};
    case 0x0A: return KeyWord{0x240A};  // Ctrl+J
    case 0x0D: return KeyWord{0x1C0D};
    case 0x1B: return KeyWord{0x011B};
    case 0x1C: return KeyWord{0x2B1C};  // Ctrl+Backslash
    case 0x1D: return KeyWord{0x1B1D};  // Ctrl+]
    case 0x1E: return KeyWord{0x071E};  // Ctrl+6
    case 0x1F: return KeyWord{0x0C1F};  // Ctrl+-
    case 0x7F: return KeyWord{0x0E08};  // the terminal's Backspace
    default: break;
  }
  if (ch < 0x20)
    return MakeKeyWord(static_cast<uint8_t>(ch), LetterScan(ch + 0x60));
  if (ch < 0x7F)
    return MakeKeyWord(static_cast<uint8_t>(ch),
                       kPrintableScan[static_cast<size_t>(ch - 0x20)]);
  // Typed characters beyond ASCII come with scan code 0, as those entered
  // with Alt and the keypad digits did.
  const std::optional<uint8_t> code = Cp437FromTyped(ch);
  if (!code) return std::nullopt;
  return MakeKeyWord(*code, 0);
}

std::optional<KeyWord> AltCharKeyWord(char32_t ch) {
  switch (ch) {
    case 0x08:
    case 0x7F: return KeyWord{0x0E00};
    case 0x09: return KeyWord{0xA500};
    case 0x0D: return KeyWord{0x1C00};
    case 0x1B: return KeyWord{0x0100};
    case ' ': return KeyWord{0x3920};
    default: break;
  }
  if (ch >= 0x01 && ch <= 0x1A) return MakeKeyWord(0, LetterScan(ch + 0x60));
  if (ch < 0x21 || ch > 0x7E) return std::nullopt;
  if (IsLetter(ch)) return MakeKeyWord(0, LetterScan(ch));
  const uint8_t scan = kPrintableScan[static_cast<size_t>(ch - 0x20)];
  // The digit row (1-9, 0, -, =) has its own run of Alt codes.
  if (scan >= 0x02 && scan <= 0x0D)
    return MakeKeyWord(0, static_cast<uint8_t>(0x78 + scan - 0x02));
  return MakeKeyWord(0, scan);
}

std::optional<TermKey> KeyForCapability(std::string_view name,
                                        std::string_view sequence) {
  for (const NamedCapability& fixed : kFixedCapabilities)
    if (fixed.name == name) return fixed.key;
  for (const KeypadCapability& pad : kKeypadCapabilities)
    if (pad.name == name)
      return TermKey{sequence.starts_with("\x1bO") ? pad.digit : pad.editing};
  if (name.starts_with("kf")) {
    const std::optional<int> n = WholeNumber(name.substr(2));
    if (!n || *n < 1 || *n > kFunctionCapabilities) return std::nullopt;
    // kf13-kf24 are F1-F12 with Shift, then Ctrl, Ctrl+Shift, Alt and
    // Alt+Shift, twelve each.
    static constexpr uint8_t kGroups[] = {0, kShift, kCtrl, kCtrl | kShift,
                                          kAlt, kAlt | kShift};
    const int group = (*n - 1) / 12;
    const int key = (*n - 1) % 12;
    return TermKey{static_cast<PcKey>(static_cast<int>(PcKey::kF1) + key),
                   kGroups[group]};
  }
  for (const ModifiedFamily& family : kModifiedFamilies) {
    if (!name.starts_with(family.stem)) continue;
    const std::optional<int> parameter =
        WholeNumber(name.substr(family.stem.size()));
    if (parameter && *parameter >= 2 && *parameter <= 8)
      return TermKey{family.key, static_cast<uint8_t>(*parameter - 1)};
  }
  return std::nullopt;
}

std::span<const std::string_view> KeyCapabilityNames() {
  static const std::vector<std::string> names = MakeCapabilityNames();
  static const std::vector<std::string_view> views(names.begin(), names.end());
  return views;
}

std::optional<char32_t> Utf8Assembler::Byte(uint8_t byte) {
  if (needed_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      partial_ = partial_ << 6 | (byte & 0x3Fu);
      if (--needed_ > 0) return std::nullopt;
      if (partial_ < minimum_ || partial_ > 0x10FFFF ||
          (partial_ >= 0xD800 && partial_ <= 0xDFFF))
        return std::nullopt;
      return partial_;
    }
    // Cut short: the sequence is dropped and this byte starts afresh.
    needed_ = 0;
  }
  if (byte < 0x80) return byte;
  if ((byte & 0xE0) == 0xC0) {
    partial_ = byte & 0x1Fu, needed_ = 1, minimum_ = 0x80;
  } else if ((byte & 0xF0) == 0xE0) {
    partial_ = byte & 0x0Fu, needed_ = 2, minimum_ = 0x800;
  } else if ((byte & 0xF8) == 0xF0) {
    partial_ = byte & 0x07u, needed_ = 3, minimum_ = 0x10000;
  }
  return std::nullopt;
}

void KeyDecoder::Push(std::optional<KeyWord> word) {
  if (word && words_.size() < kTypeAheadLimit) words_.push_back(*word);
}

bool KeyDecoder::Take(KeyWord& key) {
  if (words_.empty()) return false;
  key = words_.front();
  words_.pop_front();
  return true;
}

void KeyDecoder::PushNamed(PcKey key, unsigned modifiers) {
  if (alt_) modifiers |= kAlt;
  Push(PcKeyWord(TermKey{key, static_cast<uint8_t>(modifiers & 0x0F)}));
}

void KeyDecoder::StartSequence(State state, char introducer, int64_t now_ns) {
  state_ = state;
  introducer_ = introducer;
  sequence_length_ = 0;
  private_ = false;
  parameters_.clear();
  deadline_ns_ = now_ns + kSequenceGapNs;
}

void KeyDecoder::Ground(char32_t ch, int64_t now_ns) {
  state_ = State::kGround;
  alt_ = false;
  switch (ch) {
    case kEsc:
      state_ = State::kEscape;
      deadline_ns_ = now_ns + kEscDelayNs;
      return;
    // The 8-bit forms of the introducers.
    case 0x9B: StartSequence(State::kCsi, 0, now_ns); return;
    case 0x8F: StartSequence(State::kSs3, 0, now_ns); return;
    case 0x90:
    case 0x98:
    case 0x9D:
    case 0x9E:
    case 0x9F: StartSequence(State::kString, 0, now_ns); return;
    default: break;
  }
  if (ch >= 0x80 && ch <= 0x9F) return;  // other C1 controls are no keys
  Push(CharKeyWord(ch));
}

void KeyDecoder::Character(char32_t ch, int64_t now_ns) {
  switch (state_) {
    case State::kGround:
      Ground(ch, now_ns);
      return;

    case State::kEscape:
      if (ch == kEsc) {
        // ESC ESC is Alt with Esc, or Alt in front of a sequence; a third
        // ESC settles it as Alt+Esc and starts again.
        if (alt_) Push(AltCharKeyWord(kEsc));
        alt_ = !alt_;
        deadline_ns_ = now_ns + kEscDelayNs;
        return;
      }
      switch (ch) {
        case '[': StartSequence(State::kCsi, '[', now_ns); return;
        case 'O': StartSequence(State::kSs3, 'O', now_ns); return;
        case ']':
        case 'P':
        case '_':
        case '^':
        case 'X':
          StartSequence(State::kString, static_cast<char>(ch), now_ns);
          return;
        default:
          break;
      }
      if (alt_) Push(AltCharKeyWord(kEsc));
      state_ = State::kGround;
      alt_ = false;
      Push(AltCharKeyWord(ch));
      return;

    case State::kCsi:
      if (ch >= 0x20 && ch <= 0x7E) {
        deadline_ns_ = now_ns + kSequenceGapNs;
        ++sequence_length_;
        if (ch >= 0x40) {
          DispatchCsi(ch);
        } else if (ch >= 0x30) {
          if (ch >= 0x3C) private_ = true;
          // An endless sequence is still read to its end, but no key has
          // parameters that long.
          if (parameters_.size() < kMaxParameters)
            parameters_.push_back(static_cast<char>(ch));
          else
            private_ = true;
        } else {
          private_ = true;  // an intermediate byte: no key has one
        }
        return;
      }
      break;

    case State::kSs3:
      if (ch >= 0x20 && ch <= 0x7E) {
        deadline_ns_ = now_ns + kSequenceGapNs;
        ++sequence_length_;
        if (ch >= 0x30 && ch <= 0x3F) {
          if (parameters_.size() < kMaxParameters)
            parameters_.push_back(static_cast<char>(ch));
        } else {
          DispatchSs3(ch);
        }
        return;
      }
      break;

    case State::kString:
      deadline_ns_ = now_ns + kSequenceGapNs;
      ++sequence_length_;
      if (ch == 0x07 || ch == 0x9C || ch == 0x18 || ch == 0x1A) {
        state_ = State::kGround;
        alt_ = false;
      } else if (ch == kEsc) {
        state_ = State::kStringEscape;
      }
      return;

    case State::kStringEscape:
      if (ch == '\\') {
        state_ = State::kGround;
        alt_ = false;
        return;
      }
      // The ESC began something new rather than ending the string.
      state_ = State::kEscape;
      alt_ = false;
      deadline_ns_ = now_ns + kEscDelayNs;
      Character(ch, now_ns);
      return;

    case State::kLinuxFunction:
      if (ch >= 0x20 && ch <= 0x7E) {
        state_ = State::kGround;
        if (ch >= 'A' && ch <= 'E')
          PushNamed(static_cast<PcKey>(static_cast<int>(PcKey::kF1) + (ch - 'A')), 0);
        alt_ = false;
        return;
      }
      break;

    case State::kMouse:
      if (ch != kEsc) {
        deadline_ns_ = now_ns + kSequenceGapNs;
        if (--mouse_bytes_left_ == 0) {
          state_ = State::kGround;
          alt_ = false;
        }
        return;
      }
      break;
  }
  // A control or other character in the middle of a sequence: what came
  // before it is dropped, and the character counts on its own (CAN and SUB
  // only cancel).
  state_ = State::kGround;
  alt_ = false;
  if (ch == 0x18 || ch == 0x1A) return;
  Ground(ch, now_ns);
}

void KeyDecoder::Key(std::optional<TermKey> key, [[maybe_unused]] int64_t now_ns) {
  if (state_ == State::kEscape) {
    if (alt_) Push(AltCharKeyWord(kEsc));
    state_ = State::kGround;
    alt_ = false;
    if (key) {
      key->modifiers |= kAlt;
      Push(PcKeyWord(*key));
    }
    return;
  }
  // A recognised key cuts short any sequence of ours that was still open.
  state_ = State::kGround;
  alt_ = false;
  if (key) Push(PcKeyWord(*key));
}

int KeyDecoder::Parameter(size_t index, int fallback) const {
  std::string_view rest = parameters_;
  for (size_t i = 0; i < index; ++i) {
    const size_t semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) return fallback;
    rest.remove_prefix(semicolon + 1);
  }
  rest = rest.substr(0, rest.find(';'));
  rest = rest.substr(0, rest.find(':'));  // sub-parameters do not matter
  if (rest.size() > 6) return fallback;
  return WholeNumber(rest).value_or(fallback);
}

void KeyDecoder::DispatchCsi(char32_t final_char) {
  state_ = State::kGround;
  const bool alt = alt_;
  alt_ = false;
  if (private_) return;  // mouse reports in SGR form, answers to queries
  auto named = [&](PcKey key, int modifiers) {
    alt_ = alt;
    PushNamed(key, static_cast<unsigned>(modifiers));
    alt_ = false;
  };
  // The modifier parameter is 1 + the modifier bits; absent means none.
  const int modifiers = Parameter(1, 1) - 1;
  switch (final_char) {
    case 'A': named(PcKey::kUp, modifiers); return;
    case 'B': named(PcKey::kDown, modifiers); return;
    case 'C': named(PcKey::kRight, modifiers); return;
    case 'D': named(PcKey::kLeft, modifiers); return;
    case 'E': named(PcKey::kCenter, modifiers); return;
    case 'F': named(PcKey::kEnd, modifiers); return;
    case 'G': named(PcKey::kCenter, modifiers); return;  // the Linux console
    case 'H': named(PcKey::kHome, modifiers); return;
    case 'P': named(PcKey::kF1, modifiers); return;
    case 'Q': named(PcKey::kF2, modifiers); return;
    case 'R': named(PcKey::kF3, modifiers); return;
    case 'S': named(PcKey::kF4, modifiers); return;
    case 'Z': named(PcKey::kBackTab, modifiers); return;
    // rxvt's Shift with the arrows.
    case 'a': named(PcKey::kUp, kShift); return;
    case 'b': named(PcKey::kDown, kShift); return;
    case 'c': named(PcKey::kRight, kShift); return;
    case 'd': named(PcKey::kLeft, kShift); return;
    case 'M':
      // The old mouse report: three raw bytes follow.
      if (parameters_.empty()) {
        state_ = State::kMouse;
        mouse_bytes_left_ = 3;
      }
      return;
    case '[':
      if (parameters_.empty()) state_ = State::kLinuxFunction;
      return;
    case 'u':
    case '~':
      break;
    default:
      return;  // focus reports and everything else that is no key
  }
  const int code = Parameter(0, 0);
  if (final_char == 'u' || code == 27) {
    // A character with modifiers, as terminals report keys that have no
    // sequence of their own: CSI code ; modifiers u, CSI 27 ; modifiers ;
    // code ~.
    const int ch = final_char == 'u' ? code : Parameter(2, 0);
    const int mods = (final_char == 'u' ? modifiers : Parameter(1, 1) - 1) |
                     (alt ? kAlt : 0);
    if (ch <= 0 || ch > 0x10FFFF) return;
    const auto c = static_cast<char32_t>(ch);
    if (mods & (kAlt | kMeta)) {
      Push(AltCharKeyWord(c));
    } else if (mods & kCtrl) {
      if (IsLetter(c)) Push(CharKeyWord(c & 0x1Fu));
      else if (c == 0x09) Push(KeyWord{0x9400});
      else if (c == 0x0D) Push(KeyWord{0x1C0A});
      else if (c == 0x7F || c == 0x08) Push(KeyWord{0x0E7F});
      else if (c == ' ' || c == '2' || c == '@') Push(CharKeyWord(0));
      else Push(CharKeyWord(c));
    } else if (c == 0x09 && (mods & kShift)) {
      Push(KeyWord{0x0F00});
    } else {
      Push(CharKeyWord((mods & kShift) && c >= 'a' && c <= 'z' ? c - 0x20 : c));
    }
    return;
  }
  if (final_char != '~') return;
  // The VT220 numbering that xterm, the Linux console and tmux share; the
  // console's F13-F20 are F1-F8 with Shift.
  struct Tilde {
    int code;
    PcKey key;
    int extra;
  };
  static constexpr Tilde kTilde[] = {
      {1, PcKey::kHome, 0},   {2, PcKey::kIns, 0},    {3, PcKey::kDel, 0},
      {4, PcKey::kEnd, 0},    {5, PcKey::kPgUp, 0},   {6, PcKey::kPgDn, 0},
      {7, PcKey::kHome, 0},   {8, PcKey::kEnd, 0},    {11, PcKey::kF1, 0},
      {12, PcKey::kF2, 0},    {13, PcKey::kF3, 0},    {14, PcKey::kF4, 0},
      {15, PcKey::kF5, 0},    {17, PcKey::kF6, 0},    {18, PcKey::kF7, 0},
      {19, PcKey::kF8, 0},    {20, PcKey::kF9, 0},    {21, PcKey::kF10, 0},
      {23, PcKey::kF11, 0},   {24, PcKey::kF12, 0},   {25, PcKey::kF1, kShift},
      {26, PcKey::kF2, kShift}, {28, PcKey::kF3, kShift}, {29, PcKey::kF4, kShift},
      {31, PcKey::kF5, kShift}, {32, PcKey::kF6, kShift}, {33, PcKey::kF7, kShift},
      {34, PcKey::kF8, kShift},
  };
  for (const Tilde& t : kTilde)
    if (t.code == code) named(t.key, modifiers | t.extra);
}

void KeyDecoder::DispatchSs3(char32_t final_char) {
  state_ = State::kGround;
  int modifiers = 0;
  if (!parameters_.empty()) {
    // ESC O 5 A and ESC O 1 ; 5 A both carry the modifiers last.
    const size_t semicolon = parameters_.rfind(';');
    const std::string_view last =
        std::string_view(parameters_).substr(semicolon == std::string::npos ? 0 : semicolon + 1);
    modifiers = WholeNumber(last).value_or(1) - 1;
  }
  switch (final_char) {
    case 'A': PushNamed(PcKey::kUp, modifiers); break;
    case 'B': PushNamed(PcKey::kDown, modifiers); break;
    case 'C': PushNamed(PcKey::kRight, modifiers); break;
    case 'D': PushNamed(PcKey::kLeft, modifiers); break;
    case 'E': PushNamed(PcKey::kCenter, modifiers); break;
    case 'F': PushNamed(PcKey::kEnd, modifiers); break;
    case 'H': PushNamed(PcKey::kHome, modifiers); break;
    case 'P': PushNamed(PcKey::kF1, modifiers); break;
    case 'Q': PushNamed(PcKey::kF2, modifiers); break;
    case 'R': PushNamed(PcKey::kF3, modifiers); break;
    case 'S': PushNamed(PcKey::kF4, modifiers); break;
    // rxvt's Ctrl with the arrows.
    case 'a': PushNamed(PcKey::kUp, kCtrl); break;
    case 'b': PushNamed(PcKey::kDown, kCtrl); break;
    case 'c': PushNamed(PcKey::kRight, kCtrl); break;
    case 'd': PushNamed(PcKey::kLeft, kCtrl); break;
    // The keypad in application mode.
    case 'M': PushNamed(PcKey::kEnter, 0); break;
    case 'X': PushNamed(PcKey::kPadEqual, 0); break;
    case 'j': PushNamed(PcKey::kPadStar, 0); break;
    case 'k': PushNamed(PcKey::kPadPlus, 0); break;
    case 'l': PushNamed(PcKey::kPadComma, 0); break;
    case 'm': PushNamed(PcKey::kPadMinus, 0); break;
    case 'n': PushNamed(PcKey::kPadPoint, 0); break;
    case 'o': PushNamed(PcKey::kPadSlash, 0); break;
    case ' ': Push(CharKeyWord(' ')); break;
    case 'I': Push(CharKeyWord(0x09)); break;
    default:
      if (final_char >= 'p' && final_char <= 'y')
        PushNamed(static_cast<PcKey>(static_cast<int>(PcKey::kPad0) +
                                     static_cast<int>(final_char - 'p')),
                  0);
      break;
  }
  alt_ = false;
}

std::optional<int64_t> KeyDecoder::Deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  return deadline_ns_;
}

void KeyDecoder::Expire(int64_t now_ns) {
  if (state_ == State::kGround || now_ns < deadline_ns_) return;
  const State state = state_;
  const bool alt = alt_;
  state_ = State::kGround;
  alt_ = false;
  switch (state) {
    case State::kEscape:
      Push(alt ? AltCharKeyWord(kEsc) : CharKeyWord(kEsc));
      return;
    case State::kCsi:
    case State::kSs3:
    case State::kString:
      // Nothing came after the introducer: it was Alt with that key.
      if (sequence_length_ == 0) Push(AltCharKeyWord(static_cast<char32_t>(introducer_)));
      return;
    default:
      return;  // a broken sequence is dropped
  }
}

}  // namespace vormak::platform
