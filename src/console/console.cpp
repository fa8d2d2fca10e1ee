// STUB: to be replaced by the console implementation.
#include "console/console.h"
#include "console/machine.h"
namespace vormak {
void SetTextColors(std::optional<int>, std::optional<int>, Where) {}
void MoveCursor(std::optional<int>, std::optional<int>, Where) {}
void ClearScreen() {}
void PrintText(const Text&, bool) {}
void PrintInteger(int16_t, bool) {}
void PrintSingle(float, bool) {}
void TabToColumn(int16_t) {}
Text FormatInteger(int16_t v) { return std::to_string(v); }
Text FormatSingle(float v) { return std::to_string(v); }
void SoundBell() { Machine().Bell(); }
Text DateText() { return "06-10-1992"; }
Text TimeText() { return "14:05:09"; }
uint8_t ReadMemoryByte(uint16_t s, uint16_t o) { return Machine().ReadMemoryByte(s, o); }
Text GetPendingKey() { return {}; }
int CursorRow() { return 1; }
int CursorColumn() { return 1; }
uint8_t CurrentAttribute() { return 7; }
void TeletypeOutput(uint8_t) {}
void ResetConsole() {}
}  // namespace vormak
