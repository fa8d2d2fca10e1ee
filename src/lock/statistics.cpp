// The statistics window: the machine's facts as the probes report them and
// the BIOS date bytes, read afresh at every start-up screen.
#include "console/console.h"
#include "lock/layout.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "toolkit/probes.h"

namespace vormak::lock {

// Builds the date from eight single-byte reads at segment F000h, offsets FFF5h to FFFCh (k = 7
// gives FFF5h + 7), so the 16-bit offset never wraps. Bytes are appended as they are read, with no
// test that they form a date.
Text ReadBiosDate(platform::Facts& facts) {
  Text date;
  for (uint16_t k = 0; k < 8; ++k)
    date += static_cast<char>(ReadMemoryByte(facts, 0xF000, static_cast<uint16_t>(0xFFF5 + k)));
  return date;
}

// Prints into a window that DrawStartScreen has just drawn; called before it, the texts would be
// covered by the frame's interior. The colours set once here hold for every row below.
void FillStatisticsWindow(Lock& lock) {
  LockState& s = lock.state;
  // The four results are all int16_t and come back through the arguments, so two swapped by
  // mistake would still compile and show under the wrong labels.
  GetSystemInfo(lock.host.facts(), s.memoryKB, s.parallelPorts, s.serialPorts, s.gamePorts);
  SetTextColors(lock.console, 7, 1);
  MoveCursor(lock.console, StatisticsRow(0), kStatisticsColumn);
  PrintText(lock.console, "Conventional memory:", false);
  PrintInteger(lock.console, s.memoryKB, false);
  // The false on the two prints before keeps the cursor on the row, so the unit follows the
  // number; true here ends the line.
  PrintText(lock.console, "K", true);
  MoveCursor(lock.console, StatisticsRow(1), kStatisticsColumn);
  PrintText(lock.console, "Parallel Ports:", false);
  PrintInteger(lock.console, s.parallelPorts, true);
  MoveCursor(lock.console, StatisticsRow(2), kStatisticsColumn);
  PrintText(lock.console, "Serial Ports:", false);
  PrintInteger(lock.console, s.serialPorts, true);
  MoveCursor(lock.console, StatisticsRow(3), kStatisticsColumn);
  PrintText(lock.console, "Joystick Ports:", false);
  PrintInteger(lock.console, s.gamePorts, true);

  s.bios_date = ReadBiosDate(lock.host.facts());
  GetDosVersion(lock.host.facts(), s.major, s.minor);
  MoveCursor(lock.console, StatisticsRow(4), kStatisticsColumn);
  PrintText(lock.console, "BIOS Date: ", false);
  PrintText(lock.console, s.bios_date, true);
  MoveCursor(lock.console, StatisticsRow(5), kStatisticsColumn);
  PrintText(lock.console, "DOS ", false);
  PrintInteger(lock.console, s.major, false);
  PrintText(lock.console, ".", false);
  PrintInteger(lock.console, s.minor, false);
  PrintText(lock.console, " active.", true);

  GetEmsPages(lock.host.facts(), s.totalPages, s.freePages);
  MoveCursor(lock.console, StatisticsRow(6), kStatisticsColumn);
  PrintText(lock.console, "LIMM: Total Pages", false);
  PrintInteger(lock.console, s.totalPages, true);
  // The print before ended its line, so this label needs its own cursor move; its place comes from
  // kFreePages, not from StatisticsRow.
  MoveCursor(lock.console, kFreePages.row, kFreePages.column);
  PrintText(lock.console, "Free Pages", false);
  PrintInteger(lock.console, s.freePages, true);
}

}  // namespace vormak::lock
