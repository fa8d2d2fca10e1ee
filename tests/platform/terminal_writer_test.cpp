// What the terminal writer sends for what was written into the grid since
// its last update: it compares only the cells written, by row and span, so
// every way of writing a grid must mark what it wrote.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/terminal/terminal_screen.h"
#include "support/pty_drain.h"
#include "support/temp_folder.h"

namespace vormak::platform {
namespace {

constexpr char kDescription[] = R"(vmk-writer|the writer's test terminal,
	am, xenl, msgr, cols#80, lines#25, colors#8, pairs#64,
	clear=\E[H\E[2J, cup=\E[%i%p1%d;%p2%dH, el=\E[K,
	sgr0=\E[m, bold=\E[1m, rev=\E[7m, op=\E[39;49m,
	setaf=\E[3%p1%dm, setab=\E[4%p1%dm,
)";

using testing::Drain;

TEST(TerminalWriterTest, SendsWhatWasWrittenSinceTheLastUpdate) {
  testing::TempFolder folder("vormak-writer");
  ASSERT_TRUE(folder.Write("writer.ti", kDescription));
  const std::string compile = "tic -x -o '" + folder.path() + "' '" + (folder / "writer.ti") + "'";
  ASSERT_EQ(std::system(compile.c_str()), 0);
  setenv("TERMINFO", folder.path().c_str(), 1);
  Settings settings;
  settings.term = "vmk-writer";

  const Cell mark{'X', 0x07};
  const struct {
    const char* name;
    std::function<void(Grid&)> write;
    std::string bytes;
  } cases[] = {
      {"nothing written", [](Grid&) {}, ""},
      {"a cell written with what it holds", [](Grid& g) { g.at(5, 5) = g.at(5, 5); }, ""},
      {"a cell changed", [&](Grid& g) { g.at(5, 5) = mark; }, "\x1b[5;5HX"},
      {"two cells of a row far apart, the later first",
       [&](Grid& g) {
         g.at(5, 60) = mark;
         g.at(5, 5) = mark;
       },
       "\x1b[5;5HX\x1b[5;60HX"},
      // The screen saver's grid put back: a whole grid assigned, whose
      // cells were changed where no mark was kept.
      {"a grid assigned whole",
       [&](Grid& g) {
         Grid saved = g;
         saved.cells[static_cast<size_t>(9 * kCols + 2)] = mark;
         g = saved;
       },
       "\x1b[10;3HX"},
  };
  for (const auto& c : cases) {
    int master = -1, slave = -1;
    winsize size{25, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    std::unique_ptr<TerminalScreen> screen = TerminalScreen::Open(slave, -1, settings);
    ASSERT_TRUE(screen);
    Grid grid;
    screen->Present(grid);
    Drain(master);
    c.write(grid);
    screen->Present(grid);
    EXPECT_EQ(Drain(master), c.bytes) << c.name;
    screen->Close();
    Drain(master);
    close(slave);
    close(master);
  }
}

}  // namespace
}  // namespace vormak::platform
