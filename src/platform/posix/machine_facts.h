// The PC facts of the machine the lock runs on, read from Linux.
//
// The equipment word counts what Linux reports of the PC's ports: serial
// ports that a UART answers behind (a ttyS entry whose type is not 0),
// parallel ports, and a game adapter (any joystick device). The BIOS release
// date comes from the firmware's table, in the form the PC's ROM kept it at
// F000:FFF5. Everything is read below a root folder, "/" on the machine and a
// prepared folder in tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vormak::platform {

class MachineFacts {
 public:
  explicit MachineFacts(std::string root = "/");

  // Serial ports in bits 9-11 (at most 7), the game adapter in bit 12,
  // parallel ports in bits 14-15 (at most 3). Read afresh on every call: a
  // joystick may come and go.
  uint16_t EquipmentWord() const;

  // "MM/DD/YY" from the firmware's MM/DD/YYYY, or "--/--/--" when it is
  // missing or not a date. Read once.
  const std::array<uint8_t, 8>& BiosDate() const { return bios_date_; }

  // The ROM as far as the lock looks at it: the BIOS date at F000:FFF5, the
  // model byte FCh (an AT) at F000:FFFE, zeros everywhere else. So the
  // keyboard flags at 0040:0096 never tell of a 101-key keyboard: a terminal
  // cannot prove one, and taking it for one would make E0h and F0h (alpha,
  // the identity sign) untypeable.
  uint8_t ReadMemoryByte(uint16_t segment, uint16_t offset) const;

 private:
  std::string Path(const std::string& relative) const;
  int SerialPorts() const;
  int ParallelPorts() const;
  bool GameAdapter() const;

  std::string root_;
  std::array<uint8_t, 8> bios_date_;
};

}  // namespace vormak::platform
