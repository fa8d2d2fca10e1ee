// An access list as the lock reads it from NMS.DEF: the site line, the log
// switch ("1" logs each grant to system.use) and entry lines ("NAME;CODE"),
// each ended by CR LF. Header-only, for the tests on the fake machine, the
// end-to-end tests, the gate's tests and the terminal benchmarks alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vormak::testing {

inline std::string AccessList(std::string_view site, std::string_view log_switch,
                              const std::vector<std::string>& entries) {
  std::string list = std::string(site) + "\r\n" + std::string(log_switch) + "\r\n";
  for (const std::string& entry : entries) list += entry + "\r\n";
  return list;
}

}  // namespace vormak::testing
