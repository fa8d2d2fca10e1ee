#include "lock/state.h"

namespace vormak::lock {

namespace {

LockState state;

}  // namespace

LockState& State() { return state; }

}  // namespace vormak::lock
