#include "platform/terminal/colour_depth.h"

namespace vormak::platform {

namespace {

constexpr std::array<int, 6> kCubeLevels = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};

// The RGB value xterm gives entry 16-255: the cube, then 24 greys.
constexpr uint32_t EntryRgb(int entry) {
  if (entry >= 232) {
    const auto grey = static_cast<uint32_t>(8 + 10 * (entry - 232));
    return grey << 16 | grey << 8 | grey;
  }
  const int cube = entry - 16;
  return static_cast<uint32_t>(kCubeLevels[static_cast<size_t>(cube / 36)]) << 16 |
         static_cast<uint32_t>(kCubeLevels[static_cast<size_t>(cube / 6 % 6)]) << 8 |
         static_cast<uint32_t>(kCubeLevels[static_cast<size_t>(cube % 6)]);
}

constexpr int Distance(uint32_t a, uint32_t b) {
  int sum = 0;
  for (int shift : {16, 8, 0}) {
    const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
    sum += d * d;
  }
  return sum;
}

constexpr std::array<int, 16> MakeNearest() {
  std::array<int, 16> nearest{};
  for (size_t pc = 0; pc < kPcRgb.size(); ++pc) {
    int best = 16;
    for (int entry = 17; entry < 256; ++entry)
      if (Distance(EntryRgb(entry), kPcRgb[pc]) < Distance(EntryRgb(best), kPcRgb[pc]))
        best = entry;
    nearest[pc] = best;
  }
  return nearest;
}

constexpr std::array<int, 16> kNearest = MakeNearest();

bool SaysTrueColour(const std::string& colorterm) {
  return colorterm == "truecolor" || colorterm == "24bit";
}

}  // namespace

const std::array<int, 16>& PcColoursIn256() { return kNearest; }

ColourDepth ChooseColourDepth(const ColourFacts& f) {
  // A forced depth uses the description's strings only where they mean
  // that depth; otherwise the writer's own sequences.
  if (f.forced == "truecolor") return {Colours::kTrueColour, !(f.setaf && f.rgb)};
  if (f.forced == "256") return {Colours::k256, !(f.setaf && !f.rgb && f.colors >= 256)};
  if (f.forced == "16") return {Colours::kSixteen, !(f.setaf && !f.rgb && f.colors >= 16)};
  const bool any_colour = (f.setaf || f.setf) && f.colors >= 8;
  if (f.setaf && f.rgb) return {Colours::kTrueColour, false};
  // COLORTERM speaks for the terminal only where its description has
  // colours at all: a terminal described as having none is taken at its
  // word.
  if (any_colour && (f.tc || SaysTrueColour(f.colorterm))) return {Colours::kTrueColour, true};
  if (f.setaf && f.colors >= 256) return {Colours::k256, false};
  if (!any_colour) return {Colours::kNone, false};
  return {f.colors >= 16 ? Colours::kSixteen : Colours::kEight, false};
}

}  // namespace vormak::platform
