// Probes of the machine: memory and equipment, DOS version, expanded memory
// and file existence. Each writes its results through its references and
// never reports an error; a fact it cannot get is 0.
#pragma once

#include <cstdint>

#include "console/texts.h"
#include "platform/host.h"

namespace vormak {

struct Console;

void GetSystemInfo(platform::Facts& facts, int16_t& memoryKB, int16_t& parallelPorts,
                   int16_t& serialPorts, int16_t& gamePorts);
// name ends in a zero byte; result -1 when the file opens for reading, else 0.
void FileExists(Console& console, const Text& name, int16_t& result);
void GetDosVersion(platform::Facts& facts, int16_t& major, int16_t& minor);
void GetEmsPages(platform::Facts& facts, int16_t& totalPages, int16_t& freePages);

}  // namespace vormak
