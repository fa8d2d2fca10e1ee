// The console's context: the host the program runs on and the state of every
// console module, in one object made by whoever runs the program (main, the
// fake machine's runner, a test, a benchmark) and handed to each console
// function that prints, reads keys, plays tones, keeps files or ends the
// program. Each module's state is one struct here, set back to its initial
// values from the frame's reset lists; only the module named beside it
// reads or writes it. A fresh Console is a fresh console: nothing a program
// did on one is seen by the next.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "console/dos_names.h"
#include "console/errors.h"
#include "platform/grid.h"
#include "platform/host.h"

namespace vormak {

// console.cpp: colours 7/0, the cursor at row 1, column 1. The cursor
// column runs to 81, the pending wrap after column 80.
struct PrintState {
  int foreground = 7;
  int background = 0;
  uint8_t attribute = 0x07;  // AttributeOf(7, 0)
  int cursor_row = 1;
  int cursor_col = 1;
};

// files.cpp: the open files by number (1 to 255), none at program start.
// What an open file holds is the files module's own; a file still open
// when the console goes is closed with nothing written.
struct OpenEntry;
struct FilesState {
  explicit FilesState(platform::Host& on);
  ~FilesState();
  FilesState(const FilesState&) = delete;
  FilesState& operator=(const FilesState&) = delete;
  platform::Host& host;  // the console's, whose file system the handles are on
  std::array<std::unique_ptr<OpenEntry>, 256> open;
};

// tones.cpp: the player idle, the queue empty.
struct ToneState {
  bool active = false;
  int64_t origin_ns = 0;  // period 0 of the grid
  int64_t last_end = 0;   // the period at which the last queued tone ends
};

// video_pages.cpp: the hidden pages 1 to 15, blank. A page takes memory
// only once something asks for it: the lock draws on page 0 alone, and
// fifteen blank grids would be 60 kB of every waiting lock's own memory.
struct VideoPagesState {
  std::array<std::unique_ptr<platform::Grid>, 15> hidden;
};

// keyboard.cpp: what the end of a redirected standard input does, and the
// keyboard's kind, from the BIOS at program start.
struct KeyboardState {
  std::function<void()> on_input_end;
  bool has_101_keys = false;
};

// frame.cpp: what start-up found (the DOS version, whether the standard
// streams are the console), the error being reported and the reset of the
// program above the frame.
struct FrameRecord {
  platform::DosVersionBytes dos_version;
  bool input_not_console = false;
  bool output_not_console = false;
  bool reporting = false;
  int error_code = 0;
  // How many report steps are running that absorb a second failure.
  int absorbing_steps = 0;
  std::function<void()> reset_above;
};

struct Console {
  explicit Console(platform::Host& on) : host(on), files(on) {}
  // The host no longer hears of this console's end.
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  platform::Host& host;
  PrintState print;
  FilesState files;
  ToneState tones;
  VideoPagesState pages;
  KeyboardState keyboard;
  FrameRecord frame;
  // The program's own files' spellings, given by the program above the
  // console when it takes the console; none until then.
  Spellings spellings;
  // Where raises go while this console's program runs (the frame's report),
  // taken out again when the console goes.
  ProgramErrorHandler raise;
};

}  // namespace vormak
