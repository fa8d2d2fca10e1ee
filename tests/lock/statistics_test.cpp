/*
 * Checks the text of the statistics window against a fake machine. The window tests set the
 * equipment word, DOS version or expanded memory first, because the shared helper draws the window
 * once and returns its rows as text. The BIOS date is also read directly, without the window.
 */
#include <gtest/gtest.h>

#include "console/frame.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "support/lock_run.h"

namespace vormak {
namespace {

using testing::RowBytes;

std::vector<std::string> StatisticsBlock(platform::FakeHost& fake) {
  Console console(fake);
  StartProgram(console);
  lock::Lock context(console);
  lock::FillStatisticsWindow(context);
  std::vector<std::string> rows;
  // Screen row r lands in rows[r - 4], so rows[6] is screen row 10; columns 51 to 77 make 27
  // characters, blanks included.
  for (int r = 4; r <= 17; ++r) rows.push_back(RowBytes(fake.grid(), r, 51, 77));
  return rows;
}

TEST(StatisticsTest, LinesOfAMachineWithoutExpandedMemory) {
  platform::FakeHost fake;
  // Bits 9 to 11 count serial ports and bits 14 and 15 parallel ports: two and one here, with the
  // joystick's bit 12 clear.
  fake.equipment_word = (2 << 9) | (1 << 14);
  fake.dos_version = {5, 0};
  const std::vector<std::string> expected{
      "Conventional memory: 640 K ", "                           ", "Parallel Ports: 1          ",
      "                           ", "Serial Ports: 2            ", "                           ",
      "Joystick Ports: 0          ", "                           ", "BIOS Date: 06/10/92        ",
      "                           ", "DOS  5 . 0  active.        ", "                           ",
      "LIMM: Total Pages 0        ", "      Free Pages 0         ",
  };
  EXPECT_EQ(StatisticsBlock(fake), expected);
  EXPECT_EQ(fake.grid().at(4, 51).attr, 0x17);
}

TEST(StatisticsTest, LinesOfAMachineWithAnEmsDriverAndDos330) {
  platform::FakeHost fake;
  const std::string name = "EMMXXXX0";
  std::copy(name.begin(), name.end(), fake.ems.device_name.begin());
  fake.ems.total_pages = 512;
  fake.ems.unallocated_pages = 384;
  fake.dos_version = {3, 30};
  fake.equipment_word = (1 << 12);
  const auto rows = StatisticsBlock(fake);
  EXPECT_EQ(rows[6], "Joystick Ports: 1          ");
  EXPECT_EQ(rows[10], "DOS  3 . 30  active.       ");
  EXPECT_EQ(rows[12], "LIMM: Total Pages 512      ");
  EXPECT_EQ(rows[13], "      Free Pages 384       ");
}

TEST(StatisticsTest, BiosDateBytesAreTakenAsTheyAre) {
  platform::FakeHost fake;
  const std::string odd = "--/--/\x01\xFF";
  // The eight bytes fill F000:FFF5 to F000:FFFC; the last two are unprintable and must still come
  // back unchanged.
  for (size_t k = 0; k < odd.size(); ++k)
    fake.SetMemoryByte(0xF000, static_cast<uint16_t>(0xFFF5 + k), static_cast<uint8_t>(odd[k]));
  Console console(fake);
  StartProgram(console);
  EXPECT_EQ(lock::ReadBiosDate(fake), odd);
  EXPECT_EQ(lock::ReadBiosDate(fake), odd);  // built afresh, never appended to
}

}  // namespace
}  // namespace vormak
