// The machine facts facet of the real host: the memory bytes and the
// equipment word the kernel tells of, and the DOS answers of a machine
// without expanded memory.
#pragma once

#include "platform/host.h"
#include "platform/posix/machine_facts.h"

namespace vormak::platform {

class RealFacts final : public Facts {
 public:
  uint8_t ReadMemoryByte(uint16_t segment, uint16_t offset) override {
    return facts_.ReadMemoryByte(segment, offset);
  }
  uint16_t MemorySizeKB() override { return 640; }
  uint16_t EquipmentWord() override { return facts_.EquipmentWord(); }
  DosVersionBytes DosVersion() override { return DosVersionBytes{5, 0}; }
  EmsAnswer Ems() override { return EmsAnswer{}; }

 private:
  MachineFacts facts_;
};

}  // namespace vormak::platform
