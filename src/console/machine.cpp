#include "console/machine.h"

#include <cstdio>
#include <cstdlib>

namespace vormak {

namespace {

struct MachineState {
  platform::Host* host = nullptr;
};

MachineState machine;

}  // namespace

// Everything above the platform goes through here, so a missing host stops
// the program at its first use with a reason rather than at some null read.
platform::Host& Machine() {
  if (machine.host == nullptr) [[unlikely]] {
    std::fputs("vormak: the machine is used while no host is bound\n", stderr);
    std::abort();
  }
  return *machine.host;
}

void BindMachine(platform::Host& host) { machine.host = &host; }

}  // namespace vormak
