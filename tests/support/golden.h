// Golden screens: a grid as 25 lines of UTF-8 text (code page 437 glyphs)
// followed by 25 lines of attribute hex, compared with a file in
// tests/golden. VORMAK_UPDATE_GOLDEN=1 in the environment writes the file
// instead of comparing.
#pragma once

#include <string>

#include "platform/grid.h"

namespace vormak::testing {

std::string ScreenText(const platform::Grid& grid);
// Empty when the grid matches the golden file; otherwise the rows that
// differ, expected beside actual.
std::string CompareWithGolden(const platform::Grid& grid, const std::string& name);

}  // namespace vormak::testing
