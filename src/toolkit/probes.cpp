/*
 * Turns the raw answers of the platform and the console into the 16-bit results callers expect.
 * The probes share no state and can be called in any order.
 */
#include "toolkit/probes.h"

#include <algorithm>
#include <string_view>

#include "console/context.h"
#include "console/files.h"

namespace vormak {

void GetSystemInfo(platform::Facts& facts, int16_t& memoryKB, int16_t& parallelPorts,
                   int16_t& serialPorts, int16_t& gamePorts) {
  memoryKB = static_cast<int16_t>(facts.MemorySizeKB());
  const uint16_t equipment = facts.EquipmentWord();
  // The counts are bit fields of one word: 0x5400 gives 2 serial ports (bits 9 to 11), 1 game port
  // (bit 12) and 1 parallel port (bits 14 and 15).
  serialPorts = static_cast<int16_t>((equipment >> 9) & 7);
  gamePorts = static_cast<int16_t>((equipment >> 12) & 1);
  parallelPorts = static_cast<int16_t>((equipment >> 14) & 3);
}

void FileExists(Console& console, const Text& name, int16_t& result) {
  // The name ends at its first zero byte; the length is not used.
  const Text plain = name.substr(0, name.find('\0'));
  // A name without a zero byte is used whole.
  result = CanOpenForReading(console, plain) ? -1 : 0;
}

void GetDosVersion(platform::Facts& facts, int16_t& major, int16_t& minor) {
  const platform::DosVersionBytes v = facts.DosVersion();
  if (v.major == 0) {
    // What DOS versions before 2.0 answer.
    major = 1;
    minor = 0;
    return;
  }
  major = v.major;
  minor = v.minor;
}

void GetEmsPages(platform::Facts& facts, int16_t& totalPages, int16_t& freePages) {
  constexpr std::string_view kManagerName = "EMMXXXX0";
  const platform::EmsAnswer ems = facts.Ems();
  // Zeroed first, so both early returns below leave 0 pages.
  totalPages = 0;
  freePages = 0;
  // The page counts are used only when all eight name bytes match and the status is 0.
  if (!std::equal(kManagerName.begin(), kManagerName.end(), ems.device_name.begin(),
                  [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
    return;
  if (ems.status != 0) return;
  totalPages = static_cast<int16_t>(ems.total_pages);
  freePages = static_cast<int16_t>(ems.unallocated_pages);
}

}  // namespace vormak
