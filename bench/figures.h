// How every measuring program reports: one "key value" line a figure on
// standard output, so that bench/report.sh gathers them without parsing
// prose.
#pragma once

#include <cstdio>
#include <string_view>

namespace vormak::bench {

inline void Print(std::string_view key, double value) {
  std::printf("%.*s %.10g\n", static_cast<int>(key.size()), key.data(), value);
}

}  // namespace vormak::bench
