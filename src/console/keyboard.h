// The key poll the lock reads its keys through, from the keyboard or from a
// redirected standard input.
#pragma once

#include <cstdint>
#include <functional>

#include "console/texts.h"

namespace vormak {

struct Console;

// "" when no key waits, one character, or code 0 and a scan code.
Text GetPendingKey(Console& console);

// The keyboard never hands the lock this code as a typed character: it
// drops it, or takes it for the mark of an extended key. A name or code
// holding one can never be typed.
bool CharacterNeverTyped(const Console& console, uint8_t code);

// Program start: what the end of a redirected standard input does, and the
// keyboard's kind, from the BIOS. The action must not return; the program
// frame hands in the end as a refusal.
void ResetKeyboard(Console& console, std::function<void()> on_input_end);

}  // namespace vormak
