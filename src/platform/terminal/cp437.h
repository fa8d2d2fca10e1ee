// Code page 437, the PC's character set, as a terminal can show and type it.
//
// Every code 0 to 255 has a glyph on the PC, the control codes and 7Fh
// included; the grid keeps the codes and the terminal layer turns each into
// the Unicode character of that glyph (a UTF-8 terminal) or into a readable
// ASCII stand-in (any other terminal). Typed characters go the other way.
#pragma once

#include <cstdint>
#include <optional>

namespace vormak::platform {

// The glyph of a code as Unicode. Code 0 shows as a blank, as it does on the
// PC's screen.
char32_t Cp437Glyph(uint8_t code);

// A printable ASCII character that stands for the glyph where the terminal
// cannot show Unicode: box lines become - | + =, shades and blocks #, accented
// letters their base letter.
char Cp437Ascii(uint8_t code);

// The code whose glyph is ch, for a character typed at the keyboard: ASCII
// as itself, the letters and signs of codes 80h to FFh from their Unicode
// form; nullopt for a character the PC cannot type.
std::optional<uint8_t> Cp437FromTyped(char32_t ch);

}  // namespace vormak::platform
