// How many colours the terminal shows and how the PC's sixteen are shown
// with them: chosen once at start from the terminal's description and the
// environment.
//
// With 24-bit colour every PC colour is its own RGB value; with 256 colours
// it is the nearest entry of the 6x6x6 cube and the grey ramp; with 16 it is
// the ANSI colour of the same name, whose look is the terminal's palette (the
// Linux console's default palette is the PC's). At 256 and 24-bit colour a
// bright foreground is its own colour and never bold, since xterm and others
// brighten bold text once more.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vormak::platform {

enum class Colours {
  kTrueColour,  // 24-bit RGB
  k256,         // the 256-colour palette, entries 16-255
  kSixteen,     // 16 foregrounds on 8 backgrounds
  kEight,       // 8 on 8; a bright foreground is bold
  kNone,        // reverse video and bold stand in
};

// Where the description has no colour strings for the depth in use, the
// writer sends the standard SGR forms itself (38;2;r;g;b, 38;5;n, 3n/9n).
struct ColourDepth {
  Colours colours = Colours::kNone;
  bool own_sequences = false;
};

// What the choice looks at.
struct ColourFacts {
  int colors = -1;             // the description's colour count
  bool setaf = false;          // setaf and setab, ANSI numbered
  bool setf = false;           // only setf and setb, PC numbered
  bool rgb = false;            // RGB: setaf and setab take r<<16|g<<8|b
  bool tc = false;             // Tc: the terminal takes 38;2;r;g;b
  std::string colorterm = {};  // COLORTERM
  std::string forced = {};     // VORMAK_COLORS: 16, 256 or truecolor
};

ColourDepth ChooseColourDepth(const ColourFacts& facts);

// The PC's sixteen colours as 0xRRGGBB.
inline constexpr std::array<uint32_t, 16> kPcRgb = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The 256-colour entry (16-255) nearest to each PC colour by the least sum
// of squared RGB differences; the lower entry on a tie.
const std::array<int, 16>& PcColoursIn256();

}  // namespace vormak::platform
