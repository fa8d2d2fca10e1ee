/*
 * Builds a small directory tree in a temporary folder and checks what MachineFacts derives from
 * it: the equipment word, the BIOS date and single bytes of ROM memory. A case writes its files
 * first and then calls Facts(), which makes a new object on the same root. Expected equipment
 * words come from Equipment(), so the cases state plain port counts instead of bit patterns.
 */
#include "platform/posix/machine_facts.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace vormak::platform {
namespace {

namespace fs = std::filesystem;

// A stand-in for the machine's /sys, /proc and /dev.
class MachineRoot : public ::testing::Test {
 protected:
  void File(const std::string& path, const std::string& content = {}) {
    folder_.Write(path, content);
  }
  void Folder(const std::string& path) { fs::create_directories(root_ / path); }
  MachineFacts Facts() const { return MachineFacts(root_.string()); }

  vormak::testing::TempFolder folder_{"vormak-facts"};
  // Initialised from folder_, so it must stay declared after it.
  fs::path root_ = folder_.path();
};

// Serial count from bit 9, game port at bit 12, parallel count from bit 14: Equipment(2, 1, 2) is
// 0x9400. Nothing is masked here, so a serial count of 8 would spill into the game bit.
constexpr uint16_t Equipment(unsigned serial, unsigned game, unsigned parallel) {
  return static_cast<uint16_t>(serial << 9 | game << 12 | parallel << 14);
}

TEST_F(MachineRoot, EquipmentWordCountsThePortsLinuxFound) {
  File("sys/class/tty/ttyS0/type", "4\n");
  File("sys/class/tty/ttyS1/type", "0\n");  // listed, but no UART behind it
  File("sys/class/tty/ttyS2/type", "16\n");
  Folder("sys/class/tty/ttyS3");              // no type at all
  File("sys/class/tty/ttyUSB0/type", "4\n");  // not a PC serial port
  Folder("sys/class/parport/parport0");
  Folder("sys/class/parport/parport1");
  File("dev/input/js0");
  File("dev/input/event3");
  EXPECT_EQ(Facts().EquipmentWord(), Equipment(2, 1, 2));
}

// Nine serial and five parallel ports must saturate at 7 and 3; cutting off the high bits would
// give 1 and 1.
TEST_F(MachineRoot, EquipmentWordKeepsToTheWidthsOfItsFields) {
  for (int n = 0; n < 9; ++n) File("sys/class/tty/ttyS" + std::to_string(n) + "/type", "4");
  for (int n = 0; n < 5; ++n) Folder("sys/class/parport/parport" + std::to_string(n));
  EXPECT_EQ(Facts().EquipmentWord(), Equipment(7, 0, 3));
}

TEST_F(MachineRoot, ParallelPortsFromProcWhenSysHasNone) {
  // This entry sits beside the ports and must not be counted as one.
  Folder("proc/sys/dev/parport/default");
  Folder("proc/sys/dev/parport/parport0");
  EXPECT_EQ(Facts().EquipmentWord(), Equipment(0, 0, 1));
}

TEST_F(MachineRoot, NothingFoundIsAnEmptyMachine) { EXPECT_EQ(Facts().EquipmentWord(), 0); }

TEST_F(MachineRoot, BiosDateInTheFormOfThePcRom) {
  struct Case {
    const char* firmware;  // nullptr: no such file
    std::string rom;
  };
  const Case cases[] = {
      {"06/10/1992\n", "06/10/92"}, {"12/31/2023", "12/31/23"},
      {"13/01/2000\n", "--/--/--"}, {"06/32/1992", "--/--/--"},
      {"6/10/1992\n", "--/--/--"},  {"06-10-1992", "--/--/--"},
      {"06/10/92", "--/--/--"},     {"", "--/--/--"},
      {nullptr, "--/--/--"},
  };
  for (const Case& c : cases) {
    // The cases share one root, so the last case's file must go before the nullptr case can mean a
    // missing one.
    fs::remove(root_ / "sys/class/dmi/id/bios_date");
    if (c.firmware) File("sys/class/dmi/id/bios_date", c.firmware);
    const std::array<uint8_t, 8> date = Facts().BiosDate();
    EXPECT_EQ(std::string(date.begin(), date.end()), c.rom)
        << (c.firmware ? c.firmware : "(missing)");
  }
}

TEST_F(MachineRoot, MemoryHoldsTheBiosDateAndTheModelByteOnly) {
  File("sys/class/dmi/id/bios_date", "06/10/1992\n");
  const MachineFacts facts = Facts();
  std::string date;
  // F000:FFF5 is linear 0xFFFF5, which FFFF:0005 reaches as well.
  for (uint16_t offset = 0xFFF5; offset <= 0xFFFC; ++offset)
    date += static_cast<char>(facts.ReadMemoryByte(0xF000, offset));
  EXPECT_EQ(date, "06/10/92");
  // The same bytes through another segment and offset.
  EXPECT_EQ(facts.ReadMemoryByte(0xFFFF, 0x0005), '0');
  EXPECT_EQ(facts.ReadMemoryByte(0xF000, 0xFFFE), 0xFC);
  EXPECT_EQ(facts.ReadMemoryByte(0xF000, 0xFFFD), 0);
  EXPECT_EQ(facts.ReadMemoryByte(0x0040, 0x0096), 0);
}

}  // namespace
}  // namespace vormak::platform
