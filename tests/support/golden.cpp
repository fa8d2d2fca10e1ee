/*
 * Turns a screen into text and holds it against a stored file. CompareWithGolden gets the text
 * from ScreenText, then either stores it or compares it as one string. Lines cuts both texts up
 * only once they are known to differ, to build the report.
 */
#include "support/golden.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/terminal/cp437.h"
#include "platform/utf8.h"

namespace vormak::testing {

namespace {

// The newline that ends a text adds no empty entry: "a\nb\n" gives two lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::string ScreenText(const platform::Grid& grid) {
  std::string out;
  for (int r = 1; r <= platform::kRows; ++r) {
    for (int c = 1; c <= platform::kCols; ++c) {
      const uint8_t ch = grid.at(r, c).ch;
      // Code 0 shows as a blank on every display.
      platform::AppendUtf8(out, ch == 0 ? U' ' : platform::Cp437Glyph(ch));
    }
    out += '\n';
  }
  for (int r = 1; r <= platform::kRows; ++r) {
    // Room for two digits and the closing zero. Attribute 7 becomes "07", so column c stands at
    // characters 2c-1 and 2c of its line.
    char hex[3];
    for (int c = 1; c <= platform::kCols; ++c) {
      std::snprintf(hex, sizeof hex, "%02X", grid.at(r, c).attr);
      out += hex;
    }
    out += '\n';
  }
  return out;
}

std::string CompareWithGolden(const platform::Grid& grid, const std::string& name) {
  const std::string path = std::string(VORMAK_GOLDEN_DIR) + "/" + name;
  const std::string actual = ScreenText(grid);
  if (const char* update = std::getenv("VORMAK_UPDATE_GOLDEN");
      update != nullptr && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return {};
  }
  // A file that cannot be opened reads as empty text, so the report sets each screen line against
  // <missing>.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream expected;
  expected << in.rdbuf();
  if (expected.str() == actual) return {};
  const auto want = Lines(expected.str());
  const auto got = Lines(actual);
  std::string report = "screen differs from " + path + ":\n";
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string w = i < want.size() ? want[i] : "<missing>";
    const std::string g = i < got.size() ? got[i] : "<missing>";
    if (w != g)
      report +=
          "line " + std::to_string(i + 1) + "\n  expected: " + w + "\n  actual:   " + g + "\n";
  }
  return report;
}

}  // namespace vormak::testing
