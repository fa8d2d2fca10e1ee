// DrawWindow: a framed window written straight into the screen cells, with an
// optional title in its top border, a shadow to its lower left and an
// exploding opening. It never uses or moves the console's cursor and colours.
#pragma once

#include <cstdint>

#include "console/texts.h"

namespace vormak {

struct Console;

// Drawn on the console's video page, paced by its host's clock. Every argument but the console by
// reference, only the low 8 bits of each integer read. left/top/right/bottom give the interior; the
// border lies one cell outside. effects: bit 0 exploding opening, a value above 1 a shadow.
void DrawWindow(Console& console, const int16_t& left, const int16_t& top, const int16_t& right,
                const int16_t& bottom, const Text& title, const int16_t& borderStyle,
                const int16_t& effects, const int16_t& foreground, const int16_t& background,
                const int16_t& page);

// Pacing of the opening: one colour-adapter scan line per cell written.
inline constexpr int64_t kWindowNsPerCell = 64'000;

}  // namespace vormak
