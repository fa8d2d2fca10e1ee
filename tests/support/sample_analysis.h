// Reading a recorded speaker back: the runs of sound in a stream of 16-bit
// samples and the pitch of a run from its sign changes.
#pragma once

#include <cstdint>
#include <vector>

namespace vormak::testing {

struct SoundRun {
  int64_t begin, end;  // samples [begin, end) are all non-zero
};

inline std::vector<SoundRun> SoundingRuns(const std::vector<int16_t>& samples) {
  std::vector<SoundRun> runs;
  for (int64_t i = 0; i < int64_t(samples.size()); ++i) {
    if (samples[i] == 0) continue;
    if (runs.empty() || runs.back().end != i) runs.push_back({i, i});
    runs.back().end = i + 1;
  }
  return runs;
}

// Pitch from the sign changes inside [begin, end): half periods between the
// first and the last change.
inline double MeasuredHz(const std::vector<int16_t>& samples, int64_t begin, int64_t end,
                         double sample_rate) {
  std::vector<int64_t> changes;
  for (int64_t i = begin + 1; i < end; ++i) {
    if ((samples[i] > 0) != (samples[i - 1] > 0)) changes.push_back(i);
  }
  if (changes.size() < 2) return 0;
  const double seconds = double(changes.back() - changes.front()) / sample_rate;
  return double(changes.size() - 1) / 2 / seconds;
}

}  // namespace vormak::testing
