#include "platform/terminal/cp437.h"

#include <clocale>
#include <cwchar>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace vormak::platform {
namespace {

TEST(Cp437, ShowsThePcGlyphs) {
  struct Case {
    uint8_t code;
    char32_t glyph;
    char ascii;
  };
  const Case cases[] = {
      {0x00, U' ', ' '},      {0x01, U'☺', 'o'}, {0x08, U'◘', '#'}, {0x1F, U'▼', 'v'},
      {'A', U'A', 'A'},       {0x7F, U'⌂', '^'}, {0x82, U'é', 'e'}, {0xB0, U'░', '.'},
      {0xB3, U'│', '|'},      {0xC4, U'─', '-'}, {0xC9, U'╔', '+'}, {0xCD, U'═', '='},
      {0xDB, U'█', '#'},      {0xDF, U'▀', '"'}, {0xE0, U'α', 'a'}, {0xFE, U'■', '*'},
      {0xFF, U'\u00A0', ' '},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437Glyph(c.code), c.glyph) << int{c.code};
    EXPECT_EQ(Cp437Ascii(c.code), c.ascii) << int{c.code};
  }
}

TEST(Cp437, EveryGlyphIsItsOwnAndOneCellWide) {
  // A glyph twice, or one that is wide or of no width, would shift every
  // cell after it on its row.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    const char32_t glyph = Cp437Glyph(static_cast<uint8_t>(code));
    if (code != 0) {
      EXPECT_TRUE(seen.insert(glyph).second) << code;
    }
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(glyph)), 1) << code;
    const char ascii = Cp437Ascii(static_cast<uint8_t>(code));
    EXPECT_TRUE(ascii >= ' ' && ascii <= '~') << code;
  }
}

TEST(Cp437, TypedCharactersComeBackAsTheirCodes) {
  for (int code = 0x20; code < 0x7F; ++code)
    EXPECT_EQ(Cp437FromTyped(static_cast<char32_t>(code)), code);
  for (int code = 0x80; code <= 0xFF; ++code)
    EXPECT_EQ(Cp437FromTyped(Cp437Glyph(static_cast<uint8_t>(code))), code);
  // The pictures of the control codes are not typed; neither is what the PC
  // has no code for.
  EXPECT_EQ(Cp437FromTyped(U'☺'), std::nullopt);
  EXPECT_EQ(Cp437FromTyped(U'€'), std::nullopt);
}

}  // namespace
}  // namespace vormak::platform
