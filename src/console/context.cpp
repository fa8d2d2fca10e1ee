#include "console/context.h"

namespace vormak {

// The frame hands the host an end request that ends this console's
// program; once the console is gone there is no program left to end.
Console::~Console() { host.process().SetEndRequestHandler({}); }

}  // namespace vormak
