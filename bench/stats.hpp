#pragma once
// Order statistics of a benchmark's samples: a rare slow sample is what a user notices, so figures are read off
// the sorted samples rather than averaged.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace zv::bench {

// The sample at fraction p (0 to 1) of samples sorted ascending, by the nearest rank at or below; 0 when there are
// none.
inline double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}

}  // namespace zv::bench
