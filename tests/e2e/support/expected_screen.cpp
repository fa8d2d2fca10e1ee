#include "e2e/support/expected_screen.h"

#include <algorithm>

#include <fstream>
#include <sstream>

namespace vormak::e2e {

namespace {

struct Golden {
  std::vector<std::u32string> text;  // 25 rows of 80 characters
  std::vector<std::string> attrs;    // 25 rows of 160 hex digits
};

std::u32string DecodeUtf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t ch = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < s.size(); ++k)
      ch = ch << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += ch;
    i += 1 + extra;
  }
  return out;
}

const Golden& LoadGolden() {
  static const Golden golden = [] {
    Golden g;
    std::ifstream in(std::string(VORMAK_SOURCE_DIR) + "/tests/golden/start_screen.txt");
    std::string line;
    for (int row = 0; row < 25 && std::getline(in, line); ++row) g.text.push_back(DecodeUtf8(line));
    for (int row = 0; row < 25 && std::getline(in, line); ++row) g.attrs.push_back(line);
    return g;
  }();
  return golden;
}

// The terminal's palette number of a PC colour: the same eight colours in
// another order, the bright half eight further on.
int AnsiOf(int pc) {
  static constexpr int kOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kOrder[pc & 7] + (pc & 8);
}

// The PC's colours as 0xRRGGBB, as its colour adapters showed them.
constexpr int kPcRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                            0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                            0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

}  // namespace

std::string StartScreenDifference(const TerminalSession& session, const std::set<int>& skip,
                                  ShownColours colours) {
  const Golden& golden = LoadGolden();
  if (golden.text.size() != 25 || golden.attrs.size() != 25) return "golden screen unreadable";
  std::ostringstream out;
  int shown = 0;
  // A terminal smaller than the screen is compared where it has cells.
  for (int row = 1; row <= std::min(25, session.rows()); ++row) {
    if (skip.contains(row)) continue;
    // The statistics window's values after each label's colon are the
    // machine's own (ports, BIOS date), not the fake machine's.
    int facts_from = 81;
    for (int col = 50; col <= 77; ++col)
      if (col - 1 < static_cast<int>(golden.text[row - 1].size()) &&
          golden.text[row - 1][col - 1] == U':') {
        facts_from = col + 1;
        break;
      }
    for (int col = 1; col <= std::min(80, session.cols()); ++col) {
      if (col >= facts_from && col <= 77) continue;
      const ScreenCell cell = session.Cell(row, col);
      const char32_t want = col - 1 < static_cast<int>(golden.text[row - 1].size())
                                ? golden.text[row - 1][col - 1]
                                : U' ';
      const int attr = std::stoi(golden.attrs[row - 1].substr((col - 1) * 2, 2), nullptr, 16);
      const bool rgb = colours == ShownColours::kPcRgb;
      const int fg = rgb ? kPcRgb[attr & 15] : AnsiOf(attr & 15);
      const int bg = rgb ? kPcRgb[attr >> 4 & 7] : AnsiOf(attr >> 4 & 7);
      const int shown_fg = rgb ? cell.fg_rgb : cell.fg;
      const int shown_bg = rgb ? cell.bg_rgb : cell.bg;
      // A bright foreground may come as bold over its dark colour, but never
      // in RGB, where it is its own colour.
      const bool fg_ok = shown_fg == fg || (!rgb && cell.bold && cell.fg == fg - 8);
      if (cell.ch == want && fg_ok && shown_bg == bg && !(rgb && cell.bold)) continue;
      if (shown++ < 8)
        out << "row " << row << " col " << col << ": want U+" << std::hex
            << static_cast<unsigned>(want) << " " << fg << "/" << bg << ", shown U+"
            << static_cast<unsigned>(cell.ch) << " " << shown_fg << "/" << shown_bg
            << (cell.bold ? " bold" : "") << std::dec << "\n";
    }
  }
  if (shown > 8) out << "... " << shown << " cells differ\n";
  return out.str();
}

// A /proc file read whole; empty when the process is gone, including when it
// goes while the file is read (the read then fails, which the stream library
// reports by throwing).
std::string ReadProcFile(const std::string& path) {
  try {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};
  }
}

pid_t FirstChildOf(pid_t pid) {
  const std::string children =
      ReadProcFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  for (char c : children) {
    if (c < '0' || c > '9') break;
    child = child * 10 + (c - '0');
  }
  return child;
}

char ProcessState(pid_t pid) {
  const std::string text = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 >= text.size()) return 0;
  return text[close_paren + 2];
}

}  // namespace vormak::e2e
