// What the terminal's description says it can do, learned once from the
// description the terminal library has loaded: the strings and flags the
// screen writer draws with, and the parameters of a capability filled in by the library.
//
// Nothing of ncurses shows through this header.
#pragma once

#include <string>

#include "platform/settings.h"
#include "platform/terminal/colour_depth.h"

namespace vormak::platform {

struct Terminfo {
  std::string move_to, clear_all, normal, bold, blink, reverse;
  std::string set_fg, set_bg, default_colours, margin_off, margin_on;
  std::string scroll_region, insert_off, erase_line;
  bool erases_in_colour = false;       // bce
  bool safe_to_move_in_modes = false;  // msgr
  bool wraps = false;                  // am
  bool wrap_waits = false;             // xenl: the wrap waits for the next glyph
  Colours colours = Colours::kNone;
  // The colours go out as the writer's own SGR sequences, not setaf/setab.
  bool own_colour_sequences = false;
  // Colours are numbered the ANSI way (red 1, blue 4) rather than the PC's
  // way (blue 1, red 4), which the older set_foreground form uses.
  bool ansi_numbers = true;
  // What makes the cursor visible and the attributes normal, for a process
  // that dies without giving the terminal back.
  std::string restore;
  std::string beep;
  // What a child program may have left on that the lock never uses: the
  // alternate screen, and on terminals that have them mouse reporting and
  // bracketed paste. Sent when the terminal is taken back and given back.
  std::string leftover_modes_off;
};

// A description whose padding asks for more than this anywhere is no real
// terminal's: the basic ones are used instead.
inline constexpr double kMostPaddingMs = 1000;
// Whether the loaded description's padding asks for more than that
// anywhere. Loading a description sends nothing to the terminal, so one
// found absurd is unloaded again before anything of it is used.
bool HasAbsurdPadding();
// Drops every padding mark from the loaded description's strings, so that
// nothing the library or the screen writer sends ever waits: a terminal
// that needs time takes it through flow control.
void StripPadding();

// The description of the terminal the library has open (named name), with
// the colour depth chosen from it and from the COLORTERM and VORMAK_COLORS
// settings.
Terminfo LearnTerminfo(const Settings& settings, const std::string& name = {});

// A string capability of the loaded description; empty where it has none.
std::string Capability(const char* name);

// Appends a capability with its padding worked out by the library, and its
// parameters (a cursor position, a colour) filled in.
void AppendCapability(std::string& out, const std::string& capability);
void AppendCapability(std::string& out, const std::string& capability, int p1);
void AppendCapability(std::string& out, const std::string& capability, int p1, int p2);

}  // namespace vormak::platform
