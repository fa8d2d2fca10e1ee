#include "platform/terminal/terminfo.h"

#include <cstdlib>
#include <string_view>

// ncurses defines macros with common names; it comes last.
#include <curses.h>
#include <term.h>

namespace vormak::platform {

namespace {

bool Flag(const char* name) { return tigetflag(name) > 0; }

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Where tputs puts what it expands; the library calls back a character at
// a time.
std::string* tputs_target = nullptr;

int AppendToTarget(int ch) {
  tputs_target->push_back(static_cast<char>(ch));
  return ch;
}

void Append(std::string& out, const char* capability) {
  if (capability == nullptr || capability[0] == '\0') return;
  tputs_target = &out;
  tputs(capability, 1, AppendToTarget);
  tputs_target = nullptr;
}

}  // namespace

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

void BlankCapability(const char* name) {
  char* value = tigetstr(name);
  if (value != nullptr && value != reinterpret_cast<char*>(-1)) value[0] = '\0';
}

Terminfo LearnTerminfo() {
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
  facts.colorterm = EnvironmentText("COLORTERM");
  facts.forced = EnvironmentText("VORMAK_COLORS");
  const ColourDepth depth = ChooseColourDepth(facts);
  t.colours = depth.colours;
  t.own_colour_sequences = depth.own_sequences;
  for (const char* cap : {"cnorm", "sgr0", "op", "rmkx"}) t.restore += Capability(cap);
  return t;
}

KeyCodes LearnKeyCodes() {
  // The library numbers every key its description names, the extended
  // modifier forms (kUP5, kLFT3, ...) included; each number is mapped to
  // the PC key once, first name first.
  KeyCodes keys;
  for (std::string_view cap_name : KeyCapabilityNames()) {
    const std::string cap(cap_name);
    const char* sequence = tigetstr(cap.c_str());
    if (sequence == nullptr || sequence == reinterpret_cast<const char*>(-1) ||
        sequence[0] == '\0')
      continue;
    const int code = key_defined(sequence);
    if (code > 0 && !keys.contains(code)) keys[code] = KeyForCapability(cap_name, sequence);
  }
  return keys;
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
