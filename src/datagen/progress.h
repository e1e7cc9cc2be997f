// The progress line of a datagen run:
//   datagen positions N pps X games G elapsed S percent P left L
// N positions written of the run's target, X per second, G games, S seconds
// since the start, P the share of the target done (one decimal) and L the
// seconds left at the speed so far; "left" is missing until the first
// positions are written.
#pragma once

#include <cstdint>
#include <string>

namespace tarq {

// The fields up to "elapsed", which the summary line at the end also has.
std::string datagenCounts(uint64_t positions, uint64_t games, uint64_t elapsedMs);
std::string datagenProgress(uint64_t positions, uint64_t target, uint64_t games, uint64_t elapsedMs);

}  // namespace tarq
