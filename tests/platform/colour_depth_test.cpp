// The colour depth a terminal gets, and the very bytes one small window
// costs at each depth, through terminal descriptions compiled for the test.
#include "platform/terminal/colour_depth.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/terminal/terminal_screen.h"
#include "support/pty_drain.h"
#include "support/temp_folder.h"

namespace vormak::platform {
namespace {

// Black, blue, green, cyan, red, magenta, brown, light grey, then the
// bright half, as entries of xterm's cube (16-231) and grey ramp (232-255).
TEST(ColourDepthTest, ThePcColoursIn256AreTheNearestEntries) {
  const std::array<int, 16> expected = {16,  19, 34, 37, 124, 127, 130, 248,
                                        240, 63, 83, 87, 203, 207, 227, 231};
  EXPECT_EQ(PcColoursIn256(), expected);
}

TEST(ColourDepthTest, TheDescriptionAndTheEnvironmentChooseTheDepth) {
  using enum Colours;
  const struct {
    const char* name;
    ColourFacts facts;
    ColourDepth depth;
  } cases[] = {
      {"linux", {.colors = 8, .setaf = true}, {kEight, false}},
      {"xterm-16color", {.colors = 16, .setaf = true}, {kSixteen, false}},
      {"xterm-256color", {.colors = 256, .setaf = true}, {k256, false}},
      {"xterm-256color, COLORTERM=truecolor",
       {.colors = 256, .setaf = true, .colorterm = "truecolor"},
       {kTrueColour, true}},
      {"xterm, COLORTERM=24bit",
       {.colors = 8, .setaf = true, .colorterm = "24bit"},
       {kTrueColour, true}},
      {"COLORTERM=yes is no promise",
       {.colors = 256, .setaf = true, .colorterm = "yes"},
       {k256, false}},
      {"xterm-direct (RGB)",
       {.colors = 0x1000000, .setaf = true, .rgb = true},
       {kTrueColour, false}},
      {"Tc", {.colors = 256, .setaf = true, .tc = true}, {kTrueColour, true}},
      {"vt100 with COLORTERM", {.colors = -1, .colorterm = "truecolor"}, {kNone, false}},
      {"setf only", {.colors = 8, .setf = true}, {kEight, false}},
      {"forced 16 on xterm-256color",
       {.colors = 256, .setaf = true, .forced = "16"},
       {kSixteen, false}},
      {"forced 16 on xterm-direct",
       {.colors = 0x1000000, .setaf = true, .rgb = true, .forced = "16"},
       {kSixteen, true}},
      {"forced 16 on linux", {.colors = 8, .setaf = true, .forced = "16"}, {kSixteen, true}},
      {"forced 256 on xterm", {.colors = 8, .setaf = true, .forced = "256"}, {k256, true}},
      {"forced 256 over COLORTERM",
       {.colors = 256, .setaf = true, .colorterm = "truecolor", .forced = "256"},
       {k256, false}},
      {"forced truecolor on xterm-256color",
       {.colors = 256, .setaf = true, .forced = "truecolor"},
       {kTrueColour, true}},
      {"forced truecolor on xterm-direct",
       {.colors = 0x1000000, .setaf = true, .rgb = true, .forced = "truecolor"},
       {kTrueColour, false}},
      {"an unknown force is no force",
       {.colors = 256, .setaf = true, .forced = "8"},
       {k256, false}},
  };
  for (const auto& c : cases) {
    const ColourDepth depth = ChooseColourDepth(c.facts);
    EXPECT_EQ(depth.colours, c.depth.colours) << c.name;
    EXPECT_EQ(depth.own_sequences, c.depth.own_sequences) << c.name;
  }
}

// Descriptions as xterm's, cut down to what the writer uses.
constexpr char kDescriptions[] = R"(vmk-base|base of the colour tests,
	am, xenl, msgr, cols#80, lines#25,
	clear=\E[H\E[2J, cup=\E[%i%p1%d;%p2%dH, el=\E[K,
	sgr0=\E[m, bold=\E[1m, blink=\E[5m, rev=\E[7m, op=\E[39;49m,
vmk-16|16 colours,
	colors#16, pairs#256,
	setaf=\E[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m,
	setab=\E[%?%p1%{8}%<%t4%p1%d%e10%p1%{8}%-%d%;m,
	use=vmk-base,
vmk-256|256 colours,
	colors#256, pairs#65536,
	setaf=\E[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m,
	setab=\E[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m,
	use=vmk-base,
vmk-direct|24-bit colour in setaf,
	RGB, colors#0x1000000, pairs#0x10000,
	setaf=\E[38:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%dm,
	setab=\E[48:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%dm,
	use=vmk-base,
)";

using testing::Drain;

// One small window on a screen in light grey on black: a status line text
// in brown on light grey, a bright yellow mark on blue, a blinking white one
// on red. The bytes of that update alone. Each look is reached the shorter
// way: its colours, or its colours the other way round and reverse video
// (brown on grey from grey on black is the background alone, reversed);
// the strings of one change go out as one SGR sequence.
std::string WindowBytes(const std::string& term, const char* colorterm) {
  testing::TempFolder folder("vormak-colours");
  const std::string source = folder / "descriptions.ti";
  EXPECT_TRUE(folder.Write("descriptions.ti", kDescriptions));
  const std::string compile = "tic -x -o '" + folder.path() + "' '" + source + "'";
  EXPECT_EQ(std::system(compile.c_str()), 0);
  setenv("TERMINFO", folder.path().c_str(), 1);
  Settings settings;
  settings.term = term;
  if (colorterm) settings.colorterm = colorterm;

  int master = -1, slave = -1;
  winsize size{25, 80, 0, 0};
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  std::unique_ptr<TerminalScreen> screen = TerminalScreen::Open(slave, -1, settings);
  EXPECT_TRUE(screen);
  if (!screen) return {};
  EXPECT_EQ(screen->terminal_name(), term);
  Grid grid;
  grid.cells.fill(Cell{' ', 0x07});
  screen->Present(grid);
  Drain(master);

  grid.at(23, 3) = Cell{'O', 0x76};
  grid.at(23, 4) = Cell{'k', 0x76};
  grid.at(23, 5) = Cell{'!', 0x1E};
  grid.at(23, 6) = Cell{'*', 0xCF};
  screen->Present(grid);
  const std::string bytes = Drain(master);
  screen->Close();
  Drain(master);
  close(slave);
  close(master);
  return bytes;
}

TEST(ColourDepthTest, AWindowCostsTheseBytesAtEachDepth) {
  const struct {
    const char* name;
    const char* term;
    const char* colorterm;
    std::string bytes;
  } cases[] = {
      {"16 colours: ANSI numbers, yellow as 93", "vmk-16", nullptr,
       "\x1b[23;3H\x1b[7;43mOk\x1b[27;93;44m!\x1b[5;97;41m*"},
      {"256 colours: the nearest entries", "vmk-256", nullptr,
       "\x1b[23;3H\x1b[7;48;5;130mOk\x1b[38;5;19;48;5;227m!\x1b[5;38;5;124;48;5;231m*"},
      {"24-bit through the description's RGB", "vmk-direct", nullptr,
       "\x1b[23;3H\x1b[7;48:2::170:85:0mOk\x1b[38:2::0:0:170;48:2::255:255:85m!"
       "\x1b[5;38:2::170:0:0;48:2::255:255:255m*"},
      {"24-bit on COLORTERM: the writer's own sequences", "vmk-256", "truecolor",
       "\x1b[23;3H\x1b[7;48;2;170;85;0mOk\x1b[38;2;0;0;170;48;2;255;255;85m!"
       "\x1b[5;38;2;170;0;0;48;2;255;255;255m*"},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowBytes(c.term, c.colorterm), c.bytes) << c.name;
}

}  // namespace
}  // namespace vormak::platform
