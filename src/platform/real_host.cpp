// STUB: to be replaced by the terminal host.
#include "platform/real_host.h"
#include "platform/fake_host.h"
namespace vormak::platform {
std::unique_ptr<Host> CreateRealHost() { return std::make_unique<FakeHost>(); }
}  // namespace vormak::platform
