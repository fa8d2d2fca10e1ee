#include "platform/terminal/terminfo.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

// ncurses defines macros with common names; it comes last.
#include <curses.h>
#include <term.h>

namespace vormak::platform {

namespace {

bool Flag(const char* name) { return tigetflag(name) > 0; }

// The library calls back a character at a time with nothing of the
// caller's, so where tputs puts what it expands is the module's state.
struct TerminfoState {
  std::string* tputs_target = nullptr;
};

TerminfoState terminfo_state;

int AppendToTarget(int ch) {
  terminfo_state.tputs_target->push_back(static_cast<char>(ch));
  return ch;
}

void Append(std::string& out, const char* capability) {
  if (capability == nullptr || capability[0] == '\0') return;
  terminfo_state.tputs_target = &out;
  tputs(capability, 1, AppendToTarget);
  terminfo_state.tputs_target = nullptr;
}

// The loaded description's string capabilities, one by one, as the
// library holds them.
template <typename Visit>
void ForEachString(Visit visit) {
  for (int i = 0; strnames[i] != nullptr; ++i) {
    char* value = tigetstr(strnames[i]);
    if (value != nullptr && value != reinterpret_cast<char*>(-1)) visit(value);
  }
}

// The padding marks of a string, "$<" milliseconds with "*" and "/" flags
// ">", one by one: where each starts, how long it is and its delay.
template <typename Visit>
void ForEachPadding(const char* value, Visit visit) {
  for (const char* at = value; (at = std::strstr(at, "$<")) != nullptr;) {
    const char* end = at + 2;
    while (*end != '\0' && std::strchr("0123456789.*/", *end) != nullptr) ++end;
    if (*end != '>' || end == at + 2) {
      at += 2;
      continue;
    }
    visit(at, static_cast<size_t>(end + 1 - at), std::strtod(at + 2, nullptr));
    at = end + 1;
  }
}

}  // namespace

bool HasAbsurdPadding() {
  bool absurd = false;
  ForEachString([&](const char* value) {
    ForEachPadding(value, [&](const char*, size_t, double ms) {
      if (ms > kMostPaddingMs) absurd = true;
    });
  });
  return absurd;
}

void StripPadding() {
  ForEachString([](char* value) {
    std::string kept;
    const char* from = value;
    ForEachPadding(value, [&](const char* at, size_t length, double) {
      kept.append(from, at);
      from = at + length;
    });
    if (from == value) return;
    kept.append(from);
    // Never longer than it was: it fits where it is.
    std::memcpy(value, kept.c_str(), kept.size() + 1);
  });
}

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

Terminfo LearnTerminfo(const Settings& settings, const std::string& name) {
  Terminfo t;
  t.move_to = Capability("cup");
  t.clear_all = Capability("clear");
  t.normal = Capability("sgr0");
  t.bold = Capability("bold");
  t.blink = Capability("blink");
  t.reverse = Capability("rev");
  t.default_colours = Capability("op");
  t.margin_off = Capability("rmam");
  t.margin_on = Capability("smam");
  t.scroll_region = Capability("csr");
  t.insert_off = Capability("rmir");
  t.erase_line = Capability("el");
  t.erases_in_colour = Flag("bce");
  t.safe_to_move_in_modes = Flag("msgr");
  t.wraps = Flag("am");
  t.wrap_waits = Flag("xenl");
  t.set_fg = Capability("setaf");
  t.set_bg = Capability("setab");
  t.ansi_numbers = !t.set_fg.empty() && !t.set_bg.empty();
  if (!t.ansi_numbers) {
    t.set_fg = Capability("setf");
    t.set_bg = Capability("setb");
  }
  ColourFacts facts;
  facts.colors = tigetnum("colors");
  facts.setaf = t.ansi_numbers;
  facts.setf = !t.set_fg.empty() && !t.set_bg.empty();
  facts.rgb = Flag("RGB");
  facts.tc = Flag("Tc");
  facts.colorterm = settings.colorterm;
  facts.forced = settings.colours;
  const ColourDepth depth = ChooseColourDepth(facts);
  t.colours = depth.colours;
  t.own_colour_sequences = depth.own_sequences;
  for (const char* cap : {"cnorm", "sgr0", "op", "rmkx"}) t.restore += Capability(cap);
  t.beep = Capability("bel");
  t.leftover_modes_off = Capability("rmcup");
  // Mouse reporting (normal, button, any-motion, the SGR form) and
  // bracketed paste are xterm's private modes; a description of that
  // family, or one that knows the mouse (kmous) or its form (XM), takes
  // them.
  if (name.starts_with("xterm") || !Capability("kmous").empty() || !Capability("XM").empty())
    t.leftover_modes_off += "\033[?1000l\033[?1002l\033[?1003l\033[?1006l\033[?2004l";
  return t;
}

void AppendCapability(std::string& out, const std::string& capability) {
  Append(out, capability.c_str());
}

void AppendCapability(std::string& out, const std::string& capability, int p1) {
  Append(out, tiparm(capability.c_str(), p1));
}

void AppendCapability(std::string& out, const std::string& capability, int p1, int p2) {
  Append(out, tiparm(capability.c_str(), p1, p2));
}

}  // namespace vormak::platform
