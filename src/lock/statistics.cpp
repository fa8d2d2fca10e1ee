// The statistics window: the machine's facts as the probes report them and
// the BIOS date bytes, read afresh at every start-up screen.
#include "console/console.h"
#include "lock/layout.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "toolkit/probes.h"

namespace vormak::lock {

Text ReadBiosDate(platform::Facts& facts) {
  Text date;
  for (uint16_t k = 0; k < 8; ++k)
    date += static_cast<char>(ReadMemoryByte(facts, 0xF000, static_cast<uint16_t>(0xFFF5 + k)));
  return date;
}

void FillStatisticsWindow(Lock& lock) {
  LockState& s = lock.state;
  GetSystemInfo(lock.host.facts(), s.memoryKB, s.parallelPorts, s.serialPorts, s.gamePorts);
  SetTextColors(7, 1);
  MoveCursor(StatisticsRow(0), kStatisticsColumn);
  PrintText("Conventional memory:", false);
  PrintInteger(s.memoryKB, false);
  PrintText("K", true);
  MoveCursor(StatisticsRow(1), kStatisticsColumn);
  PrintText("Parallel Ports:", false);
  PrintInteger(s.parallelPorts, true);
  MoveCursor(StatisticsRow(2), kStatisticsColumn);
  PrintText("Serial Ports:", false);
  PrintInteger(s.serialPorts, true);
  MoveCursor(StatisticsRow(3), kStatisticsColumn);
  PrintText("Joystick Ports:", false);
  PrintInteger(s.gamePorts, true);

  s.bios_date = ReadBiosDate(lock.host.facts());
  GetDosVersion(lock.host.facts(), s.major, s.minor);
  MoveCursor(StatisticsRow(4), kStatisticsColumn);
  PrintText("BIOS Date: ", false);
  PrintText(s.bios_date, true);
  MoveCursor(StatisticsRow(5), kStatisticsColumn);
  PrintText("DOS ", false);
  PrintInteger(s.major, false);
  PrintText(".", false);
  PrintInteger(s.minor, false);
  PrintText(" active.", true);

  GetEmsPages(lock.host.facts(), s.totalPages, s.freePages);
  MoveCursor(StatisticsRow(6), kStatisticsColumn);
  PrintText("LIMM: Total Pages", false);
  PrintInteger(s.totalPages, true);
  MoveCursor(kFreePages.row, kFreePages.column);
  PrintText("Free Pages", false);
  PrintInteger(s.freePages, true);
}

}  // namespace vormak::lock
