#include "platform/terminal/key_words.h"

#include <array>
#include <iterator>

#include "platform/terminal/cp437.h"

namespace vormak::platform {

namespace {

// Scan codes of the US keyboard for the printable ASCII characters 20h-7Eh;
// a shifted character has the scan code of its key.
// clang-format off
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
// clang-format on

uint8_t LetterScan(char32_t letter) { return kPrintableScan[static_cast<size_t>(letter - 0x20)]; }

bool IsLetter(char32_t ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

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
// clang-format off
constexpr std::array<KeyWord, 17> kPadWords = {
    0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36, 0x4737, 0x4838,
    0x4939, 0x532E, 0x4E2B, 0x4A2D, 0x372A, 0x352F, 0x332C, 0x0D3D,
};
// clang-format on

struct NamedCapability {
  std::string_view name;
  TermKey key;
};

// clang-format off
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
// clang-format on

// The keypad's keys by position, as digits and as editing keys.
struct KeypadCapability {
  std::string_view name;
  PcKey digit;
  PcKey editing;
};
// clang-format off
constexpr KeypadCapability kKeypadCapabilities[] = {
    {"ka1", PcKey::kPad7, PcKey::kHome},  {"ka2", PcKey::kPad8, PcKey::kUp},
    {"ka3", PcKey::kPad9, PcKey::kPgUp},  {"kb1", PcKey::kPad4, PcKey::kLeft},
    {"kb2", PcKey::kPad5, PcKey::kCenter}, {"kb3", PcKey::kPad6, PcKey::kRight},
    {"kc1", PcKey::kPad1, PcKey::kEnd},   {"kc2", PcKey::kPad2, PcKey::kDown},
    {"kc3", PcKey::kPad3, PcKey::kPgDn},
};
// clang-format on

// The extended names of modified cursor and editing keys end in the
// terminal's modifier parameter 2-8: kUP5 is Ctrl+Up, kLFT3 Alt+Left.
struct ModifiedFamily {
  std::string_view stem;
  PcKey key;
};
// clang-format off
constexpr ModifiedFamily kModifiedFamilies[] = {
    {"kUP", PcKey::kUp},     {"kDN", PcKey::kDown},  {"kLFT", PcKey::kLeft},
    {"kRIT", PcKey::kRight}, {"kHOM", PcKey::kHome}, {"kEND", PcKey::kEnd},
    {"kPRV", PcKey::kPgUp},  {"kNXT", PcKey::kPgDn}, {"kIC", PcKey::kIns},
    {"kDC", PcKey::kDel},    {"kBEG", PcKey::kCenter},
};
// clang-format on

// Which introducers a final character names its key after: ESC [ (CSI),
// ESC O (SS3) or either. Most finals mean the same key after both; where
// they differ (rxvt's modified arrows) each introducer has its own row.
enum Introducers : uint8_t { kAfterCsi = 1, kAfterSs3 = 2, kAfterEither = kAfterCsi | kAfterSs3 };

// A key named by a sequence's final character; modifiers nullopt: those
// the sequence carries.
struct FinalKey {
  Introducers after;
  char32_t final;
  PcKey key;
  std::optional<uint8_t> modifiers;
};

// clang-format off
constexpr FinalKey kFinals[] = {
    {kAfterEither, 'A', PcKey::kUp, {}},
    {kAfterEither, 'B', PcKey::kDown, {}},
    {kAfterEither, 'C', PcKey::kRight, {}},
    {kAfterEither, 'D', PcKey::kLeft, {}},
    {kAfterEither, 'E', PcKey::kCenter, {}},
    {kAfterEither, 'F', PcKey::kEnd, {}},
    {kAfterCsi,    'G', PcKey::kCenter, {}},  // the Linux console
    {kAfterEither, 'H', PcKey::kHome, {}},
    {kAfterEither, 'P', PcKey::kF1, {}},
    {kAfterEither, 'Q', PcKey::kF2, {}},
    {kAfterEither, 'R', PcKey::kF3, {}},
    {kAfterEither, 'S', PcKey::kF4, {}},
    {kAfterCsi,    'Z', PcKey::kBackTab, {}},
    // rxvt's Shift with the arrows after CSI, its Ctrl with them after SS3.
    {kAfterCsi,    'a', PcKey::kUp, kShift},
    {kAfterCsi,    'b', PcKey::kDown, kShift},
    {kAfterCsi,    'c', PcKey::kRight, kShift},
    {kAfterCsi,    'd', PcKey::kLeft, kShift},
    {kAfterSs3,    'a', PcKey::kUp, kCtrl},
    {kAfterSs3,    'b', PcKey::kDown, kCtrl},
    {kAfterSs3,    'c', PcKey::kRight, kCtrl},
    {kAfterSs3,    'd', PcKey::kLeft, kCtrl},
    // The keypad in application mode.
    {kAfterSs3,    'M', PcKey::kEnter, 0},
    {kAfterSs3,    'X', PcKey::kPadEqual, 0},
    {kAfterSs3,    'j', PcKey::kPadStar, 0},
    {kAfterSs3,    'k', PcKey::kPadPlus, 0},
    {kAfterSs3,    'l', PcKey::kPadComma, 0},
    {kAfterSs3,    'm', PcKey::kPadMinus, 0},
    {kAfterSs3,    'n', PcKey::kPadPoint, 0},
    {kAfterSs3,    'o', PcKey::kPadSlash, 0},
    {kAfterSs3,    'p', PcKey::kPad0, 0},
    {kAfterSs3,    'q', PcKey::kPad1, 0},
    {kAfterSs3,    'r', PcKey::kPad2, 0},
    {kAfterSs3,    's', PcKey::kPad3, 0},
    {kAfterSs3,    't', PcKey::kPad4, 0},
    {kAfterSs3,    'u', PcKey::kPad5, 0},
    {kAfterSs3,    'v', PcKey::kPad6, 0},
    {kAfterSs3,    'w', PcKey::kPad7, 0},
    {kAfterSs3,    'x', PcKey::kPad8, 0},
    {kAfterSs3,    'y', PcKey::kPad9, 0},
};
// clang-format on

// The lookup takes the first row that fits: a final that two rows gave the
// same introducer would leave the second row dead.
constexpr bool EachFinalOnceAfterEachIntroducer() {
  for (size_t i = 0; i < std::size(kFinals); ++i)
    for (size_t j = i + 1; j < std::size(kFinals); ++j)
      if (kFinals[i].final == kFinals[j].final && (kFinals[i].after & kFinals[j].after) != 0)
        return false;
  return true;
}
static_assert(EachFinalOnceAfterEachIntroducer());

// The VT220 numbering of CSI code ~ that xterm, the Linux console and tmux
// share; the console's F13-F20 are F1-F8 with Shift.
struct TildeKey {
  int code;
  PcKey key;
  uint8_t extra;
};
// clang-format off
constexpr TildeKey kTildeKeys[] = {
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
// clang-format on

constexpr int kFunctionCapabilities = 63;

// Every name KeyForCapability knows, in order of preference, spelled out
// when the program is built: a fixed name, a keypad key, kf1-kf63, then
// each modified family with its parameters 2-8.
constexpr size_t kCapabilityCount = std::size(kFixedCapabilities) + std::size(kKeypadCapabilities) +
                                    kFunctionCapabilities + std::size(kModifiedFamilies) * 7;

struct CapabilityText {
  char text[8] = {};
  size_t size = 0;
};

constexpr std::array<CapabilityText, kCapabilityCount> kCapabilityTexts = [] {
  std::array<CapabilityText, kCapabilityCount> texts{};
  size_t next = 0;
  // stem, then number in decimal where it is above zero.
  const auto put = [&texts, &next](std::string_view stem, int number) {
    CapabilityText& name = texts[next++];
    for (const char c : stem) name.text[name.size++] = c;
    if (number >= 10) name.text[name.size++] = static_cast<char>('0' + number / 10);
    if (number > 0) name.text[name.size++] = static_cast<char>('0' + number % 10);
  };
  for (const NamedCapability& fixed : kFixedCapabilities) put(fixed.name, 0);
  for (const KeypadCapability& pad : kKeypadCapabilities) put(pad.name, 0);
  for (int n = 1; n <= kFunctionCapabilities; ++n) put("kf", n);
  for (const ModifiedFamily& family : kModifiedFamilies)
    for (int parameter = 2; parameter <= 8; ++parameter) put(family.stem, parameter);
  return texts;
}();

constexpr std::array<std::string_view, kCapabilityCount> kCapabilityNames = [] {
  std::array<std::string_view, kCapabilityCount> names{};
  for (size_t i = 0; i < kCapabilityCount; ++i)
    names[i] = std::string_view(kCapabilityTexts[i].text, kCapabilityTexts[i].size);
  return names;
}();

// A named key with an ESC before its sequence as Alt; modifiers as the
// terminal numbers them, where only the four bits mean anything.
std::optional<KeyWord> Named(PcKey key, unsigned modifiers, bool alt) {
  if (alt) modifiers |= kAlt;
  return PcKeyWord(TermKey{key, static_cast<uint8_t>(modifiers & 0x0F)});
}

std::optional<KeyWord> FinalKeyWord(Introducers introducer, const Sequence& sequence,
                                    int modifiers) {
  for (const FinalKey& entry : kFinals)
    if ((entry.after & introducer) != 0 && entry.final == sequence.final)
      return Named(entry.key, entry.modifiers ? *entry.modifiers : static_cast<unsigned>(modifiers),
                   sequence.escaped);
  return std::nullopt;
}

// A character with modifiers, as terminals report keys that have no
// sequence of their own.
std::optional<KeyWord> ModifiedCharKeyWord(int ch, int modifiers) {
  if (ch <= 0 || ch > 0x10FFFF) return std::nullopt;
  const auto c = static_cast<char32_t>(ch);
  if (modifiers & (kAlt | kMeta)) return AltCharKeyWord(c);
  if (modifiers & kCtrl) {
    if (IsLetter(c)) return CharKeyWord(c & 0x1Fu);
    if (c == 0x09) return KeyWord{0x9400};
    if (c == 0x0D) return KeyWord{0x1C0A};
    if (c == 0x7F || c == 0x08) return KeyWord{0x0E7F};
    if (c == ' ' || c == '2' || c == '@') return CharKeyWord(0);
    return CharKeyWord(c);
  }
  if (c == 0x09 && (modifiers & kShift)) return KeyWord{0x0F00};
  return CharKeyWord((modifiers & kShift) && c >= 'a' && c <= 'z' ? c - 0x20 : c);
}

std::optional<KeyWord> CsiKeyWord(const Sequence& sequence) {
  if (sequence.unusual) return std::nullopt;
  // The modifier parameter is 1 + the modifier bits; absent means none.
  const int modifiers = sequence.Parameter(1, 1) - 1;
  const int code = sequence.Parameter(0, 0);
  const int alt = sequence.escaped ? kAlt : 0;
  if (sequence.final == 'u') return ModifiedCharKeyWord(code, modifiers | alt);
  if (sequence.final != '~') return FinalKeyWord(kAfterCsi, sequence, modifiers);
  if (code == 27) return ModifiedCharKeyWord(sequence.Parameter(2, 0), modifiers | alt);
  for (const TildeKey& tilde : kTildeKeys)
    if (tilde.code == code)
      return Named(tilde.key, static_cast<unsigned>(modifiers | tilde.extra), sequence.escaped);
  return std::nullopt;
}

std::optional<KeyWord> Ss3KeyWord(const Sequence& sequence) {
  // Space and Tab on the keypad are the characters.
  if (sequence.final == ' ') return CharKeyWord(' ');
  if (sequence.final == 'I') return CharKeyWord(0x09);
  // ESC O 5 A and ESC O 1 ; 5 A both carry the modifiers last.
  return FinalKeyWord(kAfterSs3, sequence, sequence.LastParameter(1) - 1);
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
    case PcKey::kBackTab: return KeyWord{0x0F00};
    case PcKey::kBackspace: return KeyWord(alt ? 0x0E00 : ctrl ? 0x0E7F : 0x0E08);
    case PcKey::kEnter: return KeyWord(alt ? 0x1C00 : ctrl ? 0x1C0A : 0x1C0D);
    default: break;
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
  if (ch < 0x20) return MakeKeyWord(static_cast<uint8_t>(ch), LetterScan(ch + 0x60));
  if (ch < 0x7F)
    return MakeKeyWord(static_cast<uint8_t>(ch), kPrintableScan[static_cast<size_t>(ch - 0x20)]);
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
  if (scan >= 0x02 && scan <= 0x0D) return MakeKeyWord(0, static_cast<uint8_t>(0x78 + scan - 0x02));
  return MakeKeyWord(0, scan);
}

std::optional<KeyWord> SequenceKeyWord(const Sequence& sequence) {
  switch (sequence.kind) {
    case Sequence::Kind::kCharacter:
      return sequence.escaped ? AltCharKeyWord(sequence.final) : CharKeyWord(sequence.final);
    case Sequence::Kind::kCsi: return CsiKeyWord(sequence);
    case Sequence::Kind::kSs3: return Ss3KeyWord(sequence);
    case Sequence::Kind::kLinuxFunction:
      if (sequence.final < 'A' || sequence.final > 'E') return std::nullopt;
      return Named(static_cast<PcKey>(static_cast<int>(PcKey::kF1) + (sequence.final - 'A')), 0,
                   sequence.escaped);
  }
  return std::nullopt;
}

std::optional<TermKey> KeyForCapability(std::string_view name, std::string_view sequence) {
  for (const NamedCapability& fixed : kFixedCapabilities)
    if (fixed.name == name) return fixed.key;
  for (const KeypadCapability& pad : kKeypadCapabilities)
    if (pad.name == name) return TermKey{sequence.starts_with("\x1bO") ? pad.digit : pad.editing};
  if (name.starts_with("kf")) {
    const std::optional<int> n = WholeNumber(name.substr(2));
    if (!n || *n < 1 || *n > kFunctionCapabilities) return std::nullopt;
    // kf13-kf24 are F1-F12 with Shift, then Ctrl, Ctrl+Shift, Alt and
    // Alt+Shift, twelve each.
    static constexpr uint8_t kGroups[] = {0, kShift, kCtrl, kCtrl | kShift, kAlt, kAlt | kShift};
    const int group = (*n - 1) / 12;
    const int key = (*n - 1) % 12;
    return TermKey{static_cast<PcKey>(static_cast<int>(PcKey::kF1) + key), kGroups[group]};
  }
  for (const ModifiedFamily& family : kModifiedFamilies) {
    if (!name.starts_with(family.stem)) continue;
    const std::optional<int> parameter = WholeNumber(name.substr(family.stem.size()));
    if (parameter && *parameter >= 2 && *parameter <= 8)
      return TermKey{family.key, static_cast<uint8_t>(*parameter - 1)};
  }
  return std::nullopt;
}

std::span<const std::string_view> KeyCapabilityNames() { return kCapabilityNames; }

}  // namespace vormak::platform
