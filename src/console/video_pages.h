// The display pages of the colour adapter. Page 0 is the screen the host
// shows; pages 1 to 15 exist but are never shown (the lock draws only on page
// 0). Only the page number modulo 16 matters.
#pragma once

#include "platform/grid.h"

namespace vormak {

struct Console;

platform::Grid& VideoPage(Console& console, int page);
// Blanks the hidden pages (program start).
void ResetVideoPages(Console& console);

}  // namespace vormak
