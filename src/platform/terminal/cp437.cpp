#include "platform/terminal/cp437.h"

#include <array>

namespace vormak::platform {

namespace {

// Eight codes per line.
// clang-format off
constexpr std::array<char32_t, 256> kGlyphs = {
    // 00h-1Fh: the PC shows these control codes as pictures; code 0 is a
    // blank cell.
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•',
    U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨',
    U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'',
    U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7',
    U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G',
    U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W',
    U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g',
    U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w',
    // 7Fh is the little house, not DEL.
    U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç',
    U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù',
    U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º',
    U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖',
    U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟',
    U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫',
    U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ',
    U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    // FFh is the PC's non-breaking blank.
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈',
    U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};
// clang-format on

// The same codes as stand-ins, two lines of the table above to a line;
// every entry is printable ASCII.
// clang-format off
constexpr char kAscii[257] =
    " oOv+**."  "#o#mfdd*"
    "><|!PS_|"  "^v><L-^v"
    " !\"#$%&'" "()*+,-./"
    "01234567"  "89:;<=>?"
    "@ABCDEFG"  "HIJKLMNO"
    "PQRSTUVW"  "XYZ[\\]^_"
    "`abcdefg"  "hijklmno"
    "pqrstuvw"  "xyz{|}~^"
    "Cueaaaac"  "eeeiiiAA"
    "EaAooouu"  "yOUcLYPf"
    "aiounNao"  "?--24!<>"
    ".:#|++++"  "++|+++++"
    "++++-+++"  "+++++=++"
    "++++++++"  "+++#_[]\""
    "aBGpSsut"  "FTOd8fen"
    "=+><()/~"  "o..vn2* ";
// clang-format on
static_assert(sizeof kAscii == 257);

}  // namespace

char32_t Cp437Glyph(uint8_t code) { return kGlyphs[code]; }

char Cp437Ascii(uint8_t code) { return kAscii[code]; }

std::optional<uint8_t> Cp437FromTyped(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<uint8_t>(ch);
  // Only the upper half is typed as characters; the pictures of the control
  // codes and of 7Fh stand for keys that are typed otherwise.
  for (int code = 0x80; code <= 0xFF; ++code)
    if (kGlyphs[code] == ch) return static_cast<uint8_t>(code);
  return std::nullopt;
}

}  // namespace vormak::platform
