// The control characters of the list's and the log's line rules, written
// once for the lock's file layer, the shared reading and the gate's log.
#pragma once

namespace vormak::shared {

inline constexpr unsigned char kCtrlZ = 0x1A;  // the end-of-file mark
inline constexpr unsigned char kCr = 13;
inline constexpr unsigned char kLf = 10;

}  // namespace vormak::shared
