// The text console: colours, the cursor, printing of texts and numbers with
// their exact placement rules (fit, pending wrap, line end, scrolling of rows
// 1 to 24, action codes), the clock texts, memory bytes and the bell.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/texts.h"
#include "platform/host.h"

namespace vormak::platform {
struct CivilTime;
}  // namespace vormak::platform

namespace vormak {

struct Console;

inline constexpr std::optional<int> kKeep = std::nullopt;

// Either may be omitted (kKeep); foreground 0-31, background 0-15, else
// kIllegalFunctionCall.
void SetTextColors(Console& console, std::optional<int> foreground, std::optional<int> background,
                   Where where = Where::current());
// Row 1-25, column 1-80, either may be omitted; else kIllegalFunctionCall.
void MoveCursor(Console& console, std::optional<int> row, std::optional<int> column,
                Where where = Where::current());
void ClearScreen(Console& console);
void PrintText(Console& console, const Text& text, bool line_end);
void PrintInteger(Console& console, int16_t value, bool line_end);
void PrintSingle(Console& console, float value, bool line_end);
void TabToColumn(Console& console, int16_t column);
// Glyphs from row, column on in the current attribute, written only into the
// cells that do not hold them already: the changed characters of a line
// printed whole before. No printing rule applies: every byte is a glyph,
// nothing wraps (what lies past column 80 is dropped), the cursor stays.
// Nothing is drawn on a redirected output.
void OverwriteCells(Console& console, int row, int column, std::string_view glyphs);

Text FormatInteger(int16_t value);
Text FormatSingle(float value);

void SoundBell(Console& console);
Text DateText(platform::Clock& clock);
Text TimeText(platform::Clock& clock);
// The same texts for a given local time: what the clock line will read then.
Text DateTextOf(const platform::CivilTime& time);
Text TimeTextOf(const platform::CivilTime& time);
// True when both times give the same date text and the same time text;
// cheaper than comparing the texts.
bool ClockTextsAlike(const platform::CivilTime& a, const platform::CivilTime& b);
uint8_t ReadMemoryByte(platform::Facts& facts, uint16_t segment, uint16_t offset);

// Where the next glyph goes; column 81 is the pending wrap after column 80.
int CursorRow(const Console& console);
int CursorColumn(const Console& console);
uint8_t CurrentAttribute(const Console& console);

// One character as the console's teletype output puts it (the error report's
// path): 13 to column 1, 10 down a row (scrolling rows 1-24 at the bottom), 7
// the bell, anything else a glyph at the cursor with the current attribute.
// On a redirected standard output the byte goes there instead.
void TeletypeOutput(Console& console, uint8_t ch);

// Program start: colours 7/0, cursor at row 1, column 1.
void ResetConsole(Console& console);

}  // namespace vormak
